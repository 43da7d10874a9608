// Loops on 32-byte boundaries: the same kernel code measured up to a quarter
// slower or faster by where its loops happened to fall.
#pragma GCC optimize("align-loops=32")

#include "product_avx512.hpp"

#include "product_avx2.hpp"
#include "product_config.hpp"
#include "product_ops_avx512.hpp"
#include "product_shape.hpp"

namespace {

PRODUCT_METHODS(Avx512Methods, Avx512, VECTOR_TARGET_FLATTENED(PRODUCT_AVX512_TARGET));

// Rows of up to CONFIG.narrower_width elements go to the AVX2 kernels as they
// are, not to their templates compiled again here: the same code measured up
// to a tenth slower where it was placed differently.
bool narrow(std::size_t width) {
    return width > 1 && width <= AVX512_CONFIG.narrower_width;
}

}  // namespace

void multiply_with_avx512(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                          std::size_t inner, std::size_t width) {
    if (narrow(width)) {
        multiply_with_avx2(left, right, out, rows, inner, width);
    } else {
        multiply_by_shape<Avx512Methods, Start::ADD_TO_OUT>(left, right, out, rows, inner, width);
    }
}

void multiply_into_avx512(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                          std::size_t inner, std::size_t width) {
    if (narrow(width)) {
        multiply_into_avx2(left, right, out, rows, inner, width);
    } else {
        multiply_by_shape<Avx512Methods, Start::FROM_ZERO>(left, right, out, rows, inner, width);
    }
}
