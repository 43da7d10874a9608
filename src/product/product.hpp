// Matrix products: the same wrap-around product computed by a family of
// kernels per instruction set (a plain loop, SSE2, AVX2, AVX-512), the
// fastest one this processor runs chosen once, before main.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kernels/product_config.hpp"
#include "platform/vector_target.hpp"
#include "product/product_small.hpp"

// A product of row-major arrays: left is rows x inner, right is inner x width,
// out is rows x width and overlaps neither. Sums wrap around in 32 bits.
using ProductFunction = void (*)(const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                                 std::size_t rows, std::size_t inner, std::size_t width);

// One family of kernels: `accumulate` computes out += left * right, `write` computes
// out = left * right whatever `out` held (cheaper than clearing `out` and
// adding into it: the vector kernels start their sums from zero). Runs where
// instruction_set_supported(set); `config` gives the sizes it is built with
// (none for the plain loop).
struct ProductFamily {
    const char* name;
    InstructionSet set;
    const ProductConfig* config;
    ProductFunction accumulate;
    ProductFunction write;
};

// Every family built in, the plain loop first and the rest by width, with
// "portable16": the AVX-512 family's tiles, edges and packing on plain arrays,
// which runs anywhere, for tests.
std::span<const ProductFamily> product_families();

// The family of `set`'s kernels (SSSE3 has none of its own: SSE2's).
const ProductFamily& product_family(InstructionSet set);

// The family this processor runs fastest, chosen once before main.
extern const ProductFamily& chosen_product_family;

// out += left * right, and out = left * right, by `set`'s kernels.
void multiply_accumulate(InstructionSet set, const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                         std::size_t rows, std::size_t inner, std::size_t width);
void multiply_write(InstructionSet set, const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                    std::size_t rows, std::size_t inner, std::size_t width);

// At most this many multiply-adds, a product is done on the spot by the plain
// loop: cheaper than the call and the choice of a method.
inline constexpr std::size_t TINY_PRODUCT = 16;

// Whether a product is one of those; no size is multiplied before it is known small.
inline bool is_tiny_product(std::size_t rows, std::size_t inner, std::size_t width) {
    return rows <= TINY_PRODUCT && inner <= TINY_PRODUCT && width <= TINY_PRODUCT &&
           rows * inner * width <= TINY_PRODUCT;
}

// A tiny product in the plain loop: out = left * right, or out += it.
template <Into INTO>
void multiply_tiny(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                   std::size_t inner, std::size_t width) {
    static_assert(INTO != Into::SUBTRACT);
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < width; ++j) {
            std::uint32_t sum = INTO == Into::ADD ? static_cast<std::uint32_t>(out[i * width + j]) : 0;
            for (std::size_t k = 0; k < inner; ++k) {
                sum +=
                    static_cast<std::uint32_t>(left[i * inner + k]) * static_cast<std::uint32_t>(right[k * width + j]);
            }
            out[i * width + j] = static_cast<std::int32_t>(sum);
        }
    }
}

// out = left * right by the chosen family, small and tiny products inline.
inline void multiply_write(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                           std::size_t inner, std::size_t width) {
    if (is_small_product(rows, inner, width)) {
        multiply_small(Into::WRITE, left, right, out, rows, inner, width);
    } else if (is_tiny_product(rows, inner, width)) {
        multiply_tiny<Into::WRITE>(left, right, out, rows, inner, width);
    } else {
        chosen_product_family.write(left, right, out, rows, inner, width);
    }
}

// out += left * right by the chosen family, small and tiny products inline.
inline void multiply_accumulate(const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                                std::size_t rows, std::size_t inner, std::size_t width) {
    if (is_small_product(rows, inner, width)) {
        multiply_small(Into::ADD, left, right, out, rows, inner, width);
    } else if (is_tiny_product(rows, inner, width)) {
        multiply_tiny<Into::ADD>(left, right, out, rows, inner, width);
    } else {
        chosen_product_family.accumulate(left, right, out, rows, inner, width);
    }
}
