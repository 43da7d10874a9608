// The AVX2 form of the small stretch (small_chain.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "matrix/matrix.hpp"
#include "product/product_small.hpp"

SmallStretch multiply_small_stretch_avx2(const std::int32_t* so_far, std::size_t rows, std::size_t inner,
                                         const Matrix* const* factors, std::size_t count, std::int32_t* out);

bool multiply_small_chain_avx2(const Matrix* const* factors, std::size_t count, Into into, std::int32_t* out);
bool multiply_small_chain_from_right_avx2(const Matrix* const* factors, std::size_t count, Into into,
                                          std::int32_t* out);
