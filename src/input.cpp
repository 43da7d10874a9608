#include "input.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Numbers are read straight out of the stream's buffer when the platform's FILE
// shows it: `buffered_bytes` gives the part that has been filled but not read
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

#elif defined(_WIN32) && !defined(_UCRT)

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

std::size_t read_numbers(std::FILE* in, Elements& out) {
    const std::size_t before = out.size();
    for (;;) {
        const ByteRun run = buffered_bytes(in);
        const unsigned char* p = run.begin;
        // Whole numbers inside the buffered bytes, without a call per character.
        for (;;) {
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
