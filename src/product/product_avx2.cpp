// The product kernels in AVX2, built from the AVX2 operation set.
// Loops on 32-byte boundaries: otherwise the kernels' speed would depend on
// where their loops happen to fall, and would change with unrelated edits.
// (clang, which builds the fuzz target, has no such option.)
#if !defined(__clang__)
#pragma GCC optimize("align-loops=32")
#endif

#include "product/product_avx2.hpp"

#include "kernels/product_ops_avx2.hpp"
#include "kernels/product_shape.hpp"

namespace {

PRODUCT_METHODS(Avx2Methods, Avx2, VECTOR_TARGET_FLATTENED("avx2"));

}  // namespace

void multiply_accumulate_avx2(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                              std::size_t inner, std::size_t width) {
    multiply_by_shape<Avx2Methods, Into::ADD>(left, right, out, rows, inner, width);
}

void multiply_write_avx2(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                         std::size_t inner, std::size_t width) {
    multiply_by_shape<Avx2Methods, Into::WRITE>(left, right, out, rows, inner, width);
}
