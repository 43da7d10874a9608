#include "product_avx512.hpp"

#include "product_avx2.hpp"
#include "product_config.hpp"
#include "product_ops_avx512.hpp"
#include "product_shape.hpp"

namespace {

VECTOR_TARGET_FLATTENED(PRODUCT_AVX512_TARGET)
void multiply_with_zmm(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                       std::size_t inner, std::size_t width) {
    multiply_by_shape<Avx512, Start::ADD_TO_OUT>(left, right, out, rows, inner, width);
}

VECTOR_TARGET_FLATTENED(PRODUCT_AVX512_TARGET)
void multiply_into_zmm(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                       std::size_t inner, std::size_t width) {
    multiply_by_shape<Avx512, Start::FROM_ZERO>(left, right, out, rows, inner, width);
}

// Rows of up to CONFIG.narrower_width elements go to the AVX2 kernels as they
// are, not to their templates compiled again here: the same code measured up
// to a tenth slower where it was placed differently.
bool narrow(std::size_t width) {
    return width > 1 && width <= AVX512_CONFIG.narrower_width;
}

}  // namespace

void multiply_with_avx512(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                          std::size_t inner, std::size_t width) {
    (narrow(width) ? multiply_with_avx2 : multiply_with_zmm)(left, right, out, rows, inner, width);
}

void multiply_into_avx512(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                          std::size_t inner, std::size_t width) {
    (narrow(width) ? multiply_into_avx2 : multiply_into_zmm)(left, right, out, rows, inner, width);
}
