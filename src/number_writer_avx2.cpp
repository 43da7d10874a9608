#include "number_writer_avx2.hpp"

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "number_writer_plain.hpp"
#include "vector_target.hpp"

namespace {

// Reciprocals for division by multiplication and a shift: exact for every
// 32-bit magnitude (by 10^8, shift 58), below 10^8 (by 10^4, shift 45), below
// 10^4 (by 100, 16-bit high half and shift 3) and below 100 (by 10, high half).
constexpr std::uint32_t BY_HUNDRED_MILLION = 2882303762u;
constexpr std::uint32_t BY_TEN_THOUSAND = 3518437209u;
constexpr std::int16_t BY_HUNDRED = 5243;
constexpr std::int16_t BY_TEN = 6554;

constexpr int as_lane(std::uint32_t value) {
    return static_cast<int>(value);
}

// The AVX2 writer lays each number out as 16 bytes: four unused, " ", "-",
// then its ten digits with zeros ahead. Its text is the space, the sign when
// negative, and the digits from the first that is not a zero ahead (the last
// digit always stays): SQUEEZES[2 * first + negative], where `first` is the
// byte of the first digit kept, picks the bytes of the text and holds its
// length in the last byte, which is past the text.
constexpr unsigned SPACE_BYTE = 4;
constexpr unsigned DIGITS_BYTE = 6;

using ByteOrder = std::array<std::int8_t, 16>;

constexpr std::array<ByteOrder, 32> squeeze_orders() {
    std::array<ByteOrder, 32> orders{};
    for (unsigned first = DIGITS_BYTE; first < 16; ++first) {
        for (unsigned negative = 0; negative < 2; ++negative) {
            ByteOrder& order = orders[2 * first + negative];
            std::size_t at = 0;
            order[at++] = static_cast<std::int8_t>(SPACE_BYTE);
            if (negative != 0) {
                order[at++] = static_cast<std::int8_t>(SPACE_BYTE + 1);
            }
            for (unsigned from = first; from < 16; ++from) {
                order[at++] = static_cast<std::int8_t>(from);
            }
            order[15] = static_cast<std::int8_t>(at);
        }
    }
    return orders;
}

alignas(16) constexpr std::array<ByteOrder, 32> SQUEEZES = squeeze_orders();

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

// Bits of the digit bytes of two layouts that are kept: every digit that is
// not '0', and the last.
VECTOR_TARGET("avx2") unsigned kept_digits_avx2(__m256i layouts) {
    const __m256i last_digit = _mm256_setr_epi64x(0, -0x100000000000000ll, 0, -0x100000000000000ll);
    const __m256i significant = _mm256_cmpgt_epi8(layouts, _mm256_set1_epi8('0'));
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(significant, last_digit)));
}

// Writes the text of the number laid out in `layout`, whose first kept digit
// is byte `first`; returns its end.
VECTOR_TARGET("avx2") char* put_text_avx2(char* out, __m128i layout, unsigned first, unsigned negative) {
    const ByteOrder& squeeze = SQUEEZES[2 * first + negative];
    const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(squeeze.data()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(layout, order));
    return out + squeeze[15];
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
        const unsigned even_kept = kept_digits_avx2(even);
        const unsigned odd_kept = kept_digits_avx2(odd);
        out = put_text_avx2(out, _mm256_castsi256_si128(even), static_cast<unsigned>(__builtin_ctz(even_kept)),
                            negative & 1);
        out = put_text_avx2(out, _mm256_castsi256_si128(odd), static_cast<unsigned>(__builtin_ctz(odd_kept)),
                            negative >> 1 & 1);
        out = put_text_avx2(out, _mm256_extracti128_si256(even, 1),
                            static_cast<unsigned>(__builtin_ctz(even_kept >> 16)), negative >> 2 & 1);
        out = put_text_avx2(out, _mm256_extracti128_si256(odd, 1), static_cast<unsigned>(__builtin_ctz(odd_kept >> 16)),
                            negative >> 3);
    }
    return out;
}

// Numbers below 10^6 in magnitude are laid out in eight bytes: " ", then "-"
// or " ", then six digits with zeros ahead. Which bytes of such a layout are
// kept is told by six bits: bit 0 for the "-", bits 1 to 5 for the first five
// digits, set for those that are not '0' (the last digit always stays).
// SHORT_SQUEEZES[bits] picks the text of a layout in the low half of a
// register, SHORT_SQUEEZES[64 + bits] of one in the high half, and holds its
// length in the last byte.
constexpr unsigned SHORT_DIGITS_BYTE = 2;
constexpr unsigned SHORT_LAYOUT = 8;

constexpr std::array<ByteOrder, 128> short_squeeze_orders() {
    std::array<ByteOrder, 128> orders{};
    for (unsigned half = 0; half < 2; ++half) {
        for (unsigned bits = 0; bits < 64; ++bits) {
            unsigned first = SHORT_LAYOUT - 1;
            for (unsigned digit = SHORT_LAYOUT - 1 - SHORT_DIGITS_BYTE; digit-- > 0;) {
                if ((bits >> (digit + 1) & 1) != 0) {
                    first = SHORT_DIGITS_BYTE + digit;
                }
            }
            ByteOrder& order = orders[64 * half + bits];
            const unsigned from_half = SHORT_LAYOUT * half;
            std::size_t at = 0;
            order[at++] = static_cast<std::int8_t>(from_half);
            if ((bits & 1) != 0) {
                order[at++] = static_cast<std::int8_t>(from_half + 1);
            }
            for (unsigned from = first; from < SHORT_LAYOUT; ++from) {
                order[at++] = static_cast<std::int8_t>(from_half + from);
            }
            order[15] = static_cast<std::int8_t>(at);
        }
    }
    return orders;
}

alignas(16) constexpr std::array<ByteOrder, 128> SHORT_SQUEEZES = short_squeeze_orders();

// The short layouts of four numbers, one magnitude below 10^6 in each 64-bit
// lane of `magnitudes`, and all ones in the lanes of `negative` for those
// below 0. The first pair of digits is always "00" and becomes "  " or " -".
VECTOR_TARGET("avx2") __m256i four_short_layouts_avx2(__m256i magnitudes, __m256i negative) {
    const __m256i blanks = _mm256_set1_epi64x(0x3030303030302020ll);
    const __m256i minus = _mm256_and_si256(negative, _mm256_set1_epi64x(('-' - ' ') << 8));
    return eight_digits_avx2(magnitudes, _mm256_or_si256(blanks, minus));
}

VECTOR_TARGET("avx2") __m128i order_avx2(const ByteOrder& squeeze) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(squeeze.data()));
}

// Writes the texts of the four numbers laid out in `layouts`; returns their end.
// Every length is read before the first text is stored: the loads need not
// wait for the addresses of the stores ahead of them.
VECTOR_TARGET("avx2") char* put_four_short_texts_avx2(char* out, __m256i layouts) {
    const __m256i bar = _mm256_set1_epi64x(0x7f30303030302c7fll);
    const auto kept = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(layouts, bar)));
    const __m128i low = _mm256_castsi256_si128(layouts);
    const __m128i high = _mm256_extracti128_si256(layouts, 1);
    const ByteOrder& first = SHORT_SQUEEZES[kept >> 1 & 63];
    const ByteOrder& second = SHORT_SQUEEZES[64 + (kept >> 9 & 63)];
    const ByteOrder& third = SHORT_SQUEEZES[kept >> 17 & 63];
    const ByteOrder& fourth = SHORT_SQUEEZES[64 + (kept >> 25 & 63)];
    char* const second_at = out + first[15];
    char* const third_at = second_at + second[15];
    char* const fourth_at = third_at + third[15];
    char* const end = fourth_at + fourth[15];
    const __m128i first_text = _mm_shuffle_epi8(low, order_avx2(first));
    const __m128i second_text = _mm_shuffle_epi8(low, order_avx2(second));
    const __m128i third_text = _mm_shuffle_epi8(high, order_avx2(third));
    const __m128i fourth_text = _mm_shuffle_epi8(high, order_avx2(fourth));
    std::memcpy(out, &first_text, 8);
    std::memcpy(second_at, &second_text, 8);
    std::memcpy(third_at, &third_text, 8);
    std::memcpy(fourth_at, &fourth_text, 8);
    return end;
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

// Elements looked at together to choose between the short writer and the
// one for any value. The two stay apart, so that neither loop loses registers
// to the other.
constexpr std::size_t CHOICE_RUN = 256;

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
