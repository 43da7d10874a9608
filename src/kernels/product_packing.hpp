// The packed product: both factors copied block by block into panels laid out
// in the order the tiles read them, for products large enough to pay for it.
// Sized by the operation set's CONFIG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/product_config.hpp"
#include "kernels/product_scalar.hpp"
#include "kernels/product_tiles.hpp"

// Blocks of the packed product: CONFIG.block_depth rows of the right factor by
// CONFIG.block_width columns, packed into panels one tile wide, stay in the
// second-level cache (a panel in the first) while blocks of CONFIG.block_rows
// rows of the left factor, packed into panels one tile high, pass over them.
// Room for a block of each factor, the right one's last panel perhaps in part
// past its end.
template <class Isa>
constexpr std::size_t packed_elements() {
    constexpr ProductConfig c = Isa::CONFIG;
    return c.block_depth * (c.block_width + c.packed_vectors * c.lanes) + c.block_rows * c.block_depth;
}

// Columns [0, cols) of `depth` rows of the right factor into panels of PANEL
// columns, k-th row of a panel at k * PANEL, columns past the end zero.
template <std::size_t PANEL>
void pack_right(std::int32_t* panels, const std::int32_t* right, std::size_t width, std::size_t depth,
                std::size_t cols) {
    for (std::size_t c = 0; c < cols; c += PANEL) {
        const std::size_t used = smaller(PANEL, cols - c);
        std::int32_t* panel = panels + c * depth;
        for (std::size_t k = 0; k < depth; ++k) {
            std::memcpy(panel + k * PANEL, right + k * width + c, used * sizeof(std::int32_t));
            std::memset(panel + k * PANEL + used, 0, (PANEL - used) * sizeof(std::int32_t));
        }
    }
}

// `rows` rows of `depth` elements of the left factor into panels of PANEL
// rows, element (r, k) of a panel at k * PANEL + r. Rows past the end are not
// filled: shorter tiles do not read them.
template <std::size_t PANEL>
void pack_left(std::int32_t* panels, const std::int32_t* left, std::size_t inner, std::size_t rows, std::size_t depth) {
    for (std::size_t i = 0; i < rows; i += PANEL) {
        const std::size_t used = smaller(PANEL, rows - i);
        std::int32_t* panel = panels + i * depth;
        for (std::size_t r = 0; r < used; ++r) {
            const std::int32_t* row = left + (i + r) * inner;
            for (std::size_t k = 0; k < depth; ++k) {
                panel[k * PANEL + r] = row[k];
            }
        }
    }
}

// `panels` holds packed_elements<Isa>() elements, 64-byte aligned.
template <class Isa, Into INTO>
void multiply_packed(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                     std::size_t inner, std::size_t width, std::int32_t* panels) {
    constexpr ProductConfig c = Isa::CONFIG;
    constexpr std::size_t TILE_ROWS = c.packed_rows;
    constexpr std::size_t VECTORS = c.packed_vectors;
    constexpr std::size_t TILE_COLS = VECTORS * c.lanes;
    static_assert(c.block_rows % TILE_ROWS == 0);
    std::int32_t* right_panels = panels;
    std::int32_t* left_panels = panels + c.block_depth * (c.block_width + TILE_COLS);
    for (std::size_t j0 = 0; j0 < width; j0 += c.block_width) {
        const std::size_t block_cols = smaller(c.block_width, width - j0);
        for (std::size_t k0 = 0; k0 < inner; k0 += c.block_depth) {
            const std::size_t depth = smaller(c.block_depth, inner - k0);
            // The first block of the inner size starts from zero where the
            // product is written over `out`, the same tiles reading their sums
            // from zeros rather than from `out`.
            const bool from_zero = INTO == Into::WRITE && k0 == 0;
            pack_right<TILE_COLS>(right_panels, right + k0 * width + j0, width, depth, block_cols);
            for (std::size_t i0 = 0; i0 < rows; i0 += c.block_rows) {
                const std::size_t block_rows = smaller(c.block_rows, rows - i0);
                pack_left<TILE_ROWS>(left_panels, left + i0 * inner + k0, inner, block_rows, depth);
                for (std::size_t j = 0; j < block_cols; j += TILE_COLS) {
                    const Strip s = starting_from({left_panels, 1, TILE_ROWS, right_panels + j * depth, TILE_COLS,
                                                   depth, depth, out + i0 * width + j0 + j, width},
                                                  from_zero);
                    const std::size_t cols = smaller(TILE_COLS, block_cols - j);
                    update_strip_of_width<Isa, Edge::OUT, SumsStart::LOADED, VECTORS, TILE_ROWS>(s, block_rows, cols,
                                                                                                 depth);
                }
            }
        }
    }
}

// Packing copies the right factor once per block of rows and the left one once
// per block of columns; it pays where many rows share each copy and a strip
// of the right factor no longer stays in the second-level cache between the
// rows passing over it (rows a power of two apart in memory fall into few
// cache sets, so that it does not stay there long before). The thresholds
// differ by family because the direct tiles do: SSE2's, one or two rows high,
// read each element of a strip once for every row or two; AVX2's and
// AVX-512's, two to six rows high, once for every two to six.
template <class Isa>
bool packing_pays(std::size_t rows, std::size_t inner, std::size_t width) {
    constexpr ProductConfig c = Isa::CONFIG;
    return rows >= c.packing_rows && inner >= c.packing_side && width >= c.packing_side &&
           inner * width >= c.packing_elements;
}

// Storage for packed panels, 64-byte aligned, kept between products so that a
// long chain of them does not allocate for each.
std::int32_t* panel_storage(std::size_t count);
