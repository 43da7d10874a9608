// What every number reader agrees on: which bytes are white space and digits,
// and how a run of digits and a sign make a clamped value.
#pragma once

#include <cstddef>
#include <cstdint>

// Space, \t, \n, \v, \f and \r: the white space the "%d" conversion skips.
inline bool is_number_space(int c) {
    return c == ' ' || static_cast<unsigned>(c - '\t') <= static_cast<unsigned>('\r' - '\t');
}

inline bool is_digit(int c) {
    return static_cast<unsigned>(c - '0') <= 9u;
}

// Every magnitude above 2^31 clamps the same way, so digits stop counting once
// the magnitude passes it and no run of digits can overflow.
constexpr std::uint32_t SATURATED = 0x80000001u;

inline std::uint32_t append_digit(std::uint32_t magnitude, int c) {
    if (magnitude > 214748364u) {
        return SATURATED;
    }
    const std::uint32_t next = magnitude * 10u + static_cast<std::uint32_t>(c - '0');
    return next > 0x80000000u ? SATURATED : next;
}

// Leading zeros may make a number of any length: past them, more than ten
// digits are past 2^31.
inline std::uint32_t digit_run_magnitude(const unsigned char* digits, std::ptrdiff_t count) {
    std::uint32_t magnitude = 0;
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        magnitude = append_digit(magnitude, digits[i]);
    }
    return magnitude;
}

// The value, clamped to the signed 32-bit range. Written without branches:
// signs in a matrix are too mixed to predict.
inline std::int32_t clamped_value(bool negative, std::uint32_t magnitude) {
    const std::uint32_t sign = negative ? 1u : 0u;
    const std::uint32_t limit = 0x7fffffffu + sign;
    const std::uint32_t clamped = magnitude < limit ? magnitude : limit;
    return static_cast<std::int32_t>((clamped ^ (0u - sign)) + sign);
}
