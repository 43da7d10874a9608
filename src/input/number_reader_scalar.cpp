// The scalar number reader, and the edge cases every reader hands to it.
#include "input/number_reader_scalar.hpp"

#include <cstdint>
#include <cstring>

#include "input/number_text.hpp"
#include "platform/stream_buffer.hpp"

namespace {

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
    if (c != EOF) {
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

}  // namespace

std::size_t read_numbers_scalar(ChunkReader chunks, std::FILE* in, Elements& out) {
    const std::size_t before = out.size();
    for (;;) {
        const ByteRun run = buffered_bytes(in);
        const unsigned char* p = run.begin;
        // Whole numbers inside the buffered bytes, without a call per character.
        for (;;) {
            if (chunks != nullptr) {
                p = chunks(p, run.end, out);
            }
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
