// The product kernels in AVX-512, built from the AVX-512 operation set.
// Loops on 32-byte boundaries: otherwise the kernels' speed would depend on
// where their loops happen to fall, and would change with unrelated edits.
// (clang, which builds the fuzz target, has no such option.)
#if !defined(__clang__)
#pragma GCC optimize("align-loops=32")
#endif

#include "product/product_avx512.hpp"

#include "kernels/product_config.hpp"
#include "kernels/product_ops_avx2.hpp"
#include "kernels/product_ops_avx512.hpp"
#include "kernels/product_shape.hpp"

namespace {

PRODUCT_METHODS(Avx512Methods, Avx512, VECTOR_TARGET_FLATTENED(PRODUCT_AVX512_TARGET));
PRODUCT_METHODS(Avx2Methods, Avx2, VECTOR_TARGET_FLATTENED("avx2"));

// Rows of up to CONFIG.narrower_width elements, and rank-one updates of up to
// CONFIG.narrower_rank_one_width, go to the AVX2 methods, compiled here for
// AVX2 alone as in product_avx2.cpp, and chosen here, so that such a product
// costs no second call: for the smallest products the call through the AVX2
// entry point would be a large part of the work.
bool narrow(std::size_t inner, std::size_t width) {
    return width > 1 &&
           (width <= AVX512_CONFIG.narrower_width || (inner == 1 && width <= AVX512_CONFIG.narrower_rank_one_width));
}

}  // namespace

void multiply_accumulate_avx512(const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                                std::size_t rows, std::size_t inner, std::size_t width) {
    if (narrow(inner, width)) {
        multiply_by_shape<Avx2Methods, Into::ADD>(left, right, out, rows, inner, width);
    } else {
        multiply_by_shape<Avx512Methods, Into::ADD>(left, right, out, rows, inner, width);
    }
}

void multiply_write_avx512(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                           std::size_t inner, std::size_t width) {
    if (narrow(inner, width)) {
        multiply_by_shape<Avx2Methods, Into::WRITE>(left, right, out, rows, inner, width);
    } else {
        multiply_by_shape<Avx512Methods, Into::WRITE>(left, right, out, rows, inner, width);
    }
}
