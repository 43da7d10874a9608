// The AVX2 number reader's loop over the stream's buffered bytes.
#include "input/number_reader_avx2.hpp"

#include <cstdint>

#include <immintrin.h>

#include "input/number_blocks_avx2.hpp"
#include "input/number_chunks.hpp"
#include "platform/vector_target.hpp"

namespace {

// Supplies the AVX2 operations with which the shared loop read_chunks is instantiated. For each
// chunk the loop classifies blocks of 32 bytes, has write_edges turn their edge masks into offsets
// by way of this table, then hands convert eight offsets at a time for four clamped values.
// Nothing is kept between calls: the edges and the output room belong to the loop.
alignas(64) constexpr BitPositions<unsigned char> BIT_POSITIONS = bit_positions<unsigned char>();

VECTOR_TARGET("avx2")
__m256i two_loads(const unsigned char* low, const unsigned char* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// The four groups of four digit places of the number in each lane of `raw`,
// as dwords; `count` is its digit count in every byte of the lane.
VECTOR_TARGET("avx2")
__m256i digit_groups(__m256i raw, __m256i count) {
    // With a count of 3, bytes 13 to 15 take source bytes 1 to 3, byte 12 takes the sign's place,
    // and the lower ones get a negative index.
    const __m256i order = _mm256_add_epi8(
        count, _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(DIGIT_PLACES))));
    // The subtraction must saturate: shuffled-in zeros and the byte before the digits lie below
    // '0' and would otherwise wrap to large values.
    const __m256i values = _mm256_subs_epu8(_mm256_shuffle_epi8(raw, order), _mm256_set1_epi8('0'));
    // Digits 1 2 3 4 become 12 and 34, then 12 * 100 + 34 = 1234.
    return _mm256_madd_epi16(_mm256_maddubs_epi16(values, _mm256_set1_epi16(0x010A)), _mm256_set1_epi32(0x00010064));
}

// Numbers 0 and 2 go to the two lanes of one vector, 1 and 3 to another, so
// that each lane packs two numbers in order and keeps their counts.
VECTOR_TARGET("avx2")
int convert_four(const unsigned char* p, const int* edges, std::int32_t* out) {
    // Each 64-bit element holds a start and a stop. Its low dword becomes the digit count, its
    // high dword minus the stop, which never passes the final comparison.
    const __m256i counts =
        _mm256_sub_epi32(_mm256_srli_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(edges)), 32),
                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(edges)));
    const __m256i raw02 = two_loads(p + edges[0] - 1, p + edges[4] - 1);
    const __m256i raw13 = two_loads(p + edges[2] - 1, p + edges[6] - 1);
    const __m256i first_bytes =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(FIRST_BYTES)));
    const __m256i groups = _mm256_packs_epi32(digit_groups(raw02, _mm256_shuffle_epi8(counts, _mm256_setzero_si256())),
                                              digit_groups(raw13, _mm256_shuffle_epi8(counts, _mm256_set1_epi8(8))));
    const __m256i eights = _mm256_madd_epi16(groups, _mm256_set1_epi32(0x00012710));
    // 2147483648 arrives as 21 and 47483648, and the sum lands in the even dword.
    const __m256i sum =
        _mm256_add_epi32(_mm256_mul_epu32(eights, _mm256_set1_epi32(100000000)), _mm256_srli_epi64(eights, 32));
    const __m256i magnitude = _mm256_or_si256(sum, _mm256_cmpgt_epi32(eights, _mm256_set1_epi32(21)));
    const __m256i negative =
        _mm256_cmpeq_epi8(_mm256_shuffle_epi8(_mm256_unpacklo_epi64(raw02, raw13), first_bytes), _mm256_set1_epi8('-'));
    // A negative number's mask is -1, which raises the bound to 0x80000000, the magnitude of the
    // lowest value.
    const __m256i clamped = _mm256_min_epu32(magnitude, _mm256_sub_epi32(_mm256_set1_epi32(0x7FFFFFFF), negative));
    const __m256i value = _mm256_sub_epi32(_mm256_xor_si256(clamped, negative), negative);
    // Only the even dwords hold results; the odd ones are leftovers and go to the half that is not
    // stored.
    const __m256i in_order = _mm256_permutevar8x32_epi32(value, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(in_order));
    return _mm256_movemask_epi8(_mm256_cmpgt_epi32(counts, _mm256_set1_epi32(MOST_DIGITS_AT_ONCE)));
}

struct Avx2Reader {
    VECTOR_TARGET("avx2")
    static BlockMasks block_masks(const unsigned char* p) { return block_masks_avx2(p); }

    // For five numbers, the second call converts one and three empty runs, which become zeros.
    static constexpr int GROUP = 4;

    VECTOR_TARGET("avx2")
    static int convert(const unsigned char* p, const int* edges, std::int32_t* out) {
        return convert_four(p, edges, out);
    }

    // Eight bits at a time from a table of their positions.
    VECTOR_TARGET("avx2,popcnt")
    static int* write_edges(int* slot, std::uint32_t bits, int offset) {
        const __m256i base = _mm256_set1_epi32(offset);
        int* next = slot;
#pragma GCC unroll 4
        for (int byte = 0; byte < 4; ++byte) {
            const unsigned byte_bits = (bits >> (8 * byte)) & 0xFFu;
            const __m256i positions = _mm256_cvtepu8_epi32(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(BIT_POSITIONS.positions[byte_bits])));
            // Bits 0x0108 at offset 32 give 35, then 40, the second store overwriting the first
            // one's surplus slots.
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(next),
                                _mm256_add_epi32(positions, _mm256_add_epi32(base, _mm256_set1_epi32(8 * byte))));
            next += __builtin_popcount(byte_bits);
        }
        return next;
    }
};

}  // namespace

VECTOR_TARGET_FLATTENED("avx2,bmi,bmi2,popcnt")
const unsigned char* read_chunks_avx2(const unsigned char* p, const unsigned char* end, Elements& out) {
    return read_chunks<Avx2Reader>(p, end, out);
}
