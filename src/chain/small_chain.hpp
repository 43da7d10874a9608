// Small chains: a chain, or the prefix of one, multiplied while every product
// is small (sizes 1 to 4): the steps of walks, polynomials and generated sums
// of short products, where a product is a few multiply-adds and its overhead
// is all there is to save. The product so far stays in registers from step to
// step where vectors allow it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "matrix/matrix.hpp"
#include "platform/vector_target.hpp"
#include "product/product_small.hpp"

// How far a chain's small prefix went: the factors it took, and the width of
// their product.
struct SmallPrefix {
    std::size_t taken;
    std::size_t cols;
};

// so_far (rows x inner, row-major) times factors[0], factors[1], ... left to
// right, for as long as each product is small and at most `count` factors;
// the product is written to `out` (room for SMALL_SIDE * SMALL_SIDE elements,
// overlapping nothing) where any factor was taken. Adjacent shapes fit. Takes
// nothing where rows or inner is not from 1 to SMALL_SIDE.
SmallPrefix multiply_small_prefix(const std::int32_t* so_far, std::size_t rows, std::size_t inner,
                                  const Matrix* const* factors, std::size_t count, std::int32_t* out);

// factors[0] x ... x factors[count - 1] (count at least 2, adjacent shapes
// fitting) into `out` (the product's shape, overlapping no factor) by `into`,
// where every product of the chain left to right is small; false, and `out`
// untouched, where one is not.
bool multiply_small_chain(const Matrix* const* factors, std::size_t count, Into into, std::int32_t* out);

// The same multiplied right to left: each factor onto the product of those
// after it.
bool multiply_small_chain_from_right(const Matrix* const* factors, std::size_t count, Into into, std::int32_t* out);

// The forms, widest first: the product so far in vector registers (AVX2), or
// the small kernels one product at a time (PLAIN).
inline constexpr std::initializer_list<InstructionSet> SMALL_CHAIN_FORMS = {InstructionSet::AVX2,
                                                                            InstructionSet::PLAIN};

// multiply_small_prefix and the small chains with `form`, one of
// SMALL_CHAIN_FORMS that this processor supports.
SmallPrefix multiply_small_prefix_in_form(InstructionSet form, const std::int32_t* so_far, std::size_t rows,
                                          std::size_t inner, const Matrix* const* factors, std::size_t count,
                                          std::int32_t* out);
bool multiply_small_chain_in_form(InstructionSet form, const Matrix* const* factors, std::size_t count, Into into,
                                  std::int32_t* out);
bool multiply_small_chain_from_right_in_form(InstructionSet form, const Matrix* const* factors, std::size_t count,
                                             Into into, std::int32_t* out);
