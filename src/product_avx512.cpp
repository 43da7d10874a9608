#include "product_avx512.hpp"

#include "product_ops_avx512.hpp"
#include "product_shape.hpp"

VECTOR_TARGET_FLATTENED(PRODUCT_AVX512_TARGET)
void multiply_with_avx512(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                          std::size_t inner, std::size_t width) {
    multiply_by_shape<Avx512, Start::ADD_TO_OUT>(left, right, out, rows, inner, width);
}

VECTOR_TARGET_FLATTENED(PRODUCT_AVX512_TARGET)
void multiply_into_avx512(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                          std::size_t inner, std::size_t width) {
    multiply_by_shape<Avx512, Start::FROM_ZERO>(left, right, out, rows, inner, width);
}
