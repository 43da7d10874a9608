// The text layouts of the vector number writers and the tables that squeeze
// a layout into its text, shared by the AVX2 and AVX-512 forms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Reciprocals for division by multiplication and a shift: exact for every
// 32-bit magnitude (by 10^8, shift 58), below 10^8 (by 10^4, shift 45), below
// 10^4 (by 100, 16-bit high half and shift 3) and below 100 (by 10, high half).
constexpr std::uint32_t BY_HUNDRED_MILLION = 2882303762u;
constexpr std::uint32_t BY_TEN_THOUSAND = 3518437209u;
constexpr std::int16_t BY_HUNDRED = 5243;
constexpr std::int16_t BY_TEN = 6554;

inline constexpr int as_lane(std::uint32_t value) {
    return static_cast<int>(value);
}

// The vector writers lay each number out as 16 bytes: four unused, " ", "-",
// then its ten digits with zeros ahead. Its text is the space, the sign when
// negative, and the digits from the first that is not a zero ahead (the last
// digit always stays): SQUEEZES[2 * first + negative], where `first` is the
// byte of the first digit kept, picks the bytes of the text and holds its
// length in the last byte, which is past the text.
constexpr unsigned SPACE_BYTE = 4;
constexpr unsigned DIGITS_BYTE = 6;

using ByteOrder = std::array<std::int8_t, 16>;

inline constexpr std::array<ByteOrder, 32> squeeze_orders() {
    std::array<ByteOrder, 32> orders{};
    for (unsigned first = DIGITS_BYTE; first < 16; ++first) {
        for (unsigned negative = 0; negative < 2; ++negative) {
            ByteOrder& order = orders[2 * first + negative];
            std::size_t at = 0;
            order[at++] = static_cast<std::int8_t>(SPACE_BYTE);
            if (negative != 0) {
                order[at++] = static_cast<std::int8_t>(SPACE_BYTE + 1);
            }
            for (unsigned from = first; from < 16; ++from) {
                order[at++] = static_cast<std::int8_t>(from);
            }
            order[15] = static_cast<std::int8_t>(at);
        }
    }
    return orders;
}

alignas(16) constexpr std::array<ByteOrder, 32> SQUEEZES = squeeze_orders();

// Numbers below 10^6 in magnitude are laid out in eight bytes: " ", then "-"
// or " ", then six digits with zeros ahead. Which bytes of such a layout are
// kept is told by six bits: bit 0 for the "-", bits 1 to 5 for the first five
// digits, set for those that are not '0' (the last digit always stays).
// SHORT_SQUEEZES[bits] picks the text of a layout in the low half of a
// register, SHORT_SQUEEZES[64 + bits] of one in the high half, and holds its
// length in the last byte.
constexpr unsigned SHORT_DIGITS_BYTE = 2;
constexpr unsigned SHORT_LAYOUT = 8;

inline constexpr std::array<ByteOrder, 128> short_squeeze_orders() {
    std::array<ByteOrder, 128> orders{};
    for (unsigned half = 0; half < 2; ++half) {
        for (unsigned bits = 0; bits < 64; ++bits) {
            unsigned first = SHORT_LAYOUT - 1;
            for (unsigned digit = SHORT_LAYOUT - 1 - SHORT_DIGITS_BYTE; digit-- > 0;) {
                if ((bits >> (digit + 1) & 1) != 0) {
                    first = SHORT_DIGITS_BYTE + digit;
                }
            }
            ByteOrder& order = orders[64 * half + bits];
            const unsigned from_half = SHORT_LAYOUT * half;
            std::size_t at = 0;
            order[at++] = static_cast<std::int8_t>(from_half);
            if ((bits & 1) != 0) {
                order[at++] = static_cast<std::int8_t>(from_half + 1);
            }
            for (unsigned from = first; from < SHORT_LAYOUT; ++from) {
                order[at++] = static_cast<std::int8_t>(from_half + from);
            }
            order[15] = static_cast<std::int8_t>(at);
        }
    }
    return orders;
}

alignas(16) constexpr std::array<ByteOrder, 128> SHORT_SQUEEZES = short_squeeze_orders();

// Elements looked at together to choose between the short writer and the
// one for any value. The two stay apart, so that neither loop loses registers
// to the other.
constexpr std::size_t CHOICE_RUN = 256;
