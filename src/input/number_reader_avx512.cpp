// The AVX-512 number reader's loop over the stream's buffered bytes.
#include "platform/avx512_intrinsics.hpp"

#include "input/number_reader_avx512.hpp"

#include <cstdint>

#include "input/number_blocks_avx2.hpp"
#include "input/number_chunks.hpp"
#include "platform/vector_target.hpp"

namespace {

VECTOR_TARGET(AVX512_TARGET)
__m512i broadcast(const void* sixteen_bytes) {
    return _mm512_broadcast_i32x4(_mm_load_si128(static_cast<const __m128i*>(sixteen_bytes)));
}

// The 16 bytes at each of four places, one place to a lane.
VECTOR_TARGET(AVX512_TARGET)
__m512i four_loads(const unsigned char* a, const unsigned char* b, const unsigned char* c, const unsigned char* d) {
    const __m512i low = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)));
    const __m512i two = _mm512_inserti32x4(low, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
    const __m512i three = _mm512_inserti32x4(two, _mm_loadu_si128(reinterpret_cast<const __m128i*>(c)), 2);
    return _mm512_inserti32x4(three, _mm_loadu_si128(reinterpret_cast<const __m128i*>(d)), 3);
}

// The four groups of four digit places of the number in each lane of `raw`,
// as dwords; `count` is its digit count in every byte of the lane.
VECTOR_TARGET(AVX512_TARGET)
__m512i digit_groups(__m512i raw, __m512i count) {
    const __m512i order = _mm512_add_epi8(count, broadcast(DIGIT_PLACES));
    const __m512i values = _mm512_subs_epu8(_mm512_shuffle_epi8(raw, order), _mm512_set1_epi8('0'));
    return _mm512_madd_epi16(_mm512_maddubs_epi16(values, _mm512_set1_epi16(0x010A)), _mm512_set1_epi32(0x00010064));
}

// Numbers 0, 2, 4 and 6 go to the four lanes of one vector, the odd ones to
// another, so that each lane packs two numbers in order and keeps their counts.
VECTOR_TARGET(AVX512_TARGET)
int convert_eight(const unsigned char* p, const int* edges, std::int32_t* out) {
    const __m512i ends = _mm512_loadu_si512(edges);
    const __m512i counts = _mm512_sub_epi32(_mm512_srli_epi64(ends, 32), ends);
    const __m512i even = four_loads(p + edges[0] - 1, p + edges[4] - 1, p + edges[8] - 1, p + edges[12] - 1);
    const __m512i odd = four_loads(p + edges[2] - 1, p + edges[6] - 1, p + edges[10] - 1, p + edges[14] - 1);
    const __m512i groups = _mm512_packs_epi32(digit_groups(even, _mm512_shuffle_epi8(counts, _mm512_setzero_si512())),
                                              digit_groups(odd, _mm512_shuffle_epi8(counts, _mm512_set1_epi8(8))));
    const __m512i eights = _mm512_madd_epi16(groups, _mm512_set1_epi32(0x00012710));
    const __m512i sum =
        _mm512_add_epi32(_mm512_mul_epu32(eights, _mm512_set1_epi32(100000000)), _mm512_srli_epi64(eights, 32));
    const __m512i magnitude =
        _mm512_mask_mov_epi32(sum, _mm512_cmpgt_epi32_mask(eights, _mm512_set1_epi32(21)), _mm512_set1_epi32(-1));
    const __m512i negative = _mm512_movm_epi8(_mm512_cmpeq_epi8_mask(
        _mm512_shuffle_epi8(_mm512_unpacklo_epi64(even, odd), broadcast(FIRST_BYTES)), _mm512_set1_epi8('-')));
    const __m512i clamped = _mm512_min_epu32(magnitude, _mm512_sub_epi32(_mm512_set1_epi32(0x7FFFFFFF), negative));
    const __m512i value = _mm512_sub_epi32(_mm512_xor_si512(clamped, negative), negative);
    const __m512i in_order =
        _mm512_permutexvar_epi32(_mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15), value);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_castsi512_si256(in_order));
    return _mm512_cmpgt_epi32_mask(counts, _mm512_set1_epi32(MOST_DIGITS_AT_ONCE));
}

struct Avx512Reader {
    VECTOR_TARGET(AVX512_TARGET)
    static BlockMasks block_masks(const unsigned char* p) { return block_masks_avx2(p); }

    static constexpr int GROUP = 8;

    VECTOR_TARGET(AVX512_TARGET)
    static int convert(const unsigned char* p, const int* edges, std::int32_t* out) {
        return convert_eight(p, edges, out);
    }

    // Sixteen bits at a time, their positions compressed out of all sixteen.
    VECTOR_TARGET(AVX512_TARGET)
    static int* write_edges(int* slot, std::uint32_t bits, int offset) {
        const __m512i positions = _mm512_add_epi32(
            _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), _mm512_set1_epi32(offset));
        const auto low = static_cast<__mmask16>(bits);
        const auto high = static_cast<__mmask16>(bits >> 16);
        _mm512_storeu_si512(slot, _mm512_maskz_compress_epi32(low, positions));
        slot += __builtin_popcount(bits & 0xFFFFu);
        _mm512_storeu_si512(slot,
                            _mm512_maskz_compress_epi32(high, _mm512_add_epi32(positions, _mm512_set1_epi32(16))));
        return slot + __builtin_popcount(bits >> 16);
    }
};

}  // namespace

VECTOR_TARGET_FLATTENED(AVX512_TARGET)
const unsigned char* read_chunks_avx512(const unsigned char* p, const unsigned char* end, Elements& out) {
    return read_chunks<Avx512Reader>(p, end, out);
}
