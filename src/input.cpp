#include "input.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <immintrin.h>

#include "vector_target.hpp"

namespace {

// Numbers are read straight out of the stream's buffer when the platform's FILE
// shows it: `buffered_bytes` gives the bytes that have been filled but not read
// yet, and `consume_bytes` marks a prefix of it as read. The buffer is filled by
// the C runtime alone (through getc), so every read still goes through the
// runtime's stream, its text-mode translation included, and no read waits for
// more input than one character. Where FILE is opaque the run is always empty
// and every character goes through getc.
struct ByteRun {
    const unsigned char* begin;
    const unsigned char* end;
};

#if defined(__GLIBC__)

constexpr bool READS_STREAM_BUFFER = true;

ByteRun buffered_bytes(std::FILE* in) {
    return {reinterpret_cast<const unsigned char*>(in->_IO_read_ptr),
            reinterpret_cast<const unsigned char*>(in->_IO_read_end)};
}

void consume_bytes(std::FILE* in, std::size_t count) {
    in->_IO_read_ptr += count;
}

int next_char(std::FILE* in) {
    return getc_unlocked(in);
}

#elif defined(__MINGW32__) && !defined(_UCRT)

// mingw-w64 on msvcrt.dll, whose FILE shows its buffer; the UCRT's FILE is opaque.
constexpr bool READS_STREAM_BUFFER = true;

ByteRun buffered_bytes(std::FILE* in) {
    const auto* begin = reinterpret_cast<const unsigned char*>(in->_ptr);
    return {begin, begin + (in->_cnt > 0 ? in->_cnt : 0)};
}

void consume_bytes(std::FILE* in, std::size_t count) {
    in->_ptr += count;
    in->_cnt -= static_cast<int>(count);
}

int next_char(std::FILE* in) {
    return _getc_nolock(in);
}

#else

constexpr bool READS_STREAM_BUFFER = false;

ByteRun buffered_bytes(std::FILE*) {
    return {nullptr, nullptr};
}

void consume_bytes(std::FILE*, std::size_t) {}

int next_char(std::FILE* in) {
    return std::getc(in);
}

#endif

// Space, \t, \n, \v, \f and \r: the white space the "%d" conversion skips.
bool is_number_space(int c) {
    return c == ' ' || static_cast<unsigned>(c - '\t') <= static_cast<unsigned>('\r' - '\t');
}

bool is_digit(int c) {
    return static_cast<unsigned>(c - '0') <= 9u;
}

// Every magnitude above 2^31 clamps the same way, so digits stop counting once
// the magnitude passes it and no run of digits can overflow.
constexpr std::uint32_t SATURATED = 0x80000001u;

std::uint32_t append_digit(std::uint32_t magnitude, int c) {
    if (magnitude > 214748364u) {
        return SATURATED;
    }
    const std::uint32_t next = magnitude * 10u + static_cast<std::uint32_t>(c - '0');
    return next > 0x80000000u ? SATURATED : next;
}

// Written without branches: signs in a matrix are too mixed to predict.
std::int32_t clamped_value(bool negative, std::uint32_t magnitude) {
    const std::uint32_t sign = negative ? 1u : 0u;
    const std::uint32_t limit = 0x7fffffffu + sign;
    const std::uint32_t clamped = magnitude < limit ? magnitude : limit;
    return static_cast<std::int32_t>((clamped ^ (0u - sign)) + sign);
}

// Bytes that must be buffered after the white space for read_up_to_eight_digits
// to look at: a sign and two words of digits.
constexpr std::ptrdiff_t NUMBER_WINDOW = 1 + 2 * 4;

std::uint32_t load_word(const unsigned char* p) {
    std::uint32_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// How many of the four bytes of `word`, in memory order, are digits before the
// first one that is not. A byte is a digit when its high nibble is 3 and stays 3
// after adding 6; a carry out of a non-digit byte only spoils the bytes after it.
unsigned leading_digit_count(std::uint32_t word) {
    const std::uint32_t not_digit =
        ((word & 0xF0F0F0F0u) ^ 0x30303030u) | (((word + 0x06060606u) & 0xF0F0F0F0u) ^ 0x30303030u);
    return not_digit == 0 ? 4 : static_cast<unsigned>(__builtin_ctz(not_digit)) / 8;
}

// The value of the first `count` (1 to 4) digits of `word`: they are shifted to
// the top so that the bytes below act as leading zeros, then combined pairwise.
std::uint32_t digits_value(std::uint32_t word, unsigned count) {
    std::uint32_t t = (word - 0x30303030u) << (8 * (4 - count));
    t = (t * 10u + (t >> 8)) & 0x00FF00FFu;
    return (t & 0xFFu) * 100u + (t >> 16);
}

// Reads the first digits at `p`, up to eight of them (too few to pass 2^31),
// four at a time, and advances `p` past them. Needs NUMBER_WINDOW - 1 bytes at `p`.
std::uint32_t read_up_to_eight_digits(const unsigned char*& p) {
    static constexpr std::uint32_t POWER_OF_TEN[] = {1, 10, 100, 1000, 10000};
    const std::uint32_t first = load_word(p);
    const unsigned first_count = leading_digit_count(first);
    if (first_count == 0) {
        return 0;
    }
    std::uint32_t value = digits_value(first, first_count);
    p += first_count;
    if (first_count < 4) {
        return value;
    }
    const std::uint32_t second = load_word(p);
    const unsigned second_count = leading_digit_count(second);
    if (second_count == 0) {
        return value;
    }
    p += second_count;
    return value * POWER_OF_TEN[second_count] + digits_value(second, second_count);
}

// Leaves `c`, the character that stopped a conversion, to be read next.
void unread_char(std::FILE* in, int c) {
    if (c != INPUT_END) {
        std::ungetc(c, in);
    }
}

// The number one character at a time, for a number that runs past the buffered bytes.
bool read_number_by_char(std::FILE* in, std::int32_t& value) {
    int c = next_char(in);
    while (is_number_space(c)) {
        c = next_char(in);
    }
    const bool negative = c == '-';
    if (c == '-' || c == '+') {
        c = next_char(in);
    }
    if (!is_digit(c)) {
        unread_char(in, c);
        return false;
    }
    std::uint32_t magnitude = 0;
    while (is_digit(c)) {
        magnitude = append_digit(magnitude, c);
        c = next_char(in);
    }
    unread_char(in, c);
    value = clamped_value(negative, magnitude);
    return true;
}

// The vector readers work on chunks of the buffered bytes, each starting where
// a conversion starts and at a byte that is not a digit. A first pass
// classifies the chunk in blocks of 32 bytes and notes where each run of digits
// starts and stops; it ends at the first byte that needs a closer look: one that
// is neither digit, white space nor sign, or a sign without a digit after it.
// A second pass converts the runs, several at once. What they leave (such
// bytes, runs longer than a chunk, the last bytes of the buffer) goes to the
// scalar reader, so they only ever see the simple case.

constexpr int BLOCK = 32;
constexpr int CHUNK = 16 * BLOCK;
// A block and the 16 bytes loaded at a number starting in it.
constexpr std::ptrdiff_t BLOCK_WINDOW = BLOCK + 16;
// Every digit of a chunk may start or stop a run; edges are written eight to a
// block whatever their count, and a group of numbers is converted past the
// last one.
constexpr int EDGES_WRITTEN = 8;
constexpr int LARGEST_GROUP = 4;
constexpr int TAPE_SIZE = CHUNK + EDGES_WRITTEN + 2 * LARGEST_GROUP;
// A number is a digit and the byte after it.
constexpr std::ptrdiff_t MOST_NUMBERS_PER_CHUNK = CHUNK / 2 + LARGEST_GROUP;

// Bit i of each mask stands for byte i of a block.
struct BlockMasks {
    std::uint32_t digits;
    std::uint32_t signs;
    std::uint32_t others;  // neither digit, white space nor sign
};

// Every byte is classified by two table look-ups, one for each nibble, whose
// classes are and-ed: a class bit survives only where both nibbles allow it.
// White space has two bits, for its two high nibbles (\t..\r and space).
constexpr unsigned char DIGIT = 0x80;
constexpr unsigned char SIGN = 0x40;
constexpr unsigned char CONTROL_SPACE = 0x02;
constexpr unsigned char SPACE = 0x01;

alignas(16) constexpr unsigned char CLASSES_BY_LOW_NIBBLE[16] = {
    DIGIT | SPACE, DIGIT, DIGIT, DIGIT, DIGIT, DIGIT, DIGIT, DIGIT, DIGIT, DIGIT | CONTROL_SPACE, CONTROL_SPACE,
    CONTROL_SPACE | SIGN, CONTROL_SPACE, CONTROL_SPACE | SIGN, 0, 0};
alignas(16) constexpr unsigned char CLASSES_BY_HIGH_NIBBLE[16] = {CONTROL_SPACE, 0, SPACE | SIGN, DIGIT};

// Added to a run's digit count in every byte, the shuffle that takes the
// digits after the sign's place (byte 0) to the end of a vector: byte i takes
// byte i - 15 + count, and a negative index gives a zero.
alignas(16) constexpr signed char DIGIT_PLACES[16] = {-15, -14, -13, -12, -11, -10, -9, -8,
                                                      -7,  -6,  -5,  -4,  -3,  -2,  -1, 0};
// Byte 0 of each half of a vector, spread over that half.
alignas(16) constexpr unsigned char FIRST_BYTES[16] = {0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8};

// For each byte value, the positions of its bits, lowest first.
struct BitPositions {
    unsigned char positions[256][8];
};

constexpr BitPositions bit_positions() {
    BitPositions table{};
    for (int value = 0; value < 256; ++value) {
        int count = 0;
        for (int bit = 0; bit < 8; ++bit) {
            if ((value >> bit & 1) != 0) {
                table.positions[value][count++] = static_cast<unsigned char>(bit);
            }
        }
    }
    return table;
}

alignas(64) constexpr BitPositions BIT_POSITIONS = bit_positions();

// The vector conversion takes up to ten digits; leading zeros may make a
// number of any length, whose digits go to digit_run_magnitude.
constexpr int MOST_DIGITS_AT_ONCE = 10;

// Leading zeros may make a number of any length: past them, more than ten
// digits are past 2^31.
std::uint32_t digit_run_magnitude(const unsigned char* digits, std::ptrdiff_t count) {
    std::uint32_t magnitude = 0;
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        magnitude = append_digit(magnitude, digits[i]);
    }
    return magnitude;
}

// Vector readers convert numbers in groups: the runs of digits of GROUP numbers
// start and stop at edges[0..2 * GROUP) (offsets from `p`), and their values
// go to out[0..GROUP). Each number is loaded from the byte before its digits,
// the sign's place, which holds a sign or white space: below '0', it turns to
// zero with the bytes that are not its digits. The digits are right-aligned and
// combined pairwise (two digits, four, eight), and each number's sixteen places
// come out as two dwords: the first eight places, which hold at most two
// digits, and the last eight. Above 21 in the first the magnitude is past 2^31,
// below it the sum cannot overflow. Each returns a mask that is not zero when
// some run was longer than ten digits; its number is to be read again.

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
    const __m128i groups =
        _mm_packs_epi32(digit_groups(raw0, _mm_shuffle_epi8(counts, _mm_setzero_si128())),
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

VECTOR_TARGET("avx2")
__m256i two_loads(const unsigned char* low, const unsigned char* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

VECTOR_TARGET("avx2")
__m256i digit_groups(__m256i raw, __m256i count) {
    const __m256i order = _mm256_add_epi8(
        count, _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(DIGIT_PLACES))));
    const __m256i values = _mm256_subs_epu8(_mm256_shuffle_epi8(raw, order), _mm256_set1_epi8('0'));
    return _mm256_madd_epi16(_mm256_maddubs_epi16(values, _mm256_set1_epi16(0x010A)), _mm256_set1_epi32(0x00010064));
}

// Numbers 0 and 2 go to the two lanes of one vector, 1 and 3 to another, so
// that each lane packs two numbers in order and keeps their counts.
VECTOR_TARGET("avx2")
int convert_four(const unsigned char* p, const int* edges, std::int32_t* out) {
    const __m256i counts = _mm256_sub_epi32(
        _mm256_srli_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(edges)), 32),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(edges)));
    const __m256i raw02 = two_loads(p + edges[0] - 1, p + edges[4] - 1);
    const __m256i raw13 = two_loads(p + edges[2] - 1, p + edges[6] - 1);
    const __m256i first_bytes =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(FIRST_BYTES)));
    const __m256i groups =
        _mm256_packs_epi32(digit_groups(raw02, _mm256_shuffle_epi8(counts, _mm256_setzero_si256())),
                           digit_groups(raw13, _mm256_shuffle_epi8(counts, _mm256_set1_epi8(8))));
    const __m256i eights = _mm256_madd_epi16(groups, _mm256_set1_epi32(0x00012710));
    const __m256i sum =
        _mm256_add_epi32(_mm256_mul_epu32(eights, _mm256_set1_epi32(100000000)), _mm256_srli_epi64(eights, 32));
    const __m256i magnitude = _mm256_or_si256(sum, _mm256_cmpgt_epi32(eights, _mm256_set1_epi32(21)));
    const __m256i negative =
        _mm256_cmpeq_epi8(_mm256_shuffle_epi8(_mm256_unpacklo_epi64(raw02, raw13), first_bytes), _mm256_set1_epi8('-'));
    const __m256i clamped = _mm256_min_epu32(magnitude, _mm256_sub_epi32(_mm256_set1_epi32(0x7FFFFFFF), negative));
    const __m256i value = _mm256_sub_epi32(_mm256_xor_si256(clamped, negative), negative);
    const __m256i in_order = _mm256_permutevar8x32_epi32(value, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(in_order));
    return _mm256_movemask_epi8(_mm256_cmpgt_epi32(counts, _mm256_set1_epi32(MOST_DIGITS_AT_ONCE)));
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

VECTOR_TARGET("avx2")
std::uint32_t mask(__m256i v) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
}

struct Ssse3Reader {
    // The masks of 16 bytes; the bits above them are clear.
    VECTOR_TARGET("ssse3")
    static BlockMasks half_block_masks(const unsigned char* p) {
        const __m128i classes = byte_classes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        return {mask(classes), mask(_mm_add_epi8(classes, classes)), mask(_mm_cmpeq_epi8(classes, _mm_setzero_si128()))};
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

    // Writes `offset` plus the position of each bit of `bits` from `slot` on,
    // and returns the slot after them: eight are written whatever their number
    // (bit 31 stands in for the missing ones), so that the count decides no branch.
    static int* write_edges(int* slot, std::uint32_t bits, int offset) {
        int* const after = slot + bit_count(bits);
#pragma GCC unroll 8
        for (int i = 0; i < EDGES_WRITTEN; ++i) {
            slot[i] = offset + __builtin_ctz(bits | 0x80000000u);
            bits &= bits - 1;
        }
        for (slot += EDGES_WRITTEN; bits != 0; ++slot) {
            *slot = offset + __builtin_ctz(bits);
            bits &= bits - 1;
        }
        return after;
    }

    static int bit_count(std::uint32_t bits) {
        bits -= (bits >> 1) & 0x55555555u;
        bits = (bits & 0x33333333u) + ((bits >> 2) & 0x33333333u);
        return static_cast<int>((((bits + (bits >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
    }
};

struct Avx2Reader {
    VECTOR_TARGET("avx2")
    static BlockMasks block_masks(const unsigned char* p) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i nibble = _mm256_set1_epi8(0x0F);
        const __m256i by_low =
            _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(CLASSES_BY_LOW_NIBBLE)));
        const __m256i by_high =
            _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(CLASSES_BY_HIGH_NIBBLE)));
        const __m256i classes =
            _mm256_and_si256(_mm256_shuffle_epi8(by_low, _mm256_and_si256(bytes, nibble)),
                             _mm256_shuffle_epi8(by_high, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble)));
        return {mask(classes), mask(_mm256_add_epi8(classes, classes)),
                mask(_mm256_cmpeq_epi8(classes, _mm256_setzero_si256()))};
    }

    static constexpr int GROUP = 4;

    VECTOR_TARGET("avx2")
    static int convert(const unsigned char* p, const int* edges, std::int32_t* out) {
        return convert_four(p, edges, out);
    }

    // Writes `offset` plus the position of each bit of `bits` from `slot` on,
    // eight bits at a time from a table of their positions, and returns the
    // slot after them.
    VECTOR_TARGET("avx2,popcnt")
    static int* write_edges(int* slot, std::uint32_t bits, int offset) {
        const __m256i base = _mm256_set1_epi32(offset);
        int* next = slot;
#pragma GCC unroll 4
        for (int byte = 0; byte < 4; ++byte) {
            const unsigned byte_bits = (bits >> (8 * byte)) & 0xFFu;
            const __m256i positions = _mm256_cvtepu8_epi32(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(BIT_POSITIONS.positions[byte_bits])));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(next),
                                _mm256_add_epi32(positions, _mm256_add_epi32(base, _mm256_set1_epi32(8 * byte))));
            next += __builtin_popcount(byte_bits);
        }
        return next;
    }
};

// Where the runs of digits of a chunk start and stop (the byte after the last
// digit), as offsets from the chunk's start: starts and stops alternate.
struct Edges {
    int offsets[TAPE_SIZE];
    int count;
};

// Notes the edges of the chunk at `p` up to `length` bytes (whole blocks), up to
// the first byte that needs a closer look; returns whether there was one. The
// blocks are classified first and their edges written after, in two loops
// that each keep what they carry in registers, of which 32-bit x86 has few.
template <typename Isa>
bool find_edges(const unsigned char* p, int length, Edges& edges) {
    std::uint32_t edge_bits[CHUNK / BLOCK];
    std::uint32_t previous_digits = 0;
    std::uint32_t previous_signs = 0;
    const int blocks = length / BLOCK;
    int classified = 0;
    bool unclear_seen = false;
    while (classified < blocks && !unclear_seen) {
        const BlockMasks m = Isa::block_masks(p + classified * BLOCK);
        const std::uint32_t digit_before = m.digits << 1 | previous_digits >> 31;
        const std::uint32_t unclear = m.others | ((m.signs << 1 | previous_signs >> 31) & ~m.digits);
        std::uint32_t bits = m.digits ^ digit_before;
        if (unclear != 0) {
            // A run stopped by that byte is whole; nothing after it counts.
            bits &= (2u << __builtin_ctz(unclear)) - 1u;
            unclear_seen = true;
        }
        edge_bits[classified++] = bits;
        previous_digits = m.digits;
        previous_signs = m.signs;
    }
    int* slot = edges.offsets;
    for (int block = 0; block < classified; ++block) {
        slot = Isa::write_edges(slot, edge_bits[block], block * BLOCK);
    }
    edges.count = static_cast<int>(slot - edges.offsets);
    return unclear_seen;
}

// Reads the numbers of whole chunks from `p`, where a conversion starts, up to
// `end`, appending them to `out` while its storage has room, and returns where
// the next conversion starts.
template <typename Isa>
const unsigned char* read_chunks(const unsigned char* p, const unsigned char* end, Elements& out) {
    std::int32_t* next = out.data() + out.size();
    std::int32_t* const room_end = out.data() + out.capacity();
    Edges edges;
    while (end - p >= BLOCK_WINDOW && room_end - next >= MOST_NUMBERS_PER_CHUNK && !is_digit(*p)) {
        const int blocks = static_cast<int>((end - p - BLOCK_WINDOW) / BLOCK + 1);
        const int length = blocks < CHUNK / BLOCK ? blocks * BLOCK : CHUNK;
        const bool stopped = find_edges<Isa>(p, length, edges);
        const int numbers = edges.count / 2;
        // Runs of no digits at the chunk's first byte fill the last group.
        for (int i = 2 * numbers; i < 2 * numbers + 2 * Isa::GROUP; ++i) {
            edges.offsets[i] = 1;
        }
        int long_runs = 0;
        for (int i = 0; i < numbers; i += Isa::GROUP) {
            long_runs |= Isa::convert(p, edges.offsets + 2 * i, next + i);
        }
        for (int i = 0; long_runs != 0 && i < numbers; ++i) {
            const int start = edges.offsets[2 * i];
            const int count = edges.offsets[2 * i + 1] - start;
            if (count > MOST_DIGITS_AT_ONCE) {
                next[i] = clamped_value(p[start - 1] == '-', digit_run_magnitude(p + start, count));
            }
        }
        next += numbers;
        if (numbers > 0) {
            p += edges.offsets[2 * numbers - 1];
        } else if (edges.count == 0 && !stopped) {
            // Nothing but white space, and perhaps the sign of a number after the chunk.
            p += length - (p[length - 1] == '-' || p[length - 1] == '+');
        } else {
            break;
        }
        if (stopped) {
            break;
        }
    }
    out.resize(static_cast<std::size_t>(next - out.data()));
    return p;
}

// Everything the vector reader inlines is compiled for its instruction set.
VECTOR_TARGET("ssse3")
__attribute__((flatten)) const unsigned char* read_chunks_ssse3(const unsigned char* p, const unsigned char* end,
                                                                 Elements& out) {
    return read_chunks<Ssse3Reader>(p, end, out);
}

VECTOR_TARGET("avx2,bmi,bmi2,popcnt")
__attribute__((flatten)) const unsigned char* read_chunks_avx2(const unsigned char* p, const unsigned char* end,
                                                                Elements& out) {
    return read_chunks<Avx2Reader>(p, end, out);
}

const unsigned char* read_buffered_chunks(NumberReader reader, const unsigned char* p, const unsigned char* end,
                                          Elements& out) {
    switch (reader) {
    case NumberReader::SCALAR:
        return p;
    case NumberReader::SSSE3:
        return read_chunks_ssse3(p, end, out);
    case NumberReader::AVX2:
        return read_chunks_avx2(p, end, out);
    }
    return p;
}

}  // namespace

int read_char(std::FILE* in) {
    return next_char(in);
}

int skip_blanks(std::FILE* in) {
    int c = next_char(in);
    while (c == ' ' || c == '\t') {
        c = next_char(in);
    }
    return c;
}

bool reader_supported(NumberReader reader) {
    switch (reader) {
    case NumberReader::SCALAR:
        return true;
    case NumberReader::SSSE3:
        return processor_has_ssse3();
    case NumberReader::AVX2:
        return processor_has_avx2() && processor_has_bit_operations();
    }
    return false;
}

NumberReader best_reader() {
    static const NumberReader best = reader_supported(NumberReader::AVX2)    ? NumberReader::AVX2
                                     : reader_supported(NumberReader::SSSE3) ? NumberReader::SSSE3
                                                                             : NumberReader::SCALAR;
    return best;
}

const char* reader_name(NumberReader reader) {
    switch (reader) {
    case NumberReader::SCALAR:
        return "scalar";
    case NumberReader::SSSE3:
        return "SSSE3";
    case NumberReader::AVX2:
        return "AVX2";
    }
    return "?";
}

std::size_t read_numbers(std::FILE* in, Elements& out) {
    return read_numbers_with(best_reader(), in, out);
}

std::size_t read_numbers_with(NumberReader reader, std::FILE* in, Elements& out) {
    const std::size_t before = out.size();
    for (;;) {
        const ByteRun run = buffered_bytes(in);
        const unsigned char* p = run.begin;
        // Whole numbers inside the buffered bytes, without a call per character.
        for (;;) {
            p = read_buffered_chunks(reader, p, run.end, out);
            while (p != run.end && is_number_space(*p)) {
                ++p;
            }
            const unsigned char* after_space = p;
            if (run.end - p < NUMBER_WINDOW) {
                // Near the end of the buffer: keep what is certain and read
                // this number one character at a time.
                consume_bytes(in, static_cast<std::size_t>(after_space - run.begin));
                break;
            }
            const bool negative = *p == '-';
            p += (*p == '-') | (*p == '+');
            const unsigned char* digits = p;
            std::uint32_t magnitude = read_up_to_eight_digits(p);
            while (p != run.end && is_digit(*p)) {
                magnitude = append_digit(magnitude, *p);
                ++p;
            }
            if (p == run.end) {
                consume_bytes(in, static_cast<std::size_t>(after_space - run.begin));
                break;
            }
            if (p == digits) {
                // The character that stopped the conversion stays unread; a sign before it is consumed.
                consume_bytes(in, static_cast<std::size_t>(p - run.begin));
                return out.size() - before;
            }
            out.push_back(clamped_value(negative, magnitude));
        }
        std::int32_t value = 0;
        if (!read_number_by_char(in, value)) {
            return out.size() - before;
        }
        out.push_back(value);
    }
}

bool reads_stream_buffer() {
    return READS_STREAM_BUFFER;
}

std::size_t buffered_byte_count(std::FILE* in) {
    const ByteRun run = buffered_bytes(in);
    return static_cast<std::size_t>(run.end - run.begin);
}
