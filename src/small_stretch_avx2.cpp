#include "small_stretch_avx2.hpp"

#include <immintrin.h>

#include "product_small.hpp"
#include "vector_target.hpp"

namespace {

#define STRETCH_TARGET VECTOR_TARGET("avx2")

// Lanes below n set, for n from 0 to SMALL_SIDE.
alignas(16) constexpr std::int32_t LANES_BELOW[SMALL_SIDE + 1][SMALL_SIDE] = {
    {0, 0, 0, 0}, {-1, 0, 0, 0}, {-1, -1, 0, 0}, {-1, -1, -1, 0}, {-1, -1, -1, -1}};

STRETCH_TARGET inline __m128i lanes_below(std::size_t n) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(LANES_BELOW[n]));
}

// Each row of the product so far is a vector whose lanes past its width are
// zero. A step multiplies it by the factor's rows, loaded with the lanes of
// the factor's width; rows past the factor's height are not read (a zero
// mask) and meet the zero lanes, so every shape takes the same four products
// a row and no branch on the shape but the test that the step is small.
template <std::size_t ROWS>
STRETCH_TARGET SmallStretch stretch_of_rows(const std::int32_t* so_far, std::size_t inner, const Matrix* const* factors,
                                            std::size_t count, std::int32_t* out) {
    __m128i row[ROWS];
    const __m128i inner_lanes = lanes_below(inner);
    for (std::size_t i = 0; i < ROWS; ++i) {
        row[i] = _mm_maskload_epi32(so_far + i * inner, inner_lanes);
    }
    std::size_t height = inner;
    std::size_t taken = 0;
    for (; taken < count; ++taken) {
        const Matrix& factor = *factors[taken];
        const auto width = static_cast<std::size_t>(factor.cols);
        if (width - 1 >= SMALL_SIDE) {
            break;
        }
        const std::int32_t* elements = factor.elements.data();
        const __m128i width_lanes = lanes_below(width);
        const __m128i heights = _mm_set1_epi32(static_cast<int>(height));
        __m128i factor_rows[SMALL_SIDE];
        for (std::size_t r = 0; r < SMALL_SIDE; ++r) {
            const __m128i present = _mm_cmpgt_epi32(heights, _mm_set1_epi32(static_cast<int>(r)));
            const std::size_t offset = r < height ? r * width : 0;
            factor_rows[r] = _mm_maskload_epi32(elements + offset, _mm_and_si128(width_lanes, present));
        }
        for (std::size_t i = 0; i < ROWS; ++i) {
            const __m128i a = row[i];
            const __m128i p0 = _mm_mullo_epi32(_mm_shuffle_epi32(a, 0x00), factor_rows[0]);
            const __m128i p1 = _mm_mullo_epi32(_mm_shuffle_epi32(a, 0x55), factor_rows[1]);
            const __m128i p2 = _mm_mullo_epi32(_mm_shuffle_epi32(a, 0xAA), factor_rows[2]);
            const __m128i p3 = _mm_mullo_epi32(_mm_shuffle_epi32(a, 0xFF), factor_rows[3]);
            row[i] = _mm_add_epi32(_mm_add_epi32(p0, p1), _mm_add_epi32(p2, p3));
        }
        height = width;
    }
    if (taken > 0) {
        const __m128i lanes = lanes_below(height);
        for (std::size_t i = 0; i < ROWS; ++i) {
            _mm_maskstore_epi32(out + i * height, lanes, row[i]);
        }
    }
    return {taken, height};
}

}  // namespace

SmallStretch multiply_small_stretch_avx2(const std::int32_t* so_far, std::size_t rows, std::size_t inner,
                                         const Matrix* const* factors, std::size_t count, std::int32_t* out) {
    if (inner - 1 >= SMALL_SIDE) {
        return {0, inner};
    }
    switch (rows) {
    case 1:
        return stretch_of_rows<1>(so_far, inner, factors, count, out);
    case 2:
        return stretch_of_rows<2>(so_far, inner, factors, count, out);
    case 3:
        return stretch_of_rows<3>(so_far, inner, factors, count, out);
    case 4:
        return stretch_of_rows<4>(so_far, inner, factors, count, out);
    default:
        return {0, inner};
    }
}
