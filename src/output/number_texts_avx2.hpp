// The texts of numbers laid out as number_layouts.hpp tells, squeezed out of
// their layouts with AVX2, for the AVX2 and AVX-512 writers.
#pragma once

#include <immintrin.h>

#include <cstring>

#include "output/number_layouts.hpp"
#include "platform/vector_target.hpp"

// Bits of the digit bytes of two layouts that are kept: every digit that is
// not '0', and the last.
VECTOR_TARGET("avx2") inline unsigned kept_digits_avx2(__m256i layouts) {
    const __m256i last_digit = _mm256_setr_epi64x(0, -0x100000000000000ll, 0, -0x100000000000000ll);
    const __m256i significant = _mm256_cmpgt_epi8(layouts, _mm256_set1_epi8('0'));
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(significant, last_digit)));
}

// Writes the text of the number laid out in `layout`, whose first kept digit
// is byte `first`; returns its end.
VECTOR_TARGET("avx2") inline char* put_text_avx2(char* out, __m128i layout, unsigned first, unsigned negative) {
    const ByteOrder& squeeze = SQUEEZES[2 * first + negative];
    const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(squeeze.data()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(layout, order));
    return out + squeeze[15];
}

// Writes the texts of four numbers: numbers 0 and 2 laid out in the lanes of
// `even`, 1 and 3 in those of `odd`, with their signs in the low four bits of
// `negative`; returns their end.
VECTOR_TARGET("avx2") inline char* put_four_texts_avx2(char* out, __m256i even, __m256i odd, unsigned negative) {
    const unsigned even_kept = kept_digits_avx2(even);
    const unsigned odd_kept = kept_digits_avx2(odd);
    out =
        put_text_avx2(out, _mm256_castsi256_si128(even), static_cast<unsigned>(__builtin_ctz(even_kept)), negative & 1);
    out = put_text_avx2(out, _mm256_castsi256_si128(odd), static_cast<unsigned>(__builtin_ctz(odd_kept)),
                        negative >> 1 & 1);
    out = put_text_avx2(out, _mm256_extracti128_si256(even, 1), static_cast<unsigned>(__builtin_ctz(even_kept >> 16)),
                        negative >> 2 & 1);
    out = put_text_avx2(out, _mm256_extracti128_si256(odd, 1), static_cast<unsigned>(__builtin_ctz(odd_kept >> 16)),
                        negative >> 3);
    return out;
}

VECTOR_TARGET("avx2") inline __m128i order_avx2(const ByteOrder& squeeze) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(squeeze.data()));
}

// Writes the texts of the four numbers in the short layouts of `layouts`;
// returns their end.
// Every length is read before the first text is stored: the loads need not
// wait for the addresses of the stores ahead of them.
VECTOR_TARGET("avx2") inline char* put_four_short_texts_avx2(char* out, __m256i layouts) {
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
