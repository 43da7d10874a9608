// What the product kernels of every instruction set share: how a product meets
// its output, wrap-around arithmetic, and the scalar loops that the vector
// kernels take for shapes too small for vectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// How a result meets its output: written over whatever `out` held, added
// into it, or taken from it.
enum class Into { WRITE, ADD, SUBTRACT };

// ADD, or SUBTRACT where `subtract` holds, without a branch: the terms of a sum
// are added and taken away in no order a processor could guess.
constexpr Into added_or_subtracted(bool subtract) {
    static_assert(static_cast<int>(Into::SUBTRACT) == static_cast<int>(Into::ADD) + 1);
    return static_cast<Into>(static_cast<int>(Into::ADD) + static_cast<int>(subtract));
}

inline std::uint32_t as_unsigned(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
}

inline std::int32_t as_signed(std::uint32_t value) {
    return static_cast<std::int32_t>(value);
}

inline std::size_t smaller(std::size_t a, std::size_t b) {
    return a < b ? a : b;
}

inline void clear_elements(std::int32_t* out, std::size_t count) {
    if (count > 0) {
        std::memset(out, 0, count * sizeof(std::int32_t));
    }
}

// Wrap-around sums commute, so walking k before j gives the same elements as
// the textbook order while reading both factors row by row.
inline void multiply_plain(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                           std::size_t inner, std::size_t width) {
    for (std::size_t i = 0; i < rows; ++i) {
        std::int32_t* out_row = out + i * width;
        for (std::size_t k = 0; k < inner; ++k) {
            const std::uint32_t factor = as_unsigned(left[i * inner + k]);
            const std::int32_t* right_row = right + k * width;
            for (std::size_t j = 0; j < width; ++j) {
                out_row[j] = as_signed(as_unsigned(out_row[j]) + factor * as_unsigned(right_row[j]));
            }
        }
    }
}

// out[i] += row i of the left factor times the right one, a single column
// shorter than a vector: the plain loop with one loop fewer.
template <Into INTO>
void multiply_short_column(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                           std::size_t inner) {
    for (std::size_t i = 0; i < rows; ++i) {
        std::uint32_t total = INTO == Into::WRITE ? 0 : as_unsigned(out[i]);
        for (std::size_t k = 0; k < inner; ++k) {
            total += as_unsigned(left[i * inner + k]) * as_unsigned(right[k]);
        }
        out[i] = as_signed(total);
    }
}

// out += left * right where the inner size is 1, for rows narrower than a
// vector: the plain loop with one loop fewer.
template <Into INTO>
void multiply_short_rank_one(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                             std::size_t width) {
    for (std::size_t i = 0; i < rows; ++i) {
        const std::uint32_t factor = as_unsigned(left[i]);
        std::int32_t* out_row = out + i * width;
        for (std::size_t j = 0; j < width; ++j) {
            const std::uint32_t start = INTO == Into::WRITE ? 0 : as_unsigned(out_row[j]);
            out_row[j] = as_signed(start + factor * as_unsigned(right[j]));
        }
    }
}
