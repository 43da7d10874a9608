// The AVX2 form of the small chain (small_chain.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "chain/small_chain.hpp"
#include "matrix/matrix.hpp"

// Stops at the first factor whose width is not 1 to SMALL_SIDE; with none taken, `out` stays
// unwritten.
SmallPrefix multiply_small_prefix_avx2(const std::int32_t* so_far, std::size_t rows, std::size_t inner,
                                       const Matrix* const* factors, std::size_t count, std::int32_t* out);

// False, with `out` untouched, when a size falls outside 1 to SMALL_SIDE; `count` must be at least
// 1.
bool multiply_small_chain_avx2(const Matrix* const* factors, std::size_t count, Into into, std::int32_t* out);
bool multiply_small_chain_from_right_avx2(const Matrix* const* factors, std::size_t count, Into into,
                                          std::int32_t* out);
