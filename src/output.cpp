#include "output.hpp"

#include <emmintrin.h>
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "vector_target.hpp"

namespace {

// "00" "01" ... "99": two digits per division by 100 halves the divisions.
constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void put_pair(char* out, std::uint32_t below_hundred) {
    std::memcpy(out, DIGIT_PAIRS + 2 * below_hundred, 2);
}

unsigned decimal_length(std::uint32_t value) {
    static constexpr std::uint32_t POWER_OF_TEN[] = {1,      10,      100,      1000,      10000,
                                                     100000, 1000000, 10000000, 100000000, 1000000000};
    // 1233 / 4096 is just above log10(2), so the guess is the length or one less.
    const unsigned bits = 32 - static_cast<unsigned>(__builtin_clz(value | 1));
    const unsigned guess = (bits * 1233) >> 12;
    return guess + ((value | 1) >= POWER_OF_TEN[guess] ? 1 : 0);
}

// Writes `magnitude`, below 10^8, in decimal at `out` and returns the end.
char* format_below_hundred_million(char* out, std::uint32_t magnitude) {
    char* const end = out + decimal_length(magnitude);
    char* p = end;
    while (magnitude >= 100) {
        p -= 2;
        put_pair(p, magnitude % 100);
        magnitude /= 100;
    }
    if (magnitude >= 10) {
        put_pair(p - 2, magnitude);
    } else {
        p[-1] = static_cast<char>('0' + magnitude);
    }
    return end;
}

// Writes `value` in decimal at `out`, a minus sign first when negative, and
// returns the end of the number (at most 11 characters on).
// Inlined into the printing loop: on 32-bit x86 a call per number, with its
// arguments on the stack and the registers it saves, costs a fifth of the work.
[[gnu::always_inline]] inline char* format_decimal(char* out, std::int32_t value) {
    *out = '-';
    out += value < 0 ? 1 : 0;
    // The magnitude in unsigned arithmetic, where -2147483648 has one.
    const std::uint32_t magnitude =
        value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    if (magnitude < 100000000) {
        return format_below_hundred_million(out, magnitude);
    }
    // Nine or ten digits: the leading one or two, then the last eight as four
    // pairs whose divisions do not wait for each other. A single leading digit
    // is the second of its pair "0d"; the byte copied after it is overwritten
    // by the pairs, so nine and ten digits take the same path.
    const std::uint32_t head = magnitude / 100000000;
    const std::uint32_t last_eight = magnitude - head * 100000000;
    const unsigned single = head < 10 ? 1 : 0;
    std::memcpy(out, DIGIT_PAIRS + 2 * head + single, 2);
    out += 2 - single;
    const std::uint32_t upper = last_eight / 10000;
    const std::uint32_t lower = last_eight - upper * 10000;
    put_pair(out, upper / 100);
    put_pair(out + 2, upper % 100);
    put_pair(out + 4, lower / 100);
    put_pair(out + 6, lower % 100);
    return out + 8;
}

// Most text one element adds with its separator: " -2147483648".
constexpr std::size_t NUMBER_TEXT = 12;

// Most bytes the writing of one element may touch from where its separator
// goes: the vector writers store whole registers, past the end of the text,
// and what follows overwrites the excess.
constexpr std::size_t NUMBER_STORE = 16;

// Writes " " and the decimal text of each of the `count` elements at `out`;
// returns the end of the text. May touch NUMBER_STORE bytes from the start of
// the last element's text.
using NumberWriter = char* (*)(char* out, const std::int32_t* elements, std::size_t count);

char* write_numbers_plain(char* out, const std::int32_t* elements, std::size_t count) {
    for (const std::int32_t* const end = elements + count; elements != end; ++elements) {
        *out++ = ' ';
        out = format_decimal(out, *elements);
    }
    return out;
}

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
        const __m256i prefix = _mm256_or_si256(_mm256_slli_epi64(two_digits_avx2(head, zero_digits_avx2()), 48), separator);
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

NumberWriter number_writer(WriterKernel kernel) {
    switch (kernel) {
    case WriterKernel::PLAIN:
        break;
    case WriterKernel::AVX2:
        return write_numbers_avx2;
    }
    return write_numbers_plain;
}

// Output text is assembled in a block of this size and handed to the stream whole.
constexpr std::size_t OUTPUT_BLOCK = 1 << 16;

// Writes the text of `m`, then "]" and `line_end` ("\n" or "\r\n").
void write_matrix(NumberWriter write_numbers, std::FILE* out, const Matrix& m, const char* line_end) {
    static char text[OUTPUT_BLOCK];
    char* p = text;
    // Past the limit there may not be room for a ";", an element and "]\r\n".
    char* const limit = text + OUTPUT_BLOCK - 1 - NUMBER_STORE - 3;
    *p++ = '[';
    const std::int32_t* element = m.elements.data();
    for (std::int32_t i = 0; i < m.rows; ++i) {
        if (p > limit) {
            std::fwrite(text, 1, static_cast<std::size_t>(p - text), out);
            p = text;
        }
        if (i > 0) {
            *p++ = ';';
        }
        std::size_t left_in_row = static_cast<std::size_t>(m.cols);
        if (i == 0 && left_in_row > 0) {
            p = format_decimal(p, *element++);
            --left_in_row;
        }
        // Every element but the very first follows a space, also after a ";".
        // Elements go in runs of as many as surely fit before the limit, so
        // that the room is not tested for each.
        while (left_in_row > 0) {
            if (p > limit) {
                std::fwrite(text, 1, static_cast<std::size_t>(p - text), out);
                p = text;
            }
            const std::size_t fits = static_cast<std::size_t>(limit - p) / NUMBER_TEXT + 1;
            const std::size_t run = fits < left_in_row ? fits : left_in_row;
            p = write_numbers(p, element, run);
            element += run;
            left_in_row -= run;
        }
    }
    *p++ = ']';
    const std::size_t line_end_length = std::strlen(line_end);
    std::memcpy(p, line_end, line_end_length);
    p += line_end_length;
    std::fwrite(text, 1, static_cast<std::size_t>(p - text), out);
}

}  // namespace

bool kernel_supported(WriterKernel kernel) {
    switch (kernel) {
    case WriterKernel::PLAIN:
        return true;
    case WriterKernel::AVX2:
        return processor_has_avx2();
    }
    return false;
}

WriterKernel best_writer_kernel() {
    static const WriterKernel best = kernel_supported(WriterKernel::AVX2) ? WriterKernel::AVX2 : WriterKernel::PLAIN;
    return best;
}

void print_matrix(std::FILE* out, const Matrix& m) {
    print_matrix_with(best_writer_kernel(), out, m);
}

void print_matrix_with(WriterKernel kernel, std::FILE* out, const Matrix& m) {
    const NumberWriter write_numbers = number_writer(kernel);
#if defined(_WIN32)
    // The text holds one line feed, at its end. A text-mode stream would scan
    // every block for line feeds and pass it on in small pieces, so the blocks
    // go out in binary mode, ending in the "\r\n" text mode would have written.
    // Whatever was pending goes out first in the old mode, and the old mode
    // comes back once the text has left.
    std::fflush(out);
    const int descriptor = _fileno(out);
    const int old_mode = _setmode(descriptor, _O_BINARY);
    if (old_mode == _O_TEXT) {
        write_matrix(write_numbers, out, m, "\r\n");
        std::fflush(out);
        _setmode(descriptor, _O_TEXT);
        return;
    }
    if (old_mode != -1) {
        _setmode(descriptor, old_mode);
    }
#endif
    write_matrix(write_numbers, out, m, "\n");
}
