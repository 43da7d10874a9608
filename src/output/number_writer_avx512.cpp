// The AVX-512 number writer: its digit arithmetic in 512-bit vectors and its
// loop over the elements.
#include "platform/avx512_intrinsics.hpp"

#include "output/number_writer_avx512.hpp"

#include <cstring>

#include "output/number_layouts.hpp"
#include "output/number_texts_avx2.hpp"
#include "output/number_writer_plain.hpp"
#include "platform/vector_target.hpp"

namespace {

// As two_digits_avx2 and eight_digits_avx2 (number_writer_avx2.cpp), on eight
// 64-bit lanes.
VECTOR_TARGET(AVX512_TARGET) __m512i two_digits_avx512(__m512i pairs, __m512i base) {
    const __m512i tens = _mm512_mulhi_epu16(pairs, _mm512_set1_epi16(BY_TEN));
    return _mm512_add_epi16(_mm512_add_epi16(_mm512_slli_epi16(pairs, 8), base),
                            _mm512_mullo_epi16(tens, _mm512_set1_epi16(1 - 10 * 256)));
}

VECTOR_TARGET(AVX512_TARGET) __m512i eight_digits_avx512(__m512i low, __m512i base) {
    const __m512i upper = _mm512_srli_epi64(_mm512_mul_epu32(low, _mm512_set1_epi32(as_lane(BY_TEN_THOUSAND))), 45);
    const __m512i lower = _mm512_sub_epi32(low, _mm512_mul_epu32(upper, _mm512_set1_epi32(10000)));
    const __m512i fours = _mm512_or_si512(upper, _mm512_slli_epi64(lower, 32));
    const __m512i high_pairs = _mm512_srli_epi16(_mm512_mulhi_epu16(fours, _mm512_set1_epi16(BY_HUNDRED)), 3);
    const __m512i pairs = _mm512_add_epi32(_mm512_slli_epi32(fours, 16),
                                           _mm512_mullo_epi32(high_pairs, _mm512_set1_epi32(1 - (100 << 16))));
    return two_digits_avx512(pairs, base);
}

// Writes " " and the text of each of the `count` elements, a multiple of 8,
// eight at a time; returns the end.
[[gnu::noinline]] VECTOR_TARGET_FLATTENED(AVX512_TARGET) char* write_any_numbers_avx512(char* out,
                                                                                        const std::int32_t* elements,
                                                                                        std::size_t count) {
    const __m512i separator = _mm512_set1_epi64(static_cast<long long>(' ' | '-' << 8) << 8 * SPACE_BYTE);
    const __m512i zeros = _mm512_set1_epi16('0' | '0' << 8);
    for (; count > 0; count -= 8, elements += 8) {
        const __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(elements));
        const auto negative = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(values)));
        // One magnitude in each 64-bit lane, unsigned, where -2147483648 has one.
        const __m512i magnitudes = _mm512_cvtepu32_epi64(_mm256_abs_epi32(values));
        const __m512i head =
            _mm512_srli_epi64(_mm512_mul_epu32(magnitudes, _mm512_set1_epi32(as_lane(BY_HUNDRED_MILLION))), 58);
        const __m512i low = _mm512_sub_epi32(magnitudes, _mm512_mul_epu32(head, _mm512_set1_epi32(100000000)));
        const __m512i prefix = _mm512_or_si512(_mm512_slli_epi64(two_digits_avx512(head, zeros), 48), separator);
        const __m512i digits = eight_digits_avx512(low, zeros);
        const __m512i even = _mm512_unpacklo_epi64(prefix, digits);  // numbers 0, 2, 4 and 6
        const __m512i odd = _mm512_unpackhi_epi64(prefix, digits);   // numbers 1, 3, 5 and 7
        out = put_four_texts_avx2(out, _mm512_castsi512_si256(even), _mm512_castsi512_si256(odd), negative & 15);
        out = put_four_texts_avx2(out, _mm512_extracti64x4_epi64(even, 1), _mm512_extracti64x4_epi64(odd, 1),
                                  negative >> 4);
    }
    return out;
}

// The short layouts of eight numbers, the magnitudes (below 10^6) of which are
// `magnitudes` and the signs the bits of `negative`. As
// four_short_layouts_avx2 (number_writer_avx2.cpp), on eight 64-bit lanes.
VECTOR_TARGET(AVX512_TARGET) __m512i eight_short_layouts(__m256i magnitudes, __mmask8 negative) {
    const __m512i blanks = _mm512_set1_epi64(0x3030303030302020ll);
    const __m512i minus = _mm512_set1_epi64(('-' - ' ') << 8);
    return eight_digits_avx512(_mm512_cvtepu32_epi64(magnitudes),
                               _mm512_mask_or_epi64(blanks, negative, blanks, minus));
}

// Writes " " and the text of each of the `count` elements, a multiple of 8 and
// all below 10^6 in magnitude, sixteen at a time; returns the end.
[[gnu::noinline]] VECTOR_TARGET_FLATTENED(AVX512_TARGET) char* write_short_numbers_avx512(char* out,
                                                                                          const std::int32_t* elements,
                                                                                          std::size_t count) {
    for (; count >= 16; count -= 16, elements += 16) {
        const __m512i values = _mm512_loadu_si512(elements);
        const __m512i magnitudes = _mm512_abs_epi32(values);
        const __mmask16 negative = _mm512_movepi32_mask(values);
        const __m512i low = eight_short_layouts(_mm512_castsi512_si256(magnitudes), static_cast<__mmask8>(negative));
        const __m512i high =
            eight_short_layouts(_mm512_extracti64x4_epi64(magnitudes, 1), static_cast<__mmask8>(negative >> 8));
        out = put_four_short_texts_avx2(out, _mm512_castsi512_si256(low));
        out = put_four_short_texts_avx2(out, _mm512_extracti64x4_epi64(low, 1));
        out = put_four_short_texts_avx2(out, _mm512_castsi512_si256(high));
        out = put_four_short_texts_avx2(out, _mm512_extracti64x4_epi64(high, 1));
    }
    if (count > 0) {
        const __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(elements));
        const __m512i layouts = eight_short_layouts(_mm256_abs_epi32(values), _mm256_movepi32_mask(values));
        out = put_four_short_texts_avx2(out, _mm512_castsi512_si256(layouts));
        out = put_four_short_texts_avx2(out, _mm512_extracti64x4_epi64(layouts, 1));
    }
    return out;
}

// Whether the `count` elements, a multiple of 8, are all below 10^6 in
// magnitude. Stops at the first sixteen that are not.
VECTOR_TARGET(AVX512_TARGET) bool all_short_avx512(const std::int32_t* elements, std::size_t count) {
    const __m512i largest_short = _mm512_set1_epi32(999999);
    std::size_t at = 0;
    for (; at + 16 <= count; at += 16) {
        // Unsigned magnitudes, where -2147483648 has one.
        const __m512i magnitudes = _mm512_abs_epi32(_mm512_loadu_si512(elements + at));
        if (_mm512_cmpgt_epu32_mask(magnitudes, largest_short) != 0) {
            return false;
        }
    }
    return at == count ||
           _mm512_mask_cmpgt_epu32_mask(0xFF, _mm512_abs_epi32(_mm512_maskz_loadu_epi32(0xFF, elements + at)),
                                        largest_short) == 0;
}

}  // namespace

// Runs of up to 256 choose between the short writer and the one for any value,
// as in the AVX2 writer.
VECTOR_TARGET(AVX512_TARGET) char* write_numbers_avx512(char* out, const std::int32_t* elements, std::size_t count) {
    while (count >= 8) {
        const std::size_t run = count < CHOICE_RUN ? count & ~std::size_t{7} : CHOICE_RUN;
        out = all_short_avx512(elements, run) ? write_short_numbers_avx512(out, elements, run)
                                              : write_any_numbers_avx512(out, elements, run);
        elements += run;
        count -= run;
    }
    return write_numbers_plain(out, elements, count);
}
