// The SSSE3 number reader's loop over the stream's buffered bytes.
#include "input/number_reader_ssse3.hpp"

#include <cstdint>

#include <immintrin.h>

#include "input/number_chunks.hpp"
#include "platform/vector_target.hpp"

namespace {

// Positions as dwords, which need no widening (SSE4.1) before they are
// stored, counted from the table: the processors with SSSE3 alone count bits
// slowly, if at all.
alignas(64) constexpr BitPositions<std::int32_t> BIT_POSITIONS = bit_positions<std::int32_t>();

// The digit counts of two runs, in dwords 0 and 2, from their edges in dwords 0 to 3.
VECTOR_TARGET("ssse3")
__m128i digit_counts(__m128i edges) {
    return _mm_sub_epi32(_mm_srli_epi64(edges, 32), edges);
}

// The four groups of four digit places of the number in `raw`, as dwords;
// `count` is its digit count in every byte.
VECTOR_TARGET("ssse3")
__m128i digit_groups(__m128i raw, __m128i count) {
    const __m128i order = _mm_add_epi8(count, _mm_load_si128(reinterpret_cast<const __m128i*>(DIGIT_PLACES)));
    const __m128i values = _mm_subs_epu8(_mm_shuffle_epi8(raw, order), _mm_set1_epi8('0'));
    return _mm_madd_epi16(_mm_maddubs_epi16(values, _mm_set1_epi16(0x010A)), _mm_set1_epi32(0x00010064));
}

VECTOR_TARGET("ssse3")
int convert_two(const unsigned char* p, const int* edges, std::int32_t* out) {
    const __m128i counts = digit_counts(_mm_loadu_si128(reinterpret_cast<const __m128i*>(edges)));
    const __m128i raw0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + edges[0] - 1));
    const __m128i raw1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + edges[2] - 1));
    const __m128i first_bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(FIRST_BYTES));
    const __m128i groups = _mm_packs_epi32(digit_groups(raw0, _mm_shuffle_epi8(counts, _mm_setzero_si128())),
                                           digit_groups(raw1, _mm_shuffle_epi8(counts, _mm_set1_epi8(8))));
    const __m128i eights = _mm_madd_epi16(groups, _mm_set1_epi32(0x00012710));
    const __m128i sum = _mm_add_epi32(_mm_mul_epu32(eights, _mm_set1_epi32(100000000)), _mm_srli_epi64(eights, 32));
    const __m128i magnitude = _mm_or_si128(sum, _mm_cmpgt_epi32(eights, _mm_set1_epi32(21)));
    const __m128i negative =
        _mm_cmpeq_epi8(_mm_shuffle_epi8(_mm_unpacklo_epi64(raw0, raw1), first_bytes), _mm_set1_epi8('-'));
    // Clamped to 2^31 - 1, or 2^31 for a negative number, compared without sign.
    const __m128i limit = _mm_sub_epi32(_mm_set1_epi32(0x7FFFFFFF), negative);
    const __m128i sign_bit = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m128i over = _mm_cmpgt_epi32(_mm_xor_si128(magnitude, sign_bit), _mm_xor_si128(limit, sign_bit));
    const __m128i clamped = _mm_or_si128(_mm_and_si128(over, limit), _mm_andnot_si128(over, magnitude));
    const __m128i value = _mm_sub_epi32(_mm_xor_si128(clamped, negative), negative);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi32(value, _MM_SHUFFLE(3, 1, 2, 0)));
    return _mm_movemask_epi8(_mm_cmpgt_epi32(counts, _mm_set1_epi32(MOST_DIGITS_AT_ONCE)));
}

// The classes of 16 bytes, one class byte each.
VECTOR_TARGET("ssse3")
__m128i byte_classes(__m128i bytes) {
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i by_low = _mm_load_si128(reinterpret_cast<const __m128i*>(CLASSES_BY_LOW_NIBBLE));
    const __m128i by_high = _mm_load_si128(reinterpret_cast<const __m128i*>(CLASSES_BY_HIGH_NIBBLE));
    return _mm_and_si128(_mm_shuffle_epi8(by_low, _mm_and_si128(bytes, nibble)),
                         _mm_shuffle_epi8(by_high, _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble)));
}

// The top bits of the bytes of `v`.
VECTOR_TARGET("ssse3")
std::uint32_t mask(__m128i v) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(v));
}

struct Ssse3Reader {
    // The masks of 16 bytes; the bits above them are clear.
    VECTOR_TARGET("ssse3")
    static BlockMasks half_block_masks(const unsigned char* p) {
        const __m128i classes = byte_classes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        return {mask(classes), mask(_mm_add_epi8(classes, classes)),
                mask(_mm_cmpeq_epi8(classes, _mm_setzero_si128()))};
    }

    VECTOR_TARGET("ssse3")
    static BlockMasks block_masks(const unsigned char* p) {
        const BlockMasks low = half_block_masks(p);
        const BlockMasks high = half_block_masks(p + 16);
        return {low.digits | high.digits << 16, low.signs | high.signs << 16, low.others | high.others << 16};
    }

    static constexpr int GROUP = 2;

    VECTOR_TARGET("ssse3")
    static int convert(const unsigned char* p, const int* edges, std::int32_t* out) {
        return convert_two(p, edges, out);
    }

    // Eight bits at a time from a table of their positions and their count.
    VECTOR_TARGET("ssse3")
    static int* write_edges(int* slot, std::uint32_t bits, int offset) {
        const __m128i base = _mm_set1_epi32(offset);
        int* next = slot;
#pragma GCC unroll 4
        for (int byte = 0; byte < 4; ++byte) {
            const unsigned byte_bits = (bits >> (8 * byte)) & 0xFFu;
            const __m128i at = _mm_add_epi32(base, _mm_set1_epi32(8 * byte));
            const __m128i* const positions = reinterpret_cast<const __m128i*>(BIT_POSITIONS.positions[byte_bits]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(next), _mm_add_epi32(_mm_load_si128(positions), at));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(next + 4), _mm_add_epi32(_mm_load_si128(positions + 1), at));
            next += BIT_POSITIONS.counts[byte_bits];
        }
        return next;
    }
};

}  // namespace

// Everything the reader inlines is compiled for its instruction set.
VECTOR_TARGET_FLATTENED("ssse3")
const unsigned char* read_chunks_ssse3(const unsigned char* p, const unsigned char* end, Elements& out) {
    return read_chunks<Ssse3Reader>(p, end, out);
}
