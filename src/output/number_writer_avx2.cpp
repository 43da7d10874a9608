// The AVX2 number writer: its digit arithmetic in 256-bit vectors and its loop
// over the elements.
#include "output/number_writer_avx2.hpp"

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "output/number_layouts.hpp"
#include "output/number_texts_avx2.hpp"
#include "output/number_writer_plain.hpp"
#include "platform/vector_target.hpp"

namespace {

// Each 16-bit lane below 100 becomes its two digits as text, tens first, added
// to the same lane of `base` ("00" for plain digits): (pairs << 8) + tens *
// (1 - 10 * 256) is tens + (ones << 8). A lane of 0 becomes `base` itself.
VECTOR_TARGET("avx2") __m256i two_digits_avx2(__m256i pairs, __m256i base) {
    const __m256i tens = _mm256_mulhi_epu16(pairs, _mm256_set1_epi16(BY_TEN));
    return _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(pairs, 8), base),
                            _mm256_mullo_epi16(tens, _mm256_set1_epi16(1 - 10 * 256)));
}

VECTOR_TARGET("avx2") __m256i zero_digits_avx2() {
    return _mm256_set1_epi16('0' | '0' << 8);
}

// Each 64-bit lane below 10^8 becomes its eight digits as text, zeros ahead
// included, the first digit in the lane's lowest byte; the pairs of digits are
// added to `base` as by two_digits_avx2.
VECTOR_TARGET("avx2") __m256i eight_digits_avx2(__m256i low, __m256i base) {
    const __m256i upper = _mm256_srli_epi64(_mm256_mul_epu32(low, _mm256_set1_epi32(as_lane(BY_TEN_THOUSAND))), 45);
    const __m256i lower = _mm256_sub_epi32(low, _mm256_mul_epu32(upper, _mm256_set1_epi32(10000)));
    const __m256i fours = _mm256_or_si256(upper, _mm256_slli_epi64(lower, 32));
    // Each 32-bit lane abcd becomes ab + (cd << 16), that is
    // (abcd << 16) + ab * (1 - 100 << 16).
    const __m256i high_pairs = _mm256_srli_epi16(_mm256_mulhi_epu16(fours, _mm256_set1_epi16(BY_HUNDRED)), 3);
    const __m256i pairs = _mm256_add_epi32(_mm256_slli_epi32(fours, 16),
                                           _mm256_mullo_epi32(high_pairs, _mm256_set1_epi32(1 - (100 << 16))));
    return two_digits_avx2(pairs, base);
}

// Writes " " and the text of each of the `count` elements, a multiple of 4,
// four at a time; returns the end.
[[gnu::noinline]] VECTOR_TARGET("avx2") char* write_any_numbers_avx2(char* out, const std::int32_t* elements,
                                                                     std::size_t count) {
    const __m256i separator = _mm256_set1_epi64x(static_cast<long long>(' ' | '-' << 8) << 8 * SPACE_BYTE);
    for (; count > 0; count -= 4, elements += 4) {
        const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(elements));
        const auto negative = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(values)));
        // One magnitude in each 64-bit lane, unsigned, where -2147483648 has one.
        const __m256i magnitudes = _mm256_cvtepu32_epi64(_mm_abs_epi32(values));
        const __m256i head =
            _mm256_srli_epi64(_mm256_mul_epu32(magnitudes, _mm256_set1_epi32(as_lane(BY_HUNDRED_MILLION))), 58);
        const __m256i low = _mm256_sub_epi32(magnitudes, _mm256_mul_epu32(head, _mm256_set1_epi32(100000000)));
        // Lanes of " -" and the two leading digits in their top four bytes, then
        // lanes of the last eight digits.
        const __m256i prefix =
            _mm256_or_si256(_mm256_slli_epi64(two_digits_avx2(head, zero_digits_avx2()), 48), separator);
        const __m256i digits = eight_digits_avx2(low, zero_digits_avx2());
        const __m256i even = _mm256_unpacklo_epi64(prefix, digits);  // numbers 0 and 2
        const __m256i odd = _mm256_unpackhi_epi64(prefix, digits);   // numbers 1 and 3
        out = put_four_texts_avx2(out, even, odd, negative);
    }
    return out;
}

// The short layouts of four numbers, one magnitude below 10^6 in each 64-bit
// lane of `magnitudes`, and all ones in the lanes of `negative` for those
// below 0. The first pair of digits is always "00" and becomes "  " or " -".
VECTOR_TARGET("avx2") __m256i four_short_layouts_avx2(__m256i magnitudes, __m256i negative) {
    const __m256i blanks = _mm256_set1_epi64x(0x3030303030302020ll);
    const __m256i minus = _mm256_and_si256(negative, _mm256_set1_epi64x(('-' - ' ') << 8));
    return eight_digits_avx2(magnitudes, _mm256_or_si256(blanks, minus));
}

// Writes " " and the text of each of the `count` elements, a multiple of 8 and
// all below 10^6 in magnitude, eight at a time; returns the end.
[[gnu::noinline]] VECTOR_TARGET_FLATTENED("avx2") char* write_short_numbers_avx2(char* out,
                                                                                 const std::int32_t* elements,
                                                                                 std::size_t count) {
    for (; count > 0; count -= 8, elements += 8) {
        const __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(elements));
        const __m256i magnitudes = _mm256_abs_epi32(values);
        const __m256i negative = _mm256_cmpgt_epi32(_mm256_setzero_si256(), values);
        out = put_four_short_texts_avx2(
            out, four_short_layouts_avx2(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(magnitudes)),
                                         _mm256_cvtepi32_epi64(_mm256_castsi256_si128(negative))));
        out = put_four_short_texts_avx2(
            out, four_short_layouts_avx2(_mm256_cvtepu32_epi64(_mm256_extracti128_si256(magnitudes, 1)),
                                         _mm256_cvtepi32_epi64(_mm256_extracti128_si256(negative, 1))));
    }
    return out;
}

// Whether the `count` elements, a multiple of 8, are all below 10^6 in
// magnitude. Stops at the first eight that are not.
VECTOR_TARGET("avx2") bool all_short_avx2(const std::int32_t* elements, std::size_t count) {
    const __m256i largest_short = _mm256_set1_epi32(999999);
    for (std::size_t at = 0; at < count; at += 8) {
        // Unsigned magnitudes, where -2147483648 has one.
        const __m256i magnitudes =
            _mm256_abs_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(elements + at)));
        const __m256i short_lanes = _mm256_cmpeq_epi32(_mm256_min_epu32(magnitudes, largest_short), magnitudes);
        if (_mm256_testc_si256(short_lanes, _mm256_set1_epi32(-1)) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

VECTOR_TARGET("avx2") char* write_numbers_avx2(char* out, const std::int32_t* elements, std::size_t count) {
    while (count >= 8) {
        const std::size_t run = count < CHOICE_RUN ? count & ~std::size_t{7} : CHOICE_RUN;
        out = all_short_avx2(elements, run) ? write_short_numbers_avx2(out, elements, run)
                                            : write_any_numbers_avx2(out, elements, run);
        elements += run;
        count -= run;
    }
    return write_numbers_plain(out, elements, count);
}
