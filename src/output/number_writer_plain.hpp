// What every number writer does, and the plain one: decimal text digit pair by
// digit pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Most text one element adds with its separator: " -2147483648".
constexpr std::size_t NUMBER_TEXT = 12;

// Most bytes the writing of one element may touch from where its separator
// goes: the vector writers store whole registers, past the end of the text,
// and what follows overwrites the excess.
constexpr std::size_t NUMBER_STORE = 16;

// A number writer writes " " and the decimal text of each of the `count`
// elements at `out` and returns the end of the text. It may touch
// NUMBER_STORE bytes from the start of the last element's text.
using NumberWriter = char* (*)(char* out, const std::int32_t* elements, std::size_t count);

// "00" "01" ... "99": two digits per division by 100 halves the divisions.
constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// "0000" "0001" ... "9999": the last eight digits of a long number in two
// look-ups. By pairs they take two more divisions by 100 and the products of
// their remainders, and the multiplier, not the stores, bounds the loop.
struct DigitQuads {
    char text[4 * 10000];
};

constexpr DigitQuads digit_quads() {
    DigitQuads quads{};
    for (int value = 0; value < 10000; ++value) {
        for (int place = 0, rest = value; place < 4; ++place, rest /= 10) {
            quads.text[4 * value + 3 - place] = static_cast<char>('0' + rest % 10);
        }
    }
    return quads;
}

// Defined once (number_writer_plain.cpp) rather than inline in every file
// that writes: the mingw linker warns about an inline table's section when
// the files are optimised together.
extern const DigitQuads DIGIT_QUADS;

inline void put_pair(char* out, std::uint32_t below_hundred) {
    std::memcpy(out, DIGIT_PAIRS + 2 * below_hundred, 2);
}

inline unsigned decimal_length(std::uint32_t value) {
    static constexpr std::uint32_t POWER_OF_TEN[] = {1,      10,      100,      1000,      10000,
                                                     100000, 1000000, 10000000, 100000000, 1000000000};
    // 1233 / 4096 is just above log10(2), so the guess is the length or one less.
    const unsigned bits = 32 - static_cast<unsigned>(__builtin_clz(value | 1));
    const unsigned guess = (bits * 1233) >> 12;
    return guess + ((value | 1) >= POWER_OF_TEN[guess] ? 1 : 0);
}

// Writes `magnitude`, below 10^8, in decimal at `out` and returns the end.
inline char* format_below_hundred_million(char* out, std::uint32_t magnitude) {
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
// returns the end of the number (at most 11 characters on).
// Inlined into the printing loops: on 32-bit x86 a call per number, with its
// arguments on the stack and the registers it saves, is a large part of the
// work of formatting it.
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
    // pairs whose divisions do not wait for each other. A single leading digit
    // is the second of its pair "0d"; the byte copied after it is overwritten
    // by the pairs, so nine and ten digits take the same path.
    const std::uint32_t head = magnitude / 100000000;
    const std::uint32_t last_eight = magnitude - head * 100000000;
    const unsigned single = head < 10 ? 1 : 0;
    std::memcpy(out, DIGIT_PAIRS + 2 * head + single, 2);
    out += 2 - single;
    const std::uint32_t upper = last_eight / 10000;
    const std::uint32_t lower = last_eight - upper * 10000;
    std::memcpy(out, DIGIT_QUADS.text + 4 * upper, 4);
    std::memcpy(out + 4, DIGIT_QUADS.text + 4 * lower, 4);
    return out + 8;
}

// The plain number writer.
char* write_numbers_plain(char* out, const std::int32_t* elements, std::size_t count);
