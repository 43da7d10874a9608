// The register tiles of the product kernels and their edges, written once over
// an operation set (product_ops_*.hpp) and sized by its CONFIG: the direct
// product read straight from both factors, dot products for a single column
// and rank-one updates for an inner size of 1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/product_config.hpp"
#include "kernels/product_scalar.hpp"

// The tile rows that keep every sum in a register at `vectors` vectors across.
template <class Isa>
constexpr std::size_t tile_rows(std::size_t vectors) {
    return Isa::CONFIG.direct_rows[vectors - 1];
}

// How a tile's last vector reaches past the product's last column: not at all,
// in `out` alone (packed panels are padded with zeros), or in `out` and in the
// rows of the right factor.
enum class Edge { NONE, OUT, OUT_AND_RIGHT };

// A strip of columns of the product: element (r, k) of the left factor is
// left[r * left_row_step + k * left_k_step], row k of the right factor starts
// at right + k * right_step, and rows of `out` are out_step apart. Rows of the
// right factor below safe_depth may be read whole to the tiles' last vector,
// past the strip into the next row; the rest only in part, as they may reach
// past the end of the array. The sums start from the rows at `start`: a
// tile's rows start_step apart, each tile start_advance further for each row
// of the strip above it; `start` is `out` itself (both steps out_step) where
// the product is added into it, and ZERO_TILE for every tile where it is
// written over it.
struct Strip {
    const std::int32_t* left;
    std::size_t left_row_step, left_k_step;
    const std::int32_t* right;
    std::size_t right_step;
    std::size_t depth, safe_depth;
    std::int32_t* out;
    std::size_t out_step;
    const std::int32_t* start = nullptr;
    std::size_t start_step = 0, start_advance = 0;
};

// Zeros for the sums of a tile that start from nothing, a row for each row of
// the largest tile. Only their address is seen where the tiles are compiled:
// sums cleared in the code itself start as one constant (so do sums loaded
// from one row of zeros for every row), and in some tiles the compiler then
// keeps a few of them on the stack across the loop over k (in 32-bit code,
// with eight vector registers), where sums loaded from memory of unknown value
// stay in registers. Where it does not, clearing costs less than the loads.
inline constexpr std::size_t ZERO_TILE_ROWS = 8;
inline constexpr std::size_t ZERO_TILE_WIDTH = 48;
extern const std::int32_t ZERO_TILE[ZERO_TILE_ROWS * ZERO_TILE_WIDTH];

// How a tile's sums start: from the rows at the strip's `start`, or cleared in
// the code (where the product is written and the compiler keeps such sums in
// registers as well).
enum class SumsStart { LOADED, CLEARED };

// A strip of `out` whose sums start from zero where `from_zero`, else from
// `out` itself.
inline Strip starting_from(Strip s, bool from_zero) {
    s.start = from_zero ? ZERO_TILE : s.out;
    s.start_step = from_zero ? ZERO_TILE_WIDTH : s.out_step;
    s.start_advance = from_zero ? 0 : s.out_step;
    return s;
}

// sums[r][v] += left(r, k) * right(k, v-th vector) for k in [begin, end),
// the last vector read in part where PARTIAL.
template <class Isa, std::size_t ROWS, std::size_t VECTORS, bool PARTIAL>
inline void multiply_add_rows(typename Isa::Sum (&sums)[ROWS][VECTORS], const Strip& s, const std::int32_t* left,
                              std::size_t begin, std::size_t end, const typename Isa::Part& part) {
    constexpr std::size_t LANES = Isa::LANES;
    constexpr std::size_t WHOLE = PARTIAL ? VECTORS - 1 : VECTORS;
    for (std::size_t k = begin; k < end; ++k) {
        const std::int32_t* right_row = s.right + k * s.right_step;
#pragma GCC unroll 8
        for (std::size_t r = 0; r < ROWS; ++r) {
            typename Isa::Factor factor;
            Isa::broadcast(factor, left[r * s.left_row_step + k * s.left_k_step]);
#pragma GCC unroll 8
            for (std::size_t v = 0; v < WHOLE; ++v) {
                Isa::multiply_add(sums[r][v], factor, right_row + v * LANES);
            }
            if constexpr (PARTIAL) {
                Isa::multiply_add_partial(sums[r][WHOLE], factor, right_row + WHOLE * LANES, part);
            }
        }
    }
}

// out[r][j] = start[r][j] + sum over k < depth of left(r, k) * right(k, j),
// for r < ROWS and the strip's first VECTORS vectors of columns, the last of
// them perhaps in part, with the sums held in registers throughout. The rows
// read in part come in a loop of their own, so that the loop over the others
// keeps every register for sums.
template <class Isa, std::size_t ROWS, std::size_t VECTORS, Edge EDGE, SumsStart START>
inline void update_tile(const Strip& s, const std::int32_t* left, const std::int32_t* start, std::int32_t* out,
                        const typename Isa::Part& part) {
    constexpr std::size_t LANES = Isa::LANES;
    constexpr std::size_t WHOLE = EDGE == Edge::NONE ? VECTORS : VECTORS - 1;
    static_assert(ROWS <= ZERO_TILE_ROWS && VECTORS * LANES <= ZERO_TILE_WIDTH);
    typename Isa::Sum sums[ROWS][VECTORS];
#pragma GCC unroll 8
    for (std::size_t r = 0; r < ROWS; ++r) {
        if constexpr (START == SumsStart::CLEARED) {
#pragma GCC unroll 8
            for (std::size_t v = 0; v < VECTORS; ++v) {
                Isa::clear(sums[r][v]);
            }
        } else {
#pragma GCC unroll 8
            for (std::size_t v = 0; v < WHOLE; ++v) {
                Isa::load(sums[r][v], start + r * s.start_step + v * LANES);
            }
            if constexpr (EDGE != Edge::NONE) {
                Isa::load_partial(sums[r][WHOLE], start + r * s.start_step + WHOLE * LANES, part);
            }
        }
    }
    multiply_add_rows<Isa, ROWS, VECTORS, false>(sums, s, left, 0, s.safe_depth, part);
    if constexpr (EDGE == Edge::OUT_AND_RIGHT) {
        multiply_add_rows<Isa, ROWS, VECTORS, true>(sums, s, left, s.safe_depth, s.depth, part);
    }
#pragma GCC unroll 8
    for (std::size_t r = 0; r < ROWS; ++r) {
#pragma GCC unroll 8
        for (std::size_t v = 0; v < WHOLE; ++v) {
            Isa::store(sums[r][v], out + r * s.out_step + v * LANES);
        }
        if constexpr (EDGE != Edge::NONE) {
            Isa::store_partial(sums[r][WHOLE], out + r * s.out_step + WHOLE * LANES, part);
        }
    }
}

// Tiles of ROWS rows down the strip from row `first` to row `rows`,
// left_tile_step apart in `left` for each row; the last few rows go to one
// shorter tile.
template <class Isa, std::size_t ROWS, std::size_t VECTORS, Edge EDGE, SumsStart START>
void update_strip(const Strip& s, std::size_t first, std::size_t rows, std::size_t left_tile_step,
                  const typename Isa::Part& part) {
    std::size_t i = first;
    for (; i + ROWS <= rows; i += ROWS) {
        update_tile<Isa, ROWS, VECTORS, EDGE, START>(s, s.left + i * left_tile_step, s.start + i * s.start_advance,
                                                     s.out + i * s.out_step, part);
    }
    if constexpr (ROWS > 1) {
        if (i < rows) {
            update_strip<Isa, ROWS - 1, VECTORS, EDGE, START>(s, i, rows, left_tile_step, part);
        }
    }
}

// The strip `cols` columns wide (at most VECTORS vectors) in tiles as wide as
// it, ROWS high or, by default, as high as registers allow at that width.
template <class Isa, Edge EDGE, SumsStart START, std::size_t VECTORS, std::size_t ROWS = 0>
void update_strip_of_width(const Strip& s, std::size_t rows, std::size_t cols, std::size_t left_tile_step) {
    constexpr std::size_t LANES = Isa::LANES;
    if constexpr (VECTORS > 1) {
        if (cols <= (VECTORS - 1) * LANES) {
            update_strip_of_width<Isa, EDGE, START, VECTORS - 1, ROWS>(s, rows, cols, left_tile_step);
            return;
        }
    }
    constexpr std::size_t TILE_ROWS = ROWS ? ROWS : tile_rows<Isa>(VECTORS);
    typename Isa::Part part{};
    if (cols == VECTORS * LANES) {
        update_strip<Isa, TILE_ROWS, VECTORS, Edge::NONE, START>(s, 0, rows, left_tile_step, part);
        return;
    }
    Isa::make_part(part, cols - (VECTORS - 1) * LANES);
    update_strip<Isa, TILE_ROWS, VECTORS, EDGE, START>(s, 0, rows, left_tile_step, part);
}

// The product read straight from both factors, strip by strip of columns: the
// strip of the right factor stays in cache while every row passes over it.
template <class Isa, Into INTO, std::size_t ROWS = 0>
void multiply_direct(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                     std::size_t inner, std::size_t width) {
    constexpr std::size_t LANES = Isa::LANES;
    constexpr std::size_t STRIP = Isa::CONFIG.direct_vectors * LANES;
    for (std::size_t j = 0; j < width; j += STRIP) {
        const std::size_t cols = smaller(STRIP, width - j);
        // Reading the strip's last vector whole reaches past_end elements past
        // its last column: into the next row, or past the end of the array in
        // the last rows.
        const std::size_t past_end = (cols + LANES - 1) / LANES * LANES - cols;
        const std::size_t unsafe_rows = smaller(inner, (past_end + width - 1) / width);
        const Strip s = starting_from({left, inner, 1, right + j, width, inner, inner - unsafe_rows, out + j, width},
                                      INTO == Into::WRITE);
        constexpr SumsStart START =
            INTO == Into::WRITE && Isa::CONFIG.direct_write_cleared ? SumsStart::CLEARED : SumsStart::LOADED;
        update_strip_of_width<Isa, Edge::OUT_AND_RIGHT, START, Isa::CONFIG.direct_vectors, ROWS>(s, rows, cols, inner);
    }
}

// out[i] += the dot product of row i of the left factor with the right one, a
// single column: CONFIG.dot_sums sums side by side, each vector's product
// added to the next, so that no addition waits on the one before.
template <class Isa, Into INTO>
void multiply_dot(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                  std::size_t inner) {
    constexpr std::size_t LANES = Isa::LANES;
    constexpr std::size_t SUMS = Isa::CONFIG.dot_sums;
    const std::size_t whole = inner / LANES * LANES;
    // Rows shorter than two rounds of the sums keep to one sum, as the others
    // would only add set-up.
    const std::size_t side_by_side = inner >= 2 * SUMS * LANES ? inner / (SUMS * LANES) * (SUMS * LANES) : 0;
    for (std::size_t i = 0; i < rows; ++i) {
        const std::int32_t* row = left + i * inner;
        typename Isa::Sum sums[SUMS];
        Isa::clear(sums[0]);
        if (side_by_side > 0) {
#pragma GCC unroll 8
            for (std::size_t s = 1; s < SUMS; ++s) {
                Isa::clear(sums[s]);
            }
            for (std::size_t k = 0; k < side_by_side; k += SUMS * LANES) {
#pragma GCC unroll 8
                for (std::size_t s = 0; s < SUMS; ++s) {
                    typename Isa::Factor factor;
                    Isa::load_factor(factor, right + k + s * LANES);
                    Isa::multiply_add(sums[s], factor, row + k + s * LANES);
                }
            }
#pragma GCC unroll 8
            for (std::size_t s = 1; s < SUMS; ++s) {
                Isa::add(sums[0], sums[s]);
            }
        }
        for (std::size_t k = side_by_side; k < whole; k += LANES) {
            typename Isa::Factor factor;
            Isa::load_factor(factor, right + k);
            Isa::multiply_add(sums[0], factor, row + k);
        }
        std::uint32_t total = (INTO == Into::WRITE ? 0 : as_unsigned(out[i])) + Isa::total(sums[0]);
        for (std::size_t k = whole; k < inner; ++k) {
            total += as_unsigned(row[k]) * as_unsigned(right[k]);
        }
        out[i] = as_signed(total);
    }
}

// out += left * right where the inner size is 1: each row of `out` plus its
// element of the left factor times the right factor's one row. Nothing is
// summed across k, so nothing needs to stay in registers.
template <class Isa, Into INTO>
void multiply_rank_one(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                       std::size_t width) {
    constexpr std::size_t LANES = Isa::LANES;
    const std::size_t whole = width / LANES * LANES;
    typename Isa::Part part{};
    if (whole < width) {
        Isa::make_part(part, width - whole);
    }
    for (std::size_t i = 0; i < rows; ++i) {
        typename Isa::Factor factor;
        Isa::broadcast(factor, left[i]);
        std::int32_t* out_row = out + i * width;
        typename Isa::Sum sum;
        for (std::size_t j = 0; j < whole; j += LANES) {
            if constexpr (INTO == Into::WRITE) {
                Isa::clear(sum);
            } else {
                Isa::load(sum, out_row + j);
            }
            Isa::multiply_add(sum, factor, right + j);
            Isa::store(sum, out_row + j);
        }
        if (whole < width) {
            if constexpr (INTO == Into::WRITE) {
                Isa::clear(sum);
            } else {
                Isa::load_partial(sum, out_row + whole, part);
            }
            Isa::multiply_add_partial(sum, factor, right + whole, part);
            Isa::store_partial(sum, out_row + whole, part);
        }
    }
}
