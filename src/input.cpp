#include "input.hpp"

#include <cstdint>
#include <cstdio>

namespace {

bool is_number_space(int c) {
    switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
        return true;
    default:
        return false;
    }
}

bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

void unread_char(std::FILE* in, int c) {
    if (c != INPUT_END) {
        std::ungetc(c, in);
    }
}

}  // namespace

int read_char(std::FILE* in) {
    return std::getc(in);
}

int skip_blanks(std::FILE* in) {
    int c = read_char(in);
    while (c == ' ' || c == '\t') {
        c = read_char(in);
    }
    return c;
}

bool read_number(std::FILE* in, std::int32_t& value) {
    int c = read_char(in);
    while (is_number_space(c)) {
        c = read_char(in);
    }
    const bool negative = c == '-';
    if (c == '-' || c == '+') {
        c = read_char(in);
    }
    if (!is_digit(c)) {
        unread_char(in, c);
        return false;
    }
    // Any magnitude above 2^31 clamps the same way, so the sum saturates there
    // and long runs of digits cannot overflow it.
    constexpr std::uint32_t saturated = 0x80000001u;
    std::uint32_t magnitude = 0;
    while (is_digit(c)) {
        if (magnitude < saturated) {
            const std::uint64_t next = std::uint64_t{magnitude} * 10u + static_cast<std::uint32_t>(c - '0');
            magnitude = next < saturated ? static_cast<std::uint32_t>(next) : saturated;
        }
        c = read_char(in);
    }
    unread_char(in, c);
    if (negative) {
        value = magnitude >= 0x80000000u ? INT32_MIN : -static_cast<std::int32_t>(magnitude);
    } else {
        value = magnitude > 0x7fffffffu ? INT32_MAX : static_cast<std::int32_t>(magnitude);
    }
    return true;
}
