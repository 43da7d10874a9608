// The vector readers' work on the buffered bytes, written once over the block
// operations of an instruction set. They take chunks, each starting where a
// conversion starts and at a byte that is not a digit. A first pass
// classifies the chunk in blocks of 32 bytes and notes where each run of
// digits starts and stops; it ends at the first byte that needs a closer
// look: one that is neither digit, white space nor sign, or a sign without a
// digit after it. A second pass converts the runs, several at once. What they
// leave (such bytes, runs longer than a chunk, the last bytes of the buffer)
// goes to the scalar reader, so they only ever see the simple case.
//
// An instruction set's reader `Isa` gives:
//   Isa::block_masks(p)              the BlockMasks of the 32 bytes at p
//   Isa::write_edges(slot, bits, o)  o plus the position of each bit of `bits`
//                                    from `slot` on, touching up to
//                                    MOST_EDGES_WRITTEN slots past the last
//                                    whatever their count; the slot after them
//   Isa::GROUP, Isa::convert(p, edges, out)
//                                    the values of GROUP numbers whose runs start
//                                    and stop at edges[0..2 * GROUP) (offsets from
//                                    p) into out[0..GROUP); not zero when some run
//                                    held more than MOST_DIGITS_AT_ONCE digits
// The conversions load each number from the byte before its digits, the
// sign's place, which holds a sign or white space: below '0', it turns to zero
// with the bytes that are not its digits. The digits are right-aligned and
// combined pairwise (two digits, four, eight), and each number's sixteen places
// come out as two dwords: the first eight places, which hold at most two
// digits, and the last eight. Above 21 in the first the magnitude is past
// 2^31, below it the sum cannot overflow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "input/number_text.hpp"
#include "matrix/matrix.hpp"

constexpr int BLOCK = 32;
constexpr int CHUNK = 16 * BLOCK;
// A block and the 16 bytes loaded at a number starting in it.
constexpr std::ptrdiff_t BLOCK_WINDOW = BLOCK + 16;
// Every digit of a chunk may start or stop a run; edges are written in stores
// of a fixed size whatever their count, and a group of numbers is converted
// past the last one.
constexpr int MOST_EDGES_WRITTEN = 16;
constexpr int LARGEST_GROUP = 8;
constexpr int TAPE_SIZE = CHUNK + MOST_EDGES_WRITTEN + 2 * LARGEST_GROUP;
// A number is a digit and the byte after it.
constexpr std::ptrdiff_t MOST_NUMBERS_PER_CHUNK = CHUNK / 2 + LARGEST_GROUP;

// The vector conversion takes up to ten digits; leading zeros may make a
// number of any length, whose digits go to digit_run_magnitude.
constexpr int MOST_DIGITS_AT_ONCE = 10;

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

// Laid out by hand: clang-format would give each entry a line of its own.
// clang-format off
alignas(16) constexpr unsigned char CLASSES_BY_LOW_NIBBLE[16] = {
    DIGIT | SPACE, DIGIT, DIGIT, DIGIT, DIGIT, DIGIT, DIGIT, DIGIT, DIGIT, DIGIT | CONTROL_SPACE, CONTROL_SPACE,
    CONTROL_SPACE | SIGN, CONTROL_SPACE, CONTROL_SPACE | SIGN, 0, 0};
// clang-format on
alignas(16) constexpr unsigned char CLASSES_BY_HIGH_NIBBLE[16] = {CONTROL_SPACE, 0, SPACE | SIGN, DIGIT};

// Added to a run's digit count in every byte, the shuffle that takes the
// digits after the sign's place (byte 0) to the end of a vector: byte i takes
// byte i - 15 + count, and a negative index gives a zero.
alignas(16) constexpr signed char DIGIT_PLACES[16] = {-15, -14, -13, -12, -11, -10, -9, -8,
                                                      -7,  -6,  -5,  -4,  -3,  -2,  -1, 0};
// Byte 0 of each half of a vector, spread over that half.
alignas(16) constexpr unsigned char FIRST_BYTES[16] = {0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8};

// For each byte value, the positions of its bits, lowest first, as
// `Position`s, and their count: a byte of a block's edge mask at a time,
// write_edges stores its positions whatever their count and moves on by it.
template <typename Position>
struct BitPositions {
    alignas(16) Position positions[256][8];
    unsigned char counts[256];
};

template <typename Position>
constexpr BitPositions<Position> bit_positions() {
    BitPositions<Position> table{};
    for (int value = 0; value < 256; ++value) {
        int count = 0;
        for (int bit = 0; bit < 8; ++bit) {
            if ((value >> bit & 1) != 0) {
                table.positions[value][count++] = static_cast<Position>(bit);
            }
        }
        table.counts[value] = static_cast<unsigned char>(count);
    }
    return table;
}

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
// `end`, appending them to `out` while its spare room holds a chunk's numbers,
// and returns where the next conversion starts (a ChunkReader,
// number_reader_scalar.hpp). A group is converted past its last number, into
// the spare room, which is why a chunk needs more room than it has numbers.
template <typename Isa>
const unsigned char* read_chunks(const unsigned char* p, const unsigned char* end, Elements& out) {
    // What a group writes past the numbers kept stays within the reach that
    // commit() takes as written.
    static_assert(Isa::GROUP <= LARGEST_GROUP && LARGEST_GROUP <= ELEMENTS_LEAST_CAPACITY);
    const std::span<std::int32_t> spare = out.spare();
    std::int32_t* const first = spare.data();
    std::int32_t* next = first;
    std::int32_t* const room_end = first + spare.size();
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
    out.commit(static_cast<std::size_t>(next - first));
    return p;
}
