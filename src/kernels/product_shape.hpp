// The method of a vector product kernel by the shape of its factors, written
// once over the methods of one instruction set (PRODUCT_METHODS below), each
// method a flattened function of that set's code alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/product_config.hpp"
#include "kernels/product_packing.hpp"
#include "kernels/product_scalar.hpp"
#include "kernels/product_tiles.hpp"

// The methods of one operation set ISA, each a function flattened with
// ATTRIBUTE (its instruction set), so that the templates and the operations
// they call become code of that set alone: NAME::dots, rank_one, row, direct
// and packed. A function each rather than one for the whole product: in one,
// the compiler allocates registers for every method at once and lays out the
// tiles worse, and the scalar paths for tiny shapes pay the vector entry's
// set-up.
#define PRODUCT_METHODS(NAME, ISA, ATTRIBUTE)                                                                        \
    struct NAME {                                                                                                    \
        using Isa = ISA;                                                                                             \
        template <Into INTO>                                                                                         \
        ATTRIBUTE static void dots(const std::int32_t* left, const std::int32_t* right, std::int32_t* out,           \
                                   std::size_t rows, std::size_t inner) {                                            \
            multiply_dot<ISA, INTO>(left, right, out, rows, inner);                                                  \
        }                                                                                                            \
        template <Into INTO>                                                                                         \
        ATTRIBUTE static void rank_one(const std::int32_t* left, const std::int32_t* right, std::int32_t* out,       \
                                       std::size_t rows, std::size_t width) {                                        \
            multiply_rank_one<ISA, INTO>(left, right, out, rows, width);                                             \
        }                                                                                                            \
        template <Into INTO>                                                                                         \
        ATTRIBUTE static void row(const std::int32_t* left, const std::int32_t* right, std::int32_t* out,            \
                                  std::size_t inner, std::size_t width) {                                            \
            multiply_direct<ISA, INTO, 1>(left, right, out, 1, inner, width);                                        \
        }                                                                                                            \
        template <Into INTO>                                                                                         \
        ATTRIBUTE static void direct(const std::int32_t* left, const std::int32_t* right, std::int32_t* out,         \
                                     std::size_t rows, std::size_t inner, std::size_t width) {                       \
            multiply_direct<ISA, INTO>(left, right, out, rows, inner, width);                                        \
        }                                                                                                            \
        template <Into INTO>                                                                                         \
        ATTRIBUTE static void packed(const std::int32_t* left, const std::int32_t* right, std::int32_t* out,         \
                                     std::size_t rows, std::size_t inner, std::size_t width, std::int32_t* panels) { \
            multiply_packed<ISA, INTO>(left, right, out, rows, inner, width, panels);                                \
        }                                                                                                            \
    }

// Each method where it is fastest: a single column as dot products; an
// inner size of 1 as a multiple of the right factor's one row added to each
// row of `out`, in scalar code where rows are short or few elements are
// written: there the vector set-up and partial vectors cost more than they
// save, and a vector store that straddles a cache line is not forwarded to
// the load of the next product adding into the same `out`; large products
// packed; the rest read straight from the factors, a single row in code for
// one-row tiles alone, whose set-up is a fraction of the general one. The
// choice and the scalar loops are code for any processor.
template <class Methods, Into INTO>
void multiply_by_shape(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                       std::size_t inner, std::size_t width) {
    static_assert(INTO != Into::SUBTRACT, "the kernels write or add: a difference negates a factor first");
    using Isa = typename Methods::Isa;
    constexpr ProductConfig c = Isa::CONFIG;
    if (rows == 0 || inner == 0 || width == 0) {
        if constexpr (INTO == Into::WRITE) {
            clear_elements(out, rows * width);
        }
        return;
    }
    if (width == 1) {
        if (inner < c.lanes) {
            multiply_short_column<INTO>(left, right, out, rows, inner);
        } else {
            Methods::template dots<INTO>(left, right, out, rows, inner);
        }
    } else if (inner == 1) {
        if (width < c.rank_one_width || rows * width < c.rank_one_elements) {
            multiply_short_rank_one<INTO>(left, right, out, rows, width);
        } else {
            Methods::template rank_one<INTO>(left, right, out, rows, width);
        }
    } else if (packing_pays<Isa>(rows, inner, width)) {
        Methods::template packed<INTO>(left, right, out, rows, inner, width, panel_storage(packed_elements<Isa>()));
    } else if (rows == 1) {
        Methods::template row<INTO>(left, right, out, inner, width);
    } else {
        Methods::template direct<INTO>(left, right, out, rows, inner, width);
    }
}
