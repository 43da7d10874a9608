#include "product.hpp"

#include <emmintrin.h>
#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <vector>

// The vector code is written once, in templates over an instruction set (Sse2,
// Avx2) whose operations are compiled for that set alone. Each entry point is
// compiled for its set and flattened, so that the templates and the operations
// they call are inlined into code of one instruction set, called only after a
// check of the processor. On 32-bit Windows the stack is only guaranteed
// 4-byte alignment, so the entry points realign it for their vector spills.
#define VECTOR_OPERATION(isa) __attribute__((target(isa))) static inline
#if defined(_WIN32)
#define VECTOR_KERNEL(isa) __attribute__((target(isa), flatten, force_align_arg_pointer))
#else
#define VECTOR_KERNEL(isa) __attribute__((target(isa), flatten))
#endif

int force_regime = 0;  // TEMPORARY
int edge_mode = 0;  // TEMPORARY 0 copy 1 partial

namespace {

std::uint32_t as_unsigned(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
}

std::int32_t as_signed(std::uint32_t value) {
    return static_cast<std::int32_t>(value);
}

std::size_t smaller(std::size_t a, std::size_t b) {
    return a < b ? a : b;
}

// Wrap-around sums commute, so walking k before j gives the same elements as
// the textbook order while reading both factors row by row.
void multiply_plain(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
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

// What the vector templates ask of an instruction set: a Sum of LANES
// consecutive output elements, a Factor to multiply LANES elements by, and
// loads and stores of all LANES elements or of the first `count` (0 < count <
// LANES) alone. Operations take and give vectors by reference only, so that
// no vector passes through a call of the default instruction set's calling
// convention where an operation is not inlined (unoptimised builds).

// SSE2 has no 32-bit multiply-low, but the low halves of its 32x32->64
// multiply are exactly that. A Sum keeps even and odd lanes apart, each in the
// low half of a 64-bit lane, and merges them only when stored: only the low
// 32 bits of each sum are kept.
struct Sse2 {
    static constexpr std::size_t LANES = 4;
    struct Sum {
        __m128i even, odd;
    };
    struct Factor {
        __m128i even, odd;
    };

    VECTOR_OPERATION("sse2") __m128i load_vector(const std::int32_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    // The first `count` elements (0 < count < LANES), the rest zero.
    VECTOR_OPERATION("sse2") __m128i load_vector_partial(const std::int32_t* p, std::size_t count) {
        if (count == 1) {
            return _mm_cvtsi32_si128(p[0]);
        }
        const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        return count == 2 ? low : _mm_unpacklo_epi64(low, _mm_cvtsi32_si128(p[2]));
    }
    VECTOR_OPERATION("sse2") void split(__m128i v, __m128i& even, __m128i& odd) {
        even = v;
        odd = _mm_srli_epi64(v, 32);
    }
    VECTOR_OPERATION("sse2") __m128i merged(const Sum& sum) {
        return _mm_unpacklo_epi32(_mm_shuffle_epi32(sum.even, _MM_SHUFFLE(0, 0, 2, 0)),
                                  _mm_shuffle_epi32(sum.odd, _MM_SHUFFLE(0, 0, 2, 0)));
    }

    VECTOR_OPERATION("sse2") void clear(Sum& sum) {
        sum.even = sum.odd = _mm_setzero_si128();
    }
    VECTOR_OPERATION("sse2") void load(Sum& sum, const std::int32_t* p) {
        split(load_vector(p), sum.even, sum.odd);
    }
    VECTOR_OPERATION("sse2") void load_partial(Sum& sum, const std::int32_t* p, std::size_t count) {
        split(load_vector_partial(p, count), sum.even, sum.odd);
    }
    VECTOR_OPERATION("sse2") void store(const Sum& sum, std::int32_t* p) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), merged(sum));
    }
    VECTOR_OPERATION("sse2") void store_partial(const Sum& sum, std::int32_t* p, std::size_t count) {
        __m128i v = merged(sum);
        if (count & 2) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
            v = _mm_srli_si128(v, 8);
            p += 2;
        }
        if (count & 1) {
            *p = _mm_cvtsi128_si32(v);
        }
    }
    VECTOR_OPERATION("sse2") void broadcast(Factor& factor, std::int32_t value) {
        factor.even = factor.odd = _mm_set1_epi32(value);
    }
    VECTOR_OPERATION("sse2") void load_factor(Factor& factor, const std::int32_t* p) {
        split(load_vector(p), factor.even, factor.odd);
    }
    VECTOR_OPERATION("sse2") void multiply_add_vector(Sum& sum, const Factor& factor, __m128i v) {
        sum.even = _mm_add_epi32(sum.even, _mm_mul_epu32(v, factor.even));
        sum.odd = _mm_add_epi32(sum.odd, _mm_mul_epu32(_mm_srli_epi64(v, 32), factor.odd));
    }
    // sum += factor * p[0 .. LANES)
    VECTOR_OPERATION("sse2") void multiply_add(Sum& sum, const Factor& factor, const std::int32_t* p) {
        multiply_add_vector(sum, factor, load_vector(p));
    }
    VECTOR_OPERATION("sse2")
    void multiply_add_partial(Sum& sum, const Factor& factor, const std::int32_t* p, std::size_t count) {
        multiply_add_vector(sum, factor, load_vector_partial(p, count));
    }
    VECTOR_OPERATION("sse2") std::uint32_t total(const Sum& sum) {
        const __m128i both = _mm_add_epi32(sum.even, sum.odd);
        return as_unsigned(_mm_cvtsi128_si32(both)) + as_unsigned(_mm_cvtsi128_si32(_mm_srli_si128(both, 8)));
    }

    VECTOR_KERNEL("sse2")
    static void dot_products(const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                             std::size_t rows, std::size_t inner);
    VECTOR_KERNEL("sse2")
    static void direct_product(const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                               std::size_t rows, std::size_t inner, std::size_t width);
    VECTOR_KERNEL("sse2")
    static void packed_product(const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                               std::size_t rows, std::size_t inner, std::size_t width, std::int32_t* panels);
};

struct Avx2 {
    static constexpr std::size_t LANES = 8;
    struct Sum {
        __m256i lanes;
    };
    struct Factor {
        __m256i lanes;
    };

    VECTOR_OPERATION("avx2") __m256i load_vector_partial(const std::int32_t* p, std::size_t count) {
        const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count)),
                                                _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        return _mm256_maskload_epi32(p, mask);
    }

    VECTOR_OPERATION("avx2") void clear(Sum& sum) {
        sum.lanes = _mm256_setzero_si256();
    }
    VECTOR_OPERATION("avx2") void load(Sum& sum, const std::int32_t* p) {
        sum.lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    VECTOR_OPERATION("avx2") void load_partial(Sum& sum, const std::int32_t* p, std::size_t count) {
        sum.lanes = load_vector_partial(p, count);
    }
    VECTOR_OPERATION("avx2") void store(const Sum& sum, std::int32_t* p) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), sum.lanes);
    }
    // In pieces: a masked store costs several times as much on some processors.
    VECTOR_OPERATION("avx2") void store_partial(const Sum& sum, std::int32_t* p, std::size_t count) {
        __m128i v = _mm256_castsi256_si128(sum.lanes);
        if (count & 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
            v = _mm256_extracti128_si256(sum.lanes, 1);
            p += 4;
        }
        if (count & 2) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
            v = _mm_srli_si128(v, 8);
            p += 2;
        }
        if (count & 1) {
            *p = _mm_cvtsi128_si32(v);
        }
    }
    VECTOR_OPERATION("avx2") void broadcast(Factor& factor, std::int32_t value) {
        factor.lanes = _mm256_set1_epi32(value);
    }
    VECTOR_OPERATION("avx2") void load_factor(Factor& factor, const std::int32_t* p) {
        factor.lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    VECTOR_OPERATION("avx2") void multiply_add(Sum& sum, const Factor& factor, const std::int32_t* p) {
        sum.lanes = _mm256_add_epi32(
            sum.lanes, _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), factor.lanes));
    }
    VECTOR_OPERATION("avx2")
    void multiply_add_partial(Sum& sum, const Factor& factor, const std::int32_t* p, std::size_t count) {
        sum.lanes = _mm256_add_epi32(sum.lanes, _mm256_mullo_epi32(load_vector_partial(p, count), factor.lanes));
    }
    VECTOR_OPERATION("avx2") std::uint32_t total(const Sum& sum) {
        __m128i v = _mm_add_epi32(_mm256_castsi256_si128(sum.lanes), _mm256_extracti128_si256(sum.lanes, 1));
        v = _mm_add_epi32(v, _mm_srli_si128(v, 8));
        v = _mm_add_epi32(v, _mm_srli_si128(v, 4));
        return as_unsigned(_mm_cvtsi128_si32(v));
    }

    VECTOR_KERNEL("avx2")
    static void dot_products(const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                             std::size_t rows, std::size_t inner);
    VECTOR_KERNEL("avx2")
    static void direct_product(const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                               std::size_t rows, std::size_t inner, std::size_t width);
    VECTOR_KERNEL("avx2")
    static void packed_product(const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                               std::size_t rows, std::size_t inner, std::size_t width, std::int32_t* panels);
};

// Tiles: the tile shapes that keep every sum in a register. Each set has eight
// vector registers (32-bit code); a tile of `vectors` vectors across and
// tile_rows(vectors) rows leaves two of them for a factor and a product.
template <class Isa>
struct Tiles;

template <>
struct Tiles<Avx2> {
    static constexpr std::size_t MAX_VECTORS = 3;
    static constexpr std::size_t rows(std::size_t vectors) { return vectors == 1 ? 6 : vectors == 2 ? 3 : 2; }
    // The packed tile: 2 rows by 3 vectors.
    static constexpr std::size_t PACKED_ROWS = 2;
    static constexpr std::size_t PACKED_VECTORS = 3;
};

// Each SSE2 sum takes two registers and each product a third for its odd lanes.
template <>
struct Tiles<Sse2> {
    static constexpr std::size_t MAX_VECTORS = 2;
    static constexpr std::size_t rows(std::size_t vectors) { return vectors == 1 ? 2 : 1; }
    static constexpr std::size_t PACKED_ROWS = 1;
    static constexpr std::size_t PACKED_VECTORS = 2;
};

// One tile's operands: element (r, k) of the left factor is
// left[r * left_row_step + k * left_k_step], row k of the right factor starts
// at right + k * right_step, and rows of `out` are out_step apart.
struct TileOperands {
    const std::int32_t* left;
    std::size_t left_row_step, left_k_step;
    const std::int32_t* right;
    std::size_t right_step;
    std::size_t depth;
    std::int32_t* out;
    std::size_t out_step;
};

// out[r][j] += sum over k < depth of left(r, k) * right(k, j), for r < ROWS
// and j < VECTORS * LANES, with the sums held in registers throughout. Tiles
// read and write whole vectors only: partial ones would leave the compiler
// short of registers in the loop.
template <class Isa, std::size_t ROWS, std::size_t VECTORS>
inline void update_tile(const TileOperands& t) {
    constexpr std::size_t LANES = Isa::LANES;
    typename Isa::Sum sums[ROWS][VECTORS];
#pragma GCC unroll 8
    for (std::size_t r = 0; r < ROWS; ++r) {
#pragma GCC unroll 8
        for (std::size_t v = 0; v < VECTORS; ++v) {
            Isa::load(sums[r][v], t.out + r * t.out_step + v * LANES);
        }
    }
    for (std::size_t k = 0; k < t.depth; ++k) {
        const std::int32_t* right_row = t.right + k * t.right_step;
#pragma GCC unroll 8
        for (std::size_t r = 0; r < ROWS; ++r) {
            typename Isa::Factor factor;
            Isa::broadcast(factor, t.left[r * t.left_row_step + k * t.left_k_step]);
#pragma GCC unroll 8
            for (std::size_t v = 0; v < VECTORS; ++v) {
                Isa::multiply_add(sums[r][v], factor, right_row + v * LANES);
            }
        }
    }
#pragma GCC unroll 8
    for (std::size_t r = 0; r < ROWS; ++r) {
#pragma GCC unroll 8
        for (std::size_t v = 0; v < VECTORS; ++v) {
            Isa::store(sums[r][v], t.out + r * t.out_step + v * LANES);
        }
    }
}

// A strip of columns of the product, `cols` wide. Left and out are at the
// strip's first row. Rows of the right factor below safe_depth are read from
// `right`, the rest from `tail` (rows tail_step apart). An edge strip, narrower
// than its tiles, sums each tile in a copy of its part of `out`.
struct Strip {
    const std::int32_t* left;
    std::size_t left_row_step, left_k_step;
    const std::int32_t* right;
    std::size_t right_step;
    std::size_t depth, safe_depth;
    const std::int32_t* tail;
    std::size_t tail_step;
    std::int32_t* out;
    std::size_t out_step;
    std::size_t cols;
};

// An edge tile with its sums in registers: the last vector of each row of
// `out` is read and written in part, and so is the last vector of each row of
// the right factor from safe_depth on.
template <class Isa, std::size_t ROWS, std::size_t VECTORS>
inline void update_edge_tile(const Strip& s, const std::int32_t* left, std::int32_t* out) {
    constexpr std::size_t LANES = Isa::LANES;
    constexpr std::size_t LAST = VECTORS - 1;
    const std::size_t tail = s.cols - LAST * LANES;
    typename Isa::Sum sums[ROWS][VECTORS];
#pragma GCC unroll 8
    for (std::size_t r = 0; r < ROWS; ++r) {
#pragma GCC unroll 8
        for (std::size_t v = 0; v < LAST; ++v) {
            Isa::load(sums[r][v], out + r * s.out_step + v * LANES);
        }
        Isa::load_partial(sums[r][LAST], out + r * s.out_step + LAST * LANES, tail);
    }
    std::size_t k = 0;
    for (; k < s.depth; ++k) {
        const std::int32_t* right_row = s.right + k * s.right_step;
        const bool partial = k >= s.safe_depth;
#pragma GCC unroll 8
        for (std::size_t r = 0; r < ROWS; ++r) {
            typename Isa::Factor factor;
            Isa::broadcast(factor, left[r * s.left_row_step + k * s.left_k_step]);
#pragma GCC unroll 8
            for (std::size_t v = 0; v < LAST; ++v) {
                Isa::multiply_add(sums[r][v], factor, right_row + v * LANES);
            }
            if (partial) {
                Isa::multiply_add_partial(sums[r][LAST], factor, right_row + LAST * LANES, tail);
            } else {
                Isa::multiply_add(sums[r][LAST], factor, right_row + LAST * LANES);
            }
        }
    }
#pragma GCC unroll 8
    for (std::size_t r = 0; r < ROWS; ++r) {
#pragma GCC unroll 8
        for (std::size_t v = 0; v < LAST; ++v) {
            Isa::store(sums[r][v], out + r * s.out_step + v * LANES);
        }
        Isa::store_partial(sums[r][LAST], out + r * s.out_step + LAST * LANES, tail);
    }
}

template <class Isa, std::size_t ROWS, std::size_t VECTORS>
void update_strip_tile(const Strip& s, const std::int32_t* left, std::int32_t* out) {
    if (edge_mode == 1 && s.cols < VECTORS * Isa::LANES) {
        update_edge_tile<Isa, ROWS, VECTORS>(s, left, out);
        return;
    }
    constexpr std::size_t TILE_COLS = VECTORS * Isa::LANES;
    const TileOperands whole{left, s.left_row_step, s.left_k_step, s.right, s.right_step, s.depth, out, s.out_step};
    if (s.cols == TILE_COLS && s.safe_depth == s.depth) {
        update_tile<Isa, ROWS, VECTORS>(whole);
        return;
    }
    alignas(32) std::int32_t sums[ROWS * TILE_COLS] = {};
    for (std::size_t r = 0; r < ROWS; ++r) {
        for (std::size_t j = 0; j < s.cols; ++j) {
            sums[r * TILE_COLS + j] = out[r * s.out_step + j];
        }
    }
    TileOperands part = whole;
    part.depth = s.safe_depth;
    part.out = sums;
    part.out_step = TILE_COLS;
    update_tile<Isa, ROWS, VECTORS>(part);
    if (s.safe_depth < s.depth) {
        part.left = left + s.safe_depth * s.left_k_step;
        part.right = s.tail;
        part.right_step = s.tail_step;
        part.depth = s.depth - s.safe_depth;
        update_tile<Isa, ROWS, VECTORS>(part);
    }
    for (std::size_t r = 0; r < ROWS; ++r) {
        for (std::size_t j = 0; j < s.cols; ++j) {
            out[r * s.out_step + j] = sums[r * TILE_COLS + j];
        }
    }
}

// Tiles of ROWS rows down the first `rows` rows of a strip, from row `first`
// on, left_rows_step apart in `left`; the last few rows go to shorter tiles.
template <class Isa, std::size_t ROWS, std::size_t VECTORS>
void update_strip(const Strip& s, std::size_t first, std::size_t rows, std::size_t left_rows_step) {
    std::size_t i = first;
    for (; i + ROWS <= rows; i += ROWS) {
        update_strip_tile<Isa, ROWS, VECTORS>(s, s.left + i * left_rows_step, s.out + i * s.out_step);
    }
    if constexpr (ROWS > 1) {
        if (i < rows) {
            update_strip<Isa, ROWS - 1, VECTORS>(s, i, rows, left_rows_step);
        }
    }
}

// The strip in tiles `vectors` vectors wide (at most VECTORS), ROWS high or,
// by default, as high as registers allow at that width.
template <class Isa, std::size_t VECTORS, std::size_t ROWS = 0>
void update_strip_of_width(const Strip& s, std::size_t rows, std::size_t vectors, std::size_t left_rows_step) {
    if constexpr (VECTORS > 1) {
        if (vectors < VECTORS) {
            update_strip_of_width<Isa, VECTORS - 1, ROWS>(s, rows, vectors, left_rows_step);
            return;
        }
    }
    update_strip<Isa, ROWS ? ROWS : Tiles<Isa>::rows(VECTORS), VECTORS>(s, 0, rows, left_rows_step);
}

// The product read straight from both factors, strip by strip of columns: the
// strip of the right factor stays in cache while every row passes over it.
// Where a strip's tiles are wider than its columns, each row of the right
// factor is read past the strip's end, into the next row, except in the last
// rows, where that would pass the end of the array: those are read from a copy.
template <class Isa>
void multiply_direct(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                     std::size_t inner, std::size_t width) {
    constexpr std::size_t LANES = Isa::LANES;
    constexpr std::size_t STRIP = Tiles<Isa>::MAX_VECTORS * LANES;
    // A row of the right factor is at least two elements wide (single columns
    // are dot products), so a read past its end reaches at most this many rows on.
    constexpr std::size_t MOST_TAIL_ROWS = LANES / 2;
    for (std::size_t j = 0; j < width; j += STRIP) {
        const std::size_t cols = smaller(STRIP, width - j);
        const std::size_t vectors = (cols + LANES - 1) / LANES;
        const std::size_t past_end = vectors * LANES - cols;
        const std::size_t tail_rows = smaller(inner, (past_end + width - 1) / width);
        alignas(32) std::int32_t tail[MOST_TAIL_ROWS * STRIP] = {};
        const std::size_t safe_depth = inner - tail_rows;
        for (std::size_t k = 0; k < tail_rows; ++k) {
            for (std::size_t c = 0; c < cols; ++c) {
                tail[k * STRIP + c] = right[(safe_depth + k) * width + j + c];
            }
        }
        const Strip s{left, inner, 1, right + j, width, inner, safe_depth, tail, STRIP, out + j, width, cols};
        update_strip_of_width<Isa, Tiles<Isa>::MAX_VECTORS>(s, rows, vectors, inner);
    }
}

// out[i] += the dot product of row i of the left factor with the right one, a
// single column.
template <class Isa>
void multiply_dot(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                  std::size_t inner) {
    constexpr std::size_t LANES = Isa::LANES;
    const std::size_t whole = inner / LANES * LANES;
    for (std::size_t i = 0; i < rows; ++i) {
        const std::int32_t* row = left + i * inner;
        typename Isa::Sum sum;
        Isa::clear(sum);
        for (std::size_t k = 0; k < whole; k += LANES) {
            typename Isa::Factor factor;
            Isa::load_factor(factor, right + k);
            Isa::multiply_add(sum, factor, row + k);
        }
        std::uint32_t total = as_unsigned(out[i]) + Isa::total(sum);
        for (std::size_t k = whole; k < inner; ++k) {
            total += as_unsigned(row[k]) * as_unsigned(right[k]);
        }
        out[i] = as_signed(total);
    }
}

// Blocks of the packed product: DEPTH rows of the right factor by WIDTH
// columns, packed into panels one tile wide, stay in the second-level cache
// (a panel in the first) while blocks of ROWS rows of the left factor, packed
// into panels one tile high, pass over them.
constexpr std::size_t PACKED_DEPTH = 256;
constexpr std::size_t PACKED_WIDTH = 1024;
constexpr std::size_t PACKED_ROWS = 128;

// Room for a block of each factor, the right one's last panel perhaps in part past its end.
template <class Isa>
constexpr std::size_t packed_elements() {
    return PACKED_DEPTH * (PACKED_WIDTH + Tiles<Isa>::PACKED_VECTORS * Isa::LANES) + PACKED_ROWS * PACKED_DEPTH;
}

// Columns [j, j + cols) of `depth` rows of the right factor into panels of
// PANEL columns, k-th row of a panel at k * PANEL, columns past the end zero.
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
void pack_left(std::int32_t* panels, const std::int32_t* left, std::size_t inner, std::size_t rows,
               std::size_t depth) {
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

template <class Isa>
void multiply_packed(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                     std::size_t inner, std::size_t width, std::int32_t* panels) {
    constexpr std::size_t TILE_ROWS = Tiles<Isa>::PACKED_ROWS;
    constexpr std::size_t VECTORS = Tiles<Isa>::PACKED_VECTORS;
    constexpr std::size_t TILE_COLS = VECTORS * Isa::LANES;
    static_assert(PACKED_ROWS % TILE_ROWS == 0);
    std::int32_t* right_panels = panels;
    std::int32_t* left_panels = panels + PACKED_DEPTH * (PACKED_WIDTH + TILE_COLS);
    for (std::size_t j0 = 0; j0 < width; j0 += PACKED_WIDTH) {
        const std::size_t block_cols = smaller(PACKED_WIDTH, width - j0);
        for (std::size_t k0 = 0; k0 < inner; k0 += PACKED_DEPTH) {
            const std::size_t depth = smaller(PACKED_DEPTH, inner - k0);
            pack_right<TILE_COLS>(right_panels, right + k0 * width + j0, width, depth, block_cols);
            for (std::size_t i0 = 0; i0 < rows; i0 += PACKED_ROWS) {
                const std::size_t block_rows = smaller(PACKED_ROWS, rows - i0);
                pack_left<TILE_ROWS>(left_panels, left + i0 * inner + k0, inner, block_rows, depth);
                for (std::size_t j = 0; j < block_cols; j += TILE_COLS) {
                    const std::size_t cols = smaller(TILE_COLS, block_cols - j);
                    const Strip s{left_panels, 1, TILE_ROWS, right_panels + j * depth, TILE_COLS, depth, depth,
                                  nullptr, 0, out + i0 * width + j0 + j, width, cols};
                    update_strip_of_width<Isa, VECTORS, TILE_ROWS>(s, block_rows,
                                                                  (cols + Isa::LANES - 1) / Isa::LANES, depth);
                }
            }
        }
    }
}

void Sse2::dot_products(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                        std::size_t inner) {
    multiply_dot<Sse2>(left, right, out, rows, inner);
}

void Sse2::direct_product(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                          std::size_t inner, std::size_t width) {
    multiply_direct<Sse2>(left, right, out, rows, inner, width);
}

void Sse2::packed_product(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                          std::size_t inner, std::size_t width, std::int32_t* panels) {
    multiply_packed<Sse2>(left, right, out, rows, inner, width, panels);
}

void Avx2::dot_products(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                        std::size_t inner) {
    multiply_dot<Avx2>(left, right, out, rows, inner);
}

void Avx2::direct_product(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                          std::size_t inner, std::size_t width) {
    multiply_direct<Avx2>(left, right, out, rows, inner, width);
}

void Avx2::packed_product(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                          std::size_t inner, std::size_t width, std::int32_t* panels) {
    multiply_packed<Avx2>(left, right, out, rows, inner, width, panels);
}

// Storage for packed panels, 64-byte aligned, kept between products so that a
// long chain of them does not allocate for each.
std::int32_t* panel_storage(std::size_t count) {
    constexpr std::size_t ALIGNMENT = 64 / sizeof(std::int32_t);
    static std::vector<std::int32_t> storage;
    if (storage.size() < count + ALIGNMENT) {
        storage.resize(count + ALIGNMENT);
    }
    const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
    return storage.data() + (ALIGNMENT - address / sizeof(std::int32_t) % ALIGNMENT) % ALIGNMENT;
}


// Packing copies the right factor once per block of rows and the left one once
// per block of columns; it pays where many rows share each copy and the
// factors are too large to be read straight from the caches.
bool packing_pays(std::size_t rows, std::size_t inner, std::size_t width) {
    if (force_regime) {
        return force_regime == 2;
    }
    return rows >= 16 && inner * width >= 16384;
}

template <class Isa>
void multiply_vectorised(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                         std::size_t inner, std::size_t width) {
    if (rows == 0 || inner == 0 || width == 0) {
        return;
    }
    if (width == 1) {
        Isa::dot_products(left, right, out, rows, inner);
    } else if (packing_pays(rows, inner, width)) {
        Isa::packed_product(left, right, out, rows, inner, width, panel_storage(packed_elements<Isa>()));
    } else {
        Isa::direct_product(left, right, out, rows, inner, width);
    }
}

}  // namespace

bool kernel_supported(ProductKernel kernel) {
    switch (kernel) {
    case ProductKernel::PLAIN:
        return true;
    case ProductKernel::SSE2:
        return __builtin_cpu_supports("sse2");
    case ProductKernel::AVX2:
        return __builtin_cpu_supports("avx2");
    }
    return false;
}

ProductKernel best_kernel() {
    static const ProductKernel best = kernel_supported(ProductKernel::AVX2)   ? ProductKernel::AVX2
                                      : kernel_supported(ProductKernel::SSE2) ? ProductKernel::SSE2
                                                                              : ProductKernel::PLAIN;
    return best;
}

void multiply_with(ProductKernel kernel, const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                   std::size_t rows, std::size_t inner, std::size_t width) {
    switch (kernel) {
    case ProductKernel::PLAIN:
        multiply_plain(left, right, out, rows, inner, width);
        return;
    case ProductKernel::SSE2:
        multiply_vectorised<Sse2>(left, right, out, rows, inner, width);
        return;
    case ProductKernel::AVX2:
        multiply_vectorised<Avx2>(left, right, out, rows, inner, width);
        return;
    }
}
