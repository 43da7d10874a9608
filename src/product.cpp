#include "product.hpp"

#include <emmintrin.h>
#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "vector_target.hpp"

// The vector code is written once, in templates over an instruction set (Sse2,
// Avx2) whose operations are compiled for that set alone. Each entry point is
// compiled for its set and flattened, so that the templates and the operations
// they call become code of one instruction set, called only after a check of
// the processor.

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

// Whether a product adds into `out`, or overwrites it as if it were zero.
enum class Start { ADD_TO_OUT, FROM_ZERO };

void clear_elements(std::int32_t* out, std::size_t count) {
    if (count > 0) {
        std::memset(out, 0, count * sizeof(std::int32_t));
    }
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

// out[i] += row i of the left factor times the right one, a single column
// shorter than a vector: the plain loop with one loop fewer.
template <Start START>
void multiply_short_column(const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                           std::size_t rows, std::size_t inner) {
    for (std::size_t i = 0; i < rows; ++i) {
        std::uint32_t total = START == Start::FROM_ZERO ? 0 : as_unsigned(out[i]);
        for (std::size_t k = 0; k < inner; ++k) {
            total += as_unsigned(left[i * inner + k]) * as_unsigned(right[k]);
        }
        out[i] = as_signed(total);
    }
}

// out += left * right where the inner size is 1, for rows narrower than a
// vector: the plain loop with one loop fewer.
template <Start START>
void multiply_short_rank_one(const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                             std::size_t rows, std::size_t width) {
    for (std::size_t i = 0; i < rows; ++i) {
        const std::uint32_t factor = as_unsigned(left[i]);
        std::int32_t* out_row = out + i * width;
        for (std::size_t j = 0; j < width; ++j) {
            const std::uint32_t start = START == Start::FROM_ZERO ? 0 : as_unsigned(out_row[j]);
            out_row[j] = as_signed(start + factor * as_unsigned(right[j]));
        }
    }
}

// What the vector templates ask of an instruction set: a Sum of LANES
// consecutive output elements, a Factor to multiply LANES elements by, and
// loads and stores of all LANES elements or of the first few alone, as a Part
// made once for a count (0 < count < LANES) says. Operations take and give
// vectors by reference only, so that no vector passes through a call of the
// default instruction set's calling convention where an operation is not
// inlined (unoptimised builds).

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
    struct Part {
        std::size_t count;
    };

    VECTOR_TARGET("sse2") static void make_part(Part& part, std::size_t count) {
        part.count = count;
    }
    VECTOR_TARGET("sse2") static __m128i load_vector(const std::int32_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    // The first part.count elements, the rest zero.
    VECTOR_TARGET("sse2") static __m128i load_vector_partial(const std::int32_t* p, const Part& part) {
        if (part.count == 1) {
            return _mm_cvtsi32_si128(p[0]);
        }
        const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        return part.count == 2 ? low : _mm_unpacklo_epi64(low, _mm_cvtsi32_si128(p[2]));
    }
    VECTOR_TARGET("sse2") static void split(__m128i v, __m128i& even, __m128i& odd) {
        even = v;
        odd = _mm_srli_epi64(v, 32);
    }
    VECTOR_TARGET("sse2") static __m128i merged(const Sum& sum) {
        return _mm_unpacklo_epi32(_mm_shuffle_epi32(sum.even, _MM_SHUFFLE(0, 0, 2, 0)),
                                  _mm_shuffle_epi32(sum.odd, _MM_SHUFFLE(0, 0, 2, 0)));
    }

    VECTOR_TARGET("sse2") static void clear(Sum& sum) {
        sum.even = sum.odd = _mm_setzero_si128();
    }
    VECTOR_TARGET("sse2") static void load(Sum& sum, const std::int32_t* p) {
        split(load_vector(p), sum.even, sum.odd);
    }
    VECTOR_TARGET("sse2") static void load_partial(Sum& sum, const std::int32_t* p, const Part& part) {
        split(load_vector_partial(p, part), sum.even, sum.odd);
    }
    VECTOR_TARGET("sse2") static void store(const Sum& sum, std::int32_t* p) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), merged(sum));
    }
    VECTOR_TARGET("sse2") static void store_partial(const Sum& sum, std::int32_t* p, const Part& part) {
        __m128i v = merged(sum);
        if (part.count & 2) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
            v = _mm_srli_si128(v, 8);
            p += 2;
        }
        if (part.count & 1) {
            *p = _mm_cvtsi128_si32(v);
        }
    }
    VECTOR_TARGET("sse2") static void broadcast(Factor& factor, std::int32_t value) {
        factor.even = factor.odd = _mm_set1_epi32(value);
    }
    VECTOR_TARGET("sse2") static void load_factor(Factor& factor, const std::int32_t* p) {
        split(load_vector(p), factor.even, factor.odd);
    }
    VECTOR_TARGET("sse2") static void multiply_add_vector(Sum& sum, const Factor& factor, __m128i v) {
        sum.even = _mm_add_epi32(sum.even, _mm_mul_epu32(v, factor.even));
        sum.odd = _mm_add_epi32(sum.odd, _mm_mul_epu32(_mm_srli_epi64(v, 32), factor.odd));
    }
    // sum += factor * p[0 .. LANES)
    VECTOR_TARGET("sse2") static void multiply_add(Sum& sum, const Factor& factor, const std::int32_t* p) {
        multiply_add_vector(sum, factor, load_vector(p));
    }
    VECTOR_TARGET("sse2")
    static void multiply_add_partial(Sum& sum, const Factor& factor, const std::int32_t* p, const Part& part) {
        multiply_add_vector(sum, factor, load_vector_partial(p, part));
    }
    VECTOR_TARGET("sse2") static std::uint32_t total(const Sum& sum) {
        const __m128i both = _mm_add_epi32(sum.even, sum.odd);
        return as_unsigned(_mm_cvtsi128_si32(both)) + as_unsigned(_mm_cvtsi128_si32(_mm_srli_si128(both, 8)));
    }

    template <Start START>
    VECTOR_TARGET_FLATTENED("sse2")
    static void dot_products(const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                             std::size_t rows, std::size_t inner);
    template <Start START>
    VECTOR_TARGET_FLATTENED("sse2")
    static void rank_one_update(const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                                std::size_t rows, std::size_t width);
    template <Start START>
    VECTOR_TARGET_FLATTENED("sse2")
    static void row_product(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t inner,
                            std::size_t width);
    template <Start START>
    VECTOR_TARGET_FLATTENED("sse2")
    static void direct_product(const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                               std::size_t rows, std::size_t inner, std::size_t width);
    template <Start START>
    VECTOR_TARGET_FLATTENED("sse2")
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
    struct Part {
        __m256i mask;
        std::size_t count;
    };

    VECTOR_TARGET("avx2") static void make_part(Part& part, std::size_t count) {
        part.mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count)),
                                       _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        part.count = count;
    }
    VECTOR_TARGET("avx2") static __m256i load_vector_partial(const std::int32_t* p, const Part& part) {
        return _mm256_maskload_epi32(p, part.mask);
    }

    VECTOR_TARGET("avx2") static void clear(Sum& sum) {
        sum.lanes = _mm256_setzero_si256();
    }
    VECTOR_TARGET("avx2") static void load(Sum& sum, const std::int32_t* p) {
        sum.lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    // The first count elements (count < 4), the rest zero.
    VECTOR_TARGET("avx2") static __m128i load_short(const std::int32_t* p, std::size_t count) {
        if (count & 2) {
            const __m128i pair = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
            return count & 1 ? _mm_insert_epi32(pair, p[2], 2) : pair;
        }
        return count & 1 ? _mm_cvtsi32_si128(p[0]) : _mm_setzero_si128();
    }
    // In the pieces store_partial writes, not masked: a load that covers a
    // narrower store just before waits until that store has left the core,
    // where one of its own size takes the value straight from it.
    VECTOR_TARGET("avx2") static void load_partial(Sum& sum, const std::int32_t* p, const Part& part) {
        if (part.count & 4) {
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            sum.lanes = _mm256_inserti128_si256(_mm256_castsi128_si256(low), load_short(p + 4, part.count & 3), 1);
        } else {
            sum.lanes = _mm256_zextsi128_si256(load_short(p, part.count));
        }
    }
    VECTOR_TARGET("avx2") static void store(const Sum& sum, std::int32_t* p) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), sum.lanes);
    }
    // In pieces: a masked store costs several times as much on some processors.
    VECTOR_TARGET("avx2") static void store_partial(const Sum& sum, std::int32_t* p, const Part& part) {
        __m128i v = _mm256_castsi256_si128(sum.lanes);
        if (part.count & 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
            v = _mm256_extracti128_si256(sum.lanes, 1);
            p += 4;
        }
        if (part.count & 2) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
            v = _mm_srli_si128(v, 8);
            p += 2;
        }
        if (part.count & 1) {
            *p = _mm_cvtsi128_si32(v);
        }
    }
    VECTOR_TARGET("avx2") static void broadcast(Factor& factor, std::int32_t value) {
        factor.lanes = _mm256_set1_epi32(value);
    }
    VECTOR_TARGET("avx2") static void load_factor(Factor& factor, const std::int32_t* p) {
        factor.lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    VECTOR_TARGET("avx2") static void multiply_add(Sum& sum, const Factor& factor, const std::int32_t* p) {
        sum.lanes = _mm256_add_epi32(
            sum.lanes, _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), factor.lanes));
    }
    VECTOR_TARGET("avx2")
    static void multiply_add_partial(Sum& sum, const Factor& factor, const std::int32_t* p, const Part& part) {
        sum.lanes = _mm256_add_epi32(sum.lanes, _mm256_mullo_epi32(load_vector_partial(p, part), factor.lanes));
    }
    VECTOR_TARGET("avx2") static std::uint32_t total(const Sum& sum) {
        __m128i v = _mm_add_epi32(_mm256_castsi256_si128(sum.lanes), _mm256_extracti128_si256(sum.lanes, 1));
        v = _mm_add_epi32(v, _mm_srli_si128(v, 8));
        v = _mm_add_epi32(v, _mm_srli_si128(v, 4));
        return as_unsigned(_mm_cvtsi128_si32(v));
    }

    template <Start START>
    VECTOR_TARGET_FLATTENED("avx2")
    static void dot_products(const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                             std::size_t rows, std::size_t inner);
    template <Start START>
    VECTOR_TARGET_FLATTENED("avx2")
    static void rank_one_update(const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                                std::size_t rows, std::size_t width);
    template <Start START>
    VECTOR_TARGET_FLATTENED("avx2")
    static void row_product(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t inner,
                            std::size_t width);
    template <Start START>
    VECTOR_TARGET_FLATTENED("avx2")
    static void direct_product(const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                               std::size_t rows, std::size_t inner, std::size_t width);
    template <Start START>
    VECTOR_TARGET_FLATTENED("avx2")
    static void packed_product(const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                               std::size_t rows, std::size_t inner, std::size_t width, std::int32_t* panels);
};

// Tiles: the tile shapes that keep every sum in a register. Each set has eight
// vector registers (32-bit code); a tile of `vectors` vectors across and
// rows(vectors) rows leaves two of them for a factor and a product.
template <class Isa>
struct Tiles;

template <>
struct Tiles<Avx2> {
    static constexpr std::size_t MAX_VECTORS = 3;
    static constexpr std::size_t rows(std::size_t vectors) { return vectors == 1 ? 6 : vectors == 2 ? 3 : 2; }
    // The packed tile: 2 rows by 3 vectors.
    static constexpr std::size_t PACKED_ROWS = 2;
    static constexpr std::size_t PACKED_VECTORS = 3;
    // Packing pays from this many rows and elements of the right factor on (packing_pays).
    static constexpr std::size_t PACKING_ROWS = 256;
    static constexpr std::size_t PACKING_ELEMENTS = 1 << 18;
};

// Each SSE2 sum takes two registers and each product a third for its odd lanes.
template <>
struct Tiles<Sse2> {
    static constexpr std::size_t MAX_VECTORS = 2;
    static constexpr std::size_t rows(std::size_t vectors) { return vectors == 1 ? 2 : 1; }
    static constexpr std::size_t PACKED_ROWS = 1;
    static constexpr std::size_t PACKED_VECTORS = 2;
    static constexpr std::size_t PACKING_ROWS = 16;
    static constexpr std::size_t PACKING_ELEMENTS = 1 << 16;
};

// How a tile's last vector reaches past the product's last column: not at all,
// in `out` alone (packed panels are padded with zeros), or in `out` and in the
// rows of the right factor.
enum class Edge { NONE, OUT, OUT_AND_RIGHT };

// A strip of columns of the product: element (r, k) of the left factor is
// left[r * left_row_step + k * left_k_step], row k of the right factor starts
// at right + k * right_step, and rows of `out` are out_step apart. Rows of the
// right factor below safe_depth may be read whole to the tiles' last vector,
// past the strip into the next row; the rest only in part, as they may reach
// past the end of the array.
struct Strip {
    const std::int32_t* left;
    std::size_t left_row_step, left_k_step;
    const std::int32_t* right;
    std::size_t right_step;
    std::size_t depth, safe_depth;
    std::int32_t* out;
    std::size_t out_step;
};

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

// out[r][j] += sum over k < depth of left(r, k) * right(k, j), for r < ROWS
// and the strip's first VECTORS vectors of columns, the last of them perhaps
// in part, with the sums held in registers throughout. The rows read in part
// come in a loop of their own, so that the loop over the others keeps every
// register for sums.
template <class Isa, std::size_t ROWS, std::size_t VECTORS, Edge EDGE, Start START>
inline void update_tile(const Strip& s, const std::int32_t* left, std::int32_t* out, const typename Isa::Part& part) {
    constexpr std::size_t LANES = Isa::LANES;
    constexpr std::size_t WHOLE = EDGE == Edge::NONE ? VECTORS : VECTORS - 1;
    typename Isa::Sum sums[ROWS][VECTORS];
    if constexpr (START == Start::FROM_ZERO) {
#pragma GCC unroll 8
        for (std::size_t r = 0; r < ROWS; ++r) {
#pragma GCC unroll 8
            for (std::size_t v = 0; v < VECTORS; ++v) {
                Isa::clear(sums[r][v]);
            }
        }
    } else {
#pragma GCC unroll 8
        for (std::size_t r = 0; r < ROWS; ++r) {
#pragma GCC unroll 8
            for (std::size_t v = 0; v < WHOLE; ++v) {
                Isa::load(sums[r][v], out + r * s.out_step + v * LANES);
            }
            if constexpr (EDGE != Edge::NONE) {
                Isa::load_partial(sums[r][WHOLE], out + r * s.out_step + WHOLE * LANES, part);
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
template <class Isa, std::size_t ROWS, std::size_t VECTORS, Edge EDGE, Start START>
void update_strip(const Strip& s, std::size_t first, std::size_t rows, std::size_t left_tile_step,
                  const typename Isa::Part& part) {
    std::size_t i = first;
    for (; i + ROWS <= rows; i += ROWS) {
        update_tile<Isa, ROWS, VECTORS, EDGE, START>(s, s.left + i * left_tile_step, s.out + i * s.out_step, part);
    }
    if constexpr (ROWS > 1) {
        if (i < rows) {
            update_strip<Isa, ROWS - 1, VECTORS, EDGE, START>(s, i, rows, left_tile_step, part);
        }
    }
}

// The strip `cols` columns wide (at most VECTORS vectors) in tiles as wide as
// it, ROWS high or, by default, as high as registers allow at that width.
template <class Isa, Edge EDGE, Start START, std::size_t VECTORS, std::size_t ROWS = 0>
void update_strip_of_width(const Strip& s, std::size_t rows, std::size_t cols, std::size_t left_tile_step) {
    constexpr std::size_t LANES = Isa::LANES;
    if constexpr (VECTORS > 1) {
        if (cols <= (VECTORS - 1) * LANES) {
            update_strip_of_width<Isa, EDGE, START, VECTORS - 1, ROWS>(s, rows, cols, left_tile_step);
            return;
        }
    }
    constexpr std::size_t TILE_ROWS = ROWS ? ROWS : Tiles<Isa>::rows(VECTORS);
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
template <class Isa, Start START, std::size_t ROWS = 0>
void multiply_direct(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                     std::size_t inner, std::size_t width) {
    constexpr std::size_t LANES = Isa::LANES;
    constexpr std::size_t STRIP = Tiles<Isa>::MAX_VECTORS * LANES;
    for (std::size_t j = 0; j < width; j += STRIP) {
        const std::size_t cols = smaller(STRIP, width - j);
        // Reading the strip's last vector whole reaches past_end elements past
        // its last column: into the next row, or past the end of the array in
        // the last rows.
        const std::size_t past_end = (cols + LANES - 1) / LANES * LANES - cols;
        const std::size_t unsafe_rows = smaller(inner, (past_end + width - 1) / width);
        const Strip s{left, inner, 1, right + j, width, inner, inner - unsafe_rows, out + j, width};
        update_strip_of_width<Isa, Edge::OUT_AND_RIGHT, START, Tiles<Isa>::MAX_VECTORS, ROWS>(s, rows, cols, inner);
    }
}

// out[i] += the dot product of row i of the left factor with the right one, a
// single column.
template <class Isa, Start START>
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
        std::uint32_t total = (START == Start::FROM_ZERO ? 0 : as_unsigned(out[i])) + Isa::total(sum);
        for (std::size_t k = whole; k < inner; ++k) {
            total += as_unsigned(row[k]) * as_unsigned(right[k]);
        }
        out[i] = as_signed(total);
    }
}

// out += left * right where the inner size is 1: each row of `out` plus its
// element of the left factor times the right factor's one row. Nothing is
// summed across k, so nothing needs to stay in registers.
template <class Isa, Start START>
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
            if constexpr (START == Start::FROM_ZERO) {
                Isa::clear(sum);
            } else {
                Isa::load(sum, out_row + j);
            }
            Isa::multiply_add(sum, factor, right + j);
            Isa::store(sum, out_row + j);
        }
        if (whole < width) {
            if constexpr (START == Start::FROM_ZERO) {
                Isa::clear(sum);
            } else {
                Isa::load_partial(sum, out_row + whole, part);
            }
            Isa::multiply_add_partial(sum, factor, right + whole, part);
            Isa::store_partial(sum, out_row + whole, part);
        }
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

template <class Isa, Start START>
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
                    const Strip s{left_panels, 1,     TILE_ROWS, right_panels + j * depth,   TILE_COLS,
                                  depth,       depth, out + i0 * width + j0 + j, width};
                    const std::size_t cols = smaller(TILE_COLS, block_cols - j);
                    // The first block of the inner size starts from zero where
                    // the product is written over `out`.
                    if (START == Start::FROM_ZERO && k0 == 0) {
                        update_strip_of_width<Isa, Edge::OUT, Start::FROM_ZERO, VECTORS, TILE_ROWS>(s, block_rows,
                                                                                                   cols, depth);
                    } else {
                        update_strip_of_width<Isa, Edge::OUT, Start::ADD_TO_OUT, VECTORS, TILE_ROWS>(s, block_rows,
                                                                                                    cols, depth);
                    }
                }
            }
        }
    }
}

template <Start START>
void Sse2::dot_products(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                        std::size_t inner) {
    multiply_dot<Sse2, START>(left, right, out, rows, inner);
}

template <Start START>
void Sse2::rank_one_update(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                           std::size_t width) {
    multiply_rank_one<Sse2, START>(left, right, out, rows, width);
}

template <Start START>
void Sse2::row_product(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t inner,
                       std::size_t width) {
    multiply_direct<Sse2, START, 1>(left, right, out, 1, inner, width);
}

template <Start START>
void Sse2::direct_product(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                          std::size_t inner, std::size_t width) {
    multiply_direct<Sse2, START>(left, right, out, rows, inner, width);
}

template <Start START>
void Sse2::packed_product(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                          std::size_t inner, std::size_t width, std::int32_t* panels) {
    multiply_packed<Sse2, START>(left, right, out, rows, inner, width, panels);
}

template <Start START>
void Avx2::dot_products(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                        std::size_t inner) {
    multiply_dot<Avx2, START>(left, right, out, rows, inner);
}

template <Start START>
void Avx2::rank_one_update(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                           std::size_t width) {
    multiply_rank_one<Avx2, START>(left, right, out, rows, width);
}

template <Start START>
void Avx2::row_product(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t inner,
                       std::size_t width) {
    multiply_direct<Avx2, START, 1>(left, right, out, 1, inner, width);
}

template <Start START>
void Avx2::direct_product(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                          std::size_t inner, std::size_t width) {
    multiply_direct<Avx2, START>(left, right, out, rows, inner, width);
}

template <Start START>
void Avx2::packed_product(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                          std::size_t inner, std::size_t width, std::int32_t* panels) {
    multiply_packed<Avx2, START>(left, right, out, rows, inner, width, panels);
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
// per block of columns; it pays where many rows share each copy and a strip
// of the right factor no longer stays in the second-level cache between the
// rows passing over it (rows a power of two apart in memory fall into few
// cache sets, so that it does not stay there long before). The figures are
// measured: SSE2's direct tiles, one or two rows high, read each element of a
// strip once for every row or two; AVX2's, two to six rows high, once for
// every two to six.
template <class Isa>
bool packing_pays(std::size_t rows, std::size_t inner, std::size_t width) {
    constexpr std::size_t MIN_SIDE = 256;
    return rows >= Tiles<Isa>::PACKING_ROWS && inner >= MIN_SIDE && width >= MIN_SIDE &&
           inner * width >= Tiles<Isa>::PACKING_ELEMENTS;
}

// The method by shape, each where it measured fastest: a single column as dot
// products; an inner size of 1 as a multiple of the right factor's one row
// added to each row of `out`, in scalar code where rows are short or few
// elements are written: there the vector set-up and partial vectors cost more
// than they save, and a vector store that straddles a cache line is not
// forwarded to the load of the next product adding into the same `out`; large
// products packed; the rest read straight from the factors, a single row in
// code for one-row tiles alone, whose set-up is a fraction of the general one.
template <class Isa, Start START>
void multiply_vectorised(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                         std::size_t inner, std::size_t width) {
    if (rows == 0 || inner == 0 || width == 0) {
        if constexpr (START == Start::FROM_ZERO) {
            clear_elements(out, rows * width);
        }
        return;
    }
    if (width == 1) {
        if (inner < Isa::LANES) {
            multiply_short_column<START>(left, right, out, rows, inner);
        } else {
            Isa::template dot_products<START>(left, right, out, rows, inner);
        }
    } else if (inner == 1) {
        constexpr std::size_t SHORT_ROW = 8;
        constexpr std::size_t FEW_ELEMENTS = 24;
        if (width < SHORT_ROW || rows * width < FEW_ELEMENTS) {
            multiply_short_rank_one<START>(left, right, out, rows, width);
        } else {
            Isa::template rank_one_update<START>(left, right, out, rows, width);
        }
    } else if (packing_pays<Isa>(rows, inner, width)) {
        Isa::template packed_product<START>(left, right, out, rows, inner, width,
                                            panel_storage(packed_elements<Isa>()));
    } else if (rows == 1) {
        Isa::template row_product<START>(left, right, out, inner, width);
    } else {
        Isa::template direct_product<START>(left, right, out, rows, inner, width);
    }
}

// One instance for each entry point, each called once and inlined there.
template <Start START>
void multiply_by(ProductKernel kernel, const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                 std::size_t rows, std::size_t inner, std::size_t width) {
    switch (kernel) {
    case ProductKernel::PLAIN:
        if constexpr (START == Start::FROM_ZERO) {
            clear_elements(out, rows * width);
        }
        multiply_plain(left, right, out, rows, inner, width);
        return;
    case ProductKernel::SSE2:
        multiply_vectorised<Sse2, START>(left, right, out, rows, inner, width);
        return;
    case ProductKernel::AVX2:
        multiply_vectorised<Avx2, START>(left, right, out, rows, inner, width);
        return;
    }
}

}  // namespace

bool product_kernel_supported(ProductKernel kernel) {
    switch (kernel) {
    case ProductKernel::PLAIN:
        return true;
    case ProductKernel::SSE2:
        return processor_has_sse2();
    case ProductKernel::AVX2:
        return processor_has_avx2();
    }
    return false;
}

ProductKernel best_product_kernel() {
    static const ProductKernel best = product_kernel_supported(ProductKernel::AVX2)   ? ProductKernel::AVX2
                                      : product_kernel_supported(ProductKernel::SSE2) ? ProductKernel::SSE2
                                                                              : ProductKernel::PLAIN;
    return best;
}

const char* product_kernel_name(ProductKernel kernel) {
    switch (kernel) {
    case ProductKernel::PLAIN:
        return "plain";
    case ProductKernel::SSE2:
        return "sse2";
    case ProductKernel::AVX2:
        return "avx2";
    }
    return "?";
}

void multiply_with(ProductKernel kernel, const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                   std::size_t rows, std::size_t inner, std::size_t width) {
    multiply_by<Start::ADD_TO_OUT>(kernel, left, right, out, rows, inner, width);
}

void multiply_into(ProductKernel kernel, const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                   std::size_t rows, std::size_t inner, std::size_t width) {
    multiply_by<Start::FROM_ZERO>(kernel, left, right, out, rows, inner, width);
}
