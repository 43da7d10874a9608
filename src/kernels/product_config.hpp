// The sizes each family of product kernels is built with: its register tiles,
// the blocks of its packed product and the shapes from which each method pays.
// The kernels and their tests both read this table, so that a test's edge
// cases move with the sizes.
#pragma once

#include <cstddef>

struct ProductConfig {
    // Elements of one vector.
    std::size_t lanes;
    // Direct tiles: up to direct_vectors vectors across (a strip of the right
    // factor that many vectors wide), direct_rows[v - 1] rows high at v vectors.
    std::size_t direct_vectors;
    std::size_t direct_rows[3];
    // The packed product's tile, and its blocks: block_depth rows of the right
    // factor by block_width columns, with block_rows rows of the left one.
    std::size_t packed_rows, packed_vectors;
    std::size_t block_depth, block_width, block_rows;
    // Packing pays from packing_rows rows, packing_side columns and inner
    // size, and packing_elements elements of the right factor on.
    std::size_t packing_rows, packing_side, packing_elements;
    // Sums a dot product keeps apart, so that each waits on fewer additions.
    std::size_t dot_sums;
    // An inner size of 1 takes the scalar loop below this width, or below this
    // many elements of the product.
    std::size_t rank_one_width, rank_one_elements;
    // Products from 2 to narrower_width columns wide, and rank-one updates
    // (an inner size of 1) up to narrower_rank_one_width, go to the next
    // narrower family's methods (product_avx512.cpp).
    std::size_t narrower_width, narrower_rank_one_width;
    // Whether the direct tiles of a product written over `out` clear their
    // sums in the code rather than load them from zeros (product_tiles.hpp).
    bool direct_write_cleared;
};

// Eight vector registers in 32-bit code. SSE2 needs two for a sum and a third
// for each product's odd lanes; AVX2 and AVX-512 need one, and leave two of
// the eight for a factor and a product. Rows of up to three 32-byte vectors
// (24 elements) run faster in AVX2 than in 64-byte vectors that are mostly
// masked or straddle cache lines; rank-one updates, which store every vector
// they compute, gain from 64-byte vectors only on long rows.
inline constexpr ProductConfig SSE2_CONFIG{4,   2,       {2, 1, 0}, 1, 2,  256, 1024, 128,  16,
                                           256, 1 << 16, 2,         8, 24, 0,   0,    false};
inline constexpr ProductConfig AVX2_CONFIG{8,   3,       {6, 3, 2}, 2, 3,  256, 1024, 128, 256,
                                           256, 1 << 18, 4,         8, 24, 0,   0,    true};
inline constexpr ProductConfig AVX512_CONFIG{16,  3,       {6, 3, 2}, 2, 3,  256, 1024, 128, 256,
                                             256, 1 << 18, 4,         8, 24, 24,  128,  true};
