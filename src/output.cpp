#include "output.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// "00" "01" ... "99": two digits per division by 100 halves the divisions.
constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void put_pair(char* out, std::uint32_t below_hundred) {
    std::memcpy(out, DIGIT_PAIRS + 2 * below_hundred, 2);
}

// Room format_decimal may write at `out`: "-2147483648".
constexpr std::size_t FORMAT_ROOM = 11;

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
// returns the end of the number (at most FORMAT_ROOM characters on).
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
    // pairs whose divisions do not wait for each other.
    const std::uint32_t head = magnitude / 100000000;
    const std::uint32_t last_eight = magnitude - head * 100000000;
    if (head >= 10) {
        put_pair(out, head);
        out += 2;
    } else {
        *out++ = static_cast<char>('0' + head);
    }
    const std::uint32_t upper = last_eight / 10000;
    const std::uint32_t lower = last_eight - upper * 10000;
    put_pair(out, upper / 100);
    put_pair(out + 2, upper % 100);
    put_pair(out + 4, lower / 100);
    put_pair(out + 6, lower % 100);
    return out + 8;
}

// Output text is assembled in a block of this size and handed to the stream whole.
constexpr std::size_t OUTPUT_BLOCK = 1 << 16;

}  // namespace

void print_matrix(std::FILE* out, const Matrix& m) {
    static char text[OUTPUT_BLOCK];
    char* p = text;
    // Past the limit there may not be room for a separator, a number and "]\n".
    char* const limit = text + OUTPUT_BLOCK - 4 - FORMAT_ROOM;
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
            const std::size_t fits = static_cast<std::size_t>(limit - p) / (1 + FORMAT_ROOM) + 1;
            const std::size_t run = fits < left_in_row ? fits : left_in_row;
            left_in_row -= run;
            for (const std::int32_t* const run_end = element + run; element != run_end; ++element) {
                *p++ = ' ';
                p = format_decimal(p, *element);
            }
        }
    }
    *p++ = ']';
    *p++ = '\n';
    std::fwrite(text, 1, static_cast<std::size_t>(p - text), out);
}
