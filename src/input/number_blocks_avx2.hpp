// The classes of a block of 32 bytes with AVX2, for the AVX2 and AVX-512
// readers (their masks come out of vpmovmskb straight into a register).
#pragma once

#include <cstdint>

#include <immintrin.h>

#include "input/number_chunks.hpp"
#include "platform/vector_target.hpp"

VECTOR_TARGET("avx2")
inline std::uint32_t byte_mask_avx2(__m256i v) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
}

VECTOR_TARGET("avx2")
inline BlockMasks block_masks_avx2(const unsigned char* p) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i by_low =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(CLASSES_BY_LOW_NIBBLE)));
    const __m256i by_high =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(CLASSES_BY_HIGH_NIBBLE)));
    const __m256i classes =
        _mm256_and_si256(_mm256_shuffle_epi8(by_low, _mm256_and_si256(bytes, nibble)),
                         _mm256_shuffle_epi8(by_high, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble)));
    return {byte_mask_avx2(classes), byte_mask_avx2(_mm256_add_epi8(classes, classes)),
            byte_mask_avx2(_mm256_cmpeq_epi8(classes, _mm256_setzero_si256()))};
}
