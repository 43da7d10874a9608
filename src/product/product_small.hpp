// Products whose every size is between 1 and 4: the steps of a chain of small
// matrices, a few multiply-adds each. Each pair of inner size and width has a
// kernel of its own, whose loops over them the compiler unrolls; the rows,
// which stay the same along a chain multiplied left to right, are a loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/product_scalar.hpp"

// The largest size of a small product.
inline constexpr std::size_t SMALL_SIDE = 4;

using SmallKernel = void (*)(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows);

// The kernels of one way into the output, by (inner - 1) * SMALL_SIDE + width - 1.
struct SmallKernels {
    SmallKernel by_shape[SMALL_SIDE * SMALL_SIDE];
};

extern const SmallKernels SMALL_WRITTEN;
extern const SmallKernels SMALL_ADDED;
extern const SmallKernels SMALL_SUBTRACTED;

// Whether every size is from 1 to SMALL_SIDE (an empty size wraps to a large one).
inline bool is_small_product(std::size_t rows, std::size_t inner, std::size_t width) {
    return rows - 1 < SMALL_SIDE && inner - 1 < SMALL_SIDE && width - 1 < SMALL_SIDE;
}

// out = left * right, out += it or out -= it, for a small product. Inline: at
// a call with a constant `into` the choice of table is made when compiled.
inline void multiply_small(Into into, const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                           std::size_t rows, std::size_t inner, std::size_t width) {
    const SmallKernels& kernels = into == Into::WRITE ? SMALL_WRITTEN
                                  : into == Into::ADD ? SMALL_ADDED
                                                      : SMALL_SUBTRACTED;
    kernels.by_shape[(inner - 1) * SMALL_SIDE + width - 1](left, right, out, rows);
}
