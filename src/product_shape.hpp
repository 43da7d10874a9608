// The method of a vector product kernel by the shape of its factors, written
// once over an operation set and instantiated in one flattened entry point
// per instruction set (product_sse2.cpp, product_avx2.cpp, ...).
#pragma once

#include <cstddef>
#include <cstdint>

#include "product_config.hpp"
#include "product_packing.hpp"
#include "product_scalar.hpp"
#include "product_tiles.hpp"

// Each method where it measured fastest: a single column as dot products; an inner size of 1 as a multiple of the right
// factor's one row added to each row of `out`, in scalar code where rows are short or few elements are written: there
// the vector set-up and partial vectors cost more than they save, and a vector store that straddles a cache line is not
// forwarded to the load of the next product adding into the same `out`; large
// products packed; the rest read straight from the factors, a single row in
// code for one-row tiles alone, whose set-up is a fraction of the general one.
template <class Isa, Start START>
void multiply_by_shape(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                       std::size_t inner, std::size_t width) {
    constexpr ProductConfig c = Isa::CONFIG;
    if (rows == 0 || inner == 0 || width == 0) {
        if constexpr (START == Start::FROM_ZERO) {
            clear_elements(out, rows * width);
        }
        return;
    }
    if (width == 1) {
        if (inner < c.lanes) {
            multiply_short_column<START>(left, right, out, rows, inner);
        } else {
            multiply_dot<Isa, START>(left, right, out, rows, inner);
        }
    } else if (inner == 1) {
        if (width < c.rank_one_width || rows * width < c.rank_one_elements) {
            multiply_short_rank_one<START>(left, right, out, rows, width);
        } else {
            multiply_rank_one<Isa, START>(left, right, out, rows, width);
        }
    } else if (packing_pays<Isa>(rows, inner, width)) {
        multiply_packed<Isa, START>(left, right, out, rows, inner, width, panel_storage(packed_elements<Isa>()));
    } else if (rows == 1) {
        multiply_direct<Isa, START, 1>(left, right, out, 1, inner, width);
    } else {
        multiply_direct<Isa, START>(left, right, out, rows, inner, width);
    }
}
