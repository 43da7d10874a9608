// The small chain in AVX2: a chain of small factors multiplied in registers.
#include "chain/small_chain_avx2.hpp"

#include <immintrin.h>

#include "platform/vector_target.hpp"
#include "product/product_small.hpp"

namespace {

#define SMALL_CHAIN_TARGET VECTOR_TARGET("avx2")

// Lanes below n set, for n from 0 to SMALL_SIDE.
alignas(16) constexpr std::int32_t LANES_BELOW[SMALL_SIDE + 1][SMALL_SIDE] = {
    {0, 0, 0, 0}, {-1, 0, 0, 0}, {-1, -1, 0, 0}, {-1, -1, -1, 0}, {-1, -1, -1, -1}};

SMALL_CHAIN_TARGET inline __m128i lanes_below(std::size_t n) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(LANES_BELOW[n]));
}

// The masks of a factor `height` x `width` read as rows that must be zero
// past its height: the lanes of its width in each of its rows, none past.
struct RowLanes {
    alignas(16) std::int32_t lanes[SMALL_SIDE + 1][SMALL_SIDE + 1][SMALL_SIDE][SMALL_SIDE];
};

constexpr RowLanes row_lanes() {
    RowLanes t{};
    for (std::size_t height = 0; height <= SMALL_SIDE; ++height) {
        for (std::size_t width = 0; width <= SMALL_SIDE; ++width) {
            for (std::size_t r = 0; r < height; ++r) {
                for (std::size_t j = 0; j < width; ++j) {
                    t.lanes[height][width][r][j] = -1;
                }
            }
        }
    }
    return t;
}

constexpr RowLanes ROW_LANES = row_lanes();

// A row of a small factor, read whole from its storage (which has room for a
// 4x4 block, so the load stays inside it) and kept to the lanes `lanes`
// points at: those of the factor's width, none for a row past its height.
static_assert(SMALL_SIDE * SMALL_SIDE <= ELEMENTS_LEAST_CAPACITY, "a small factor's rows are read whole");

SMALL_CHAIN_TARGET inline __m128i whole_row(const std::int32_t* row, const __m128i* lanes) {
    return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)), _mm_load_si128(lanes));
}

// The product so far: a vector a row, whose lanes past `cols` are zero.
template <std::size_t ROWS>
struct ProductRows {
    __m128i row[ROWS];
    std::size_t cols;
};

template <std::size_t ROWS>
SMALL_CHAIN_TARGET inline ProductRows<ROWS> load_rows(const std::int32_t* elements, std::size_t cols) {
    ProductRows<ROWS> p;
    const __m128i lanes = lanes_below(cols);
    for (std::size_t i = 0; i < ROWS; ++i) {
        p.row[i] = _mm_maskload_epi32(elements + i * cols, lanes);
    }
    p.cols = cols;
    return p;
}

// p times `factor`, at most SMALL_SIDE wide: each row by the factor's four
// rows, loaded whole from its storage, which has room for a 4x4 block. A row
// past the factor's height meets the product's zero lanes, and the lanes
// past the factor's width (the next row's elements) are cleared from the
// product after the step. So every shape takes the same four products a row,
// and no branch on the shape.
template <std::size_t ROWS>
SMALL_CHAIN_TARGET inline void multiply_step(ProductRows<ROWS>& p, const Matrix& factor, std::size_t width) {
    const std::int32_t* elements = factor.elements.data();
    const __m128i width_lanes = lanes_below(width);
    __m128i factor_rows[SMALL_SIDE];
    for (std::size_t r = 0; r < SMALL_SIDE; ++r) {
        factor_rows[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(elements + r * width));
    }
    for (std::size_t i = 0; i < ROWS; ++i) {
        const __m128i a = p.row[i];
        const __m128i p0 = _mm_mullo_epi32(_mm_shuffle_epi32(a, 0x00), factor_rows[0]);
        const __m128i p1 = _mm_mullo_epi32(_mm_shuffle_epi32(a, 0x55), factor_rows[1]);
        const __m128i p2 = _mm_mullo_epi32(_mm_shuffle_epi32(a, 0xAA), factor_rows[2]);
        const __m128i p3 = _mm_mullo_epi32(_mm_shuffle_epi32(a, 0xFF), factor_rows[3]);
        p.row[i] = _mm_and_si128(_mm_add_epi32(_mm_add_epi32(p0, p1), _mm_add_epi32(p2, p3)), width_lanes);
    }
    p.cols = width;
}

// Multiplies p by factors[0], factors[1], ... while each is at most
// SMALL_SIDE wide, at most `count`; returns how many.
template <std::size_t ROWS>
SMALL_CHAIN_TARGET inline std::size_t multiply_rows(ProductRows<ROWS>& p, const Matrix* const* factors,
                                                    std::size_t count) {
    std::size_t taken = 0;
    for (; taken < count; ++taken) {
        const Matrix& factor = *factors[taken];
        const auto width = static_cast<std::size_t>(factor.cols);
        if (width - 1 >= SMALL_SIDE) {
            break;
        }
        multiply_step(p, factor, width);
    }
    return taken;
}

// out = p's `rows` rows of `cols` (WRITE), or out += them negated first where
// `negate` is -1 (ADD, for a subtraction too; 0 leaves them): in a sum whose terms are added and taken away
// in no order a processor could guess, the sign is data rather than a branch
// or a choice of kernel. A sum is met one element at a time with plain loads
// and stores: the next term reads it again at once, and a load waits for a
// masked store to reach the cache where a plain store is forwarded to it.
template <Into INTO>
SMALL_CHAIN_TARGET inline void store_product(const __m128i* p, std::size_t rows, std::size_t cols, std::int32_t negate,
                                             std::int32_t* out) {
    static_assert(INTO != Into::SUBTRACT, "the sign is data: `negate`");
    if constexpr (INTO == Into::WRITE) {
        const __m128i lanes = lanes_below(cols);
        for (std::size_t i = 0; i < rows; ++i) {
            _mm_maskstore_epi32(out + i * cols, lanes, p[i]);
        }
        return;
    }
    const __m128i sign = _mm_set1_epi32(negate);
    alignas(16) std::uint32_t values[SMALL_SIDE][SMALL_SIDE];
    for (std::size_t i = 0; i < rows; ++i) {
        _mm_store_si128(reinterpret_cast<__m128i*>(values[i]), _mm_sub_epi32(_mm_xor_si128(p[i], sign), sign));
    }
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < cols; ++j) {
            out[i * cols + j] = static_cast<std::int32_t>(static_cast<std::uint32_t>(out[i * cols + j]) + values[i][j]);
        }
    }
}

template <std::size_t ROWS>
SMALL_CHAIN_TARGET SmallPrefix prefix_of_rows(const std::int32_t* so_far, std::size_t inner,
                                              const Matrix* const* factors, std::size_t count, std::int32_t* out) {
    ProductRows<ROWS> p = load_rows<ROWS>(so_far, inner);
    const std::size_t taken = multiply_rows(p, factors, count);
    if (taken > 0) {
        store_product<Into::WRITE>(p.row, ROWS, p.cols, 0, out);
    }
    return {taken, p.cols};
}

template <std::size_t ROWS, Into INTO>
SMALL_CHAIN_TARGET bool chain_of_rows(const Matrix* const* factors, std::size_t count, std::int32_t negate,
                                      std::int32_t* out) {
    const Matrix& first = *factors[0];
    ProductRows<ROWS> p = load_rows<ROWS>(first.elements.data(), static_cast<std::size_t>(first.cols));
    if (multiply_rows(p, factors + 1, count - 1) != count - 1) {
        return false;
    }
    store_product<INTO>(p.row, ROWS, p.cols, negate, out);
    return true;
}

// Right to left: the product so far is that of the factors after the one
// being multiplied, a vector a row, with zero lanes past its width (the last
// factor's) and zero rows past its height. A step forms each of four rows as
// the factor's row (zero past the factor's height) times the product's rows,
// the same four multiplies a row for every shape.
template <Into INTO>
SMALL_CHAIN_TARGET bool chain_from_right(const Matrix* const* factors, std::size_t count, std::int32_t negate,
                                         std::int32_t* out) {
    const Matrix& last = *factors[count - 1];
    const auto cols = static_cast<std::size_t>(last.cols);
    std::size_t height = static_cast<std::size_t>(last.rows);
    if (cols - 1 >= SMALL_SIDE || height - 1 >= SMALL_SIDE) {
        return false;
    }
    __m128i p[SMALL_SIDE];
    const auto* last_lanes = reinterpret_cast<const __m128i*>(ROW_LANES.lanes[height][cols]);
    for (std::size_t r = 0; r < SMALL_SIDE; ++r) {
        p[r] = whole_row(last.elements.data() + r * cols, last_lanes + r);
    }
    for (std::size_t t = count - 1; t-- > 0;) {
        const Matrix& factor = *factors[t];
        const auto rows = static_cast<std::size_t>(factor.rows);
        if (rows - 1 >= SMALL_SIDE) {
            return false;
        }
        const std::int32_t* elements = factor.elements.data();
        const auto* lanes = reinterpret_cast<const __m128i*>(ROW_LANES.lanes[rows][height]);
        __m128i next[SMALL_SIDE];
        for (std::size_t i = 0; i < SMALL_SIDE; ++i) {
            const __m128i a = whole_row(elements + i * height, lanes + i);
            const __m128i p0 = _mm_mullo_epi32(_mm_shuffle_epi32(a, 0x00), p[0]);
            const __m128i p1 = _mm_mullo_epi32(_mm_shuffle_epi32(a, 0x55), p[1]);
            const __m128i p2 = _mm_mullo_epi32(_mm_shuffle_epi32(a, 0xAA), p[2]);
            const __m128i p3 = _mm_mullo_epi32(_mm_shuffle_epi32(a, 0xFF), p[3]);
            next[i] = _mm_add_epi32(_mm_add_epi32(p0, p1), _mm_add_epi32(p2, p3));
        }
        for (std::size_t i = 0; i < SMALL_SIDE; ++i) {
            p[i] = next[i];
        }
        height = rows;
    }
    store_product<INTO>(p, height, cols, negate, out);
    return true;
}

using ChainKernel = bool (*)(const Matrix* const*, std::size_t, std::int32_t, std::int32_t*);

// The chain kernels that write their output and that add into it, by rows.
constexpr ChainKernel CHAIN_KERNELS[2][SMALL_SIDE] = {
    {chain_of_rows<1, Into::WRITE>, chain_of_rows<2, Into::WRITE>, chain_of_rows<3, Into::WRITE>,
     chain_of_rows<4, Into::WRITE>},
    {chain_of_rows<1, Into::ADD>, chain_of_rows<2, Into::ADD>, chain_of_rows<3, Into::ADD>,
     chain_of_rows<4, Into::ADD>},
};

}  // namespace

SmallPrefix multiply_small_prefix_avx2(const std::int32_t* so_far, std::size_t rows, std::size_t inner,
                                       const Matrix* const* factors, std::size_t count, std::int32_t* out) {
    if (inner - 1 >= SMALL_SIDE) {
        return {0, inner};
    }
    switch (rows) {
    case 1:
        return prefix_of_rows<1>(so_far, inner, factors, count, out);
    case 2:
        return prefix_of_rows<2>(so_far, inner, factors, count, out);
    case 3:
        return prefix_of_rows<3>(so_far, inner, factors, count, out);
    case 4:
        return prefix_of_rows<4>(so_far, inner, factors, count, out);
    default:
        return {0, inner};
    }
}

bool multiply_small_chain_avx2(const Matrix* const* factors, std::size_t count, Into into, std::int32_t* out) {
    const Matrix& first = *factors[0];
    const auto rows = static_cast<std::size_t>(first.rows);
    if (rows - 1 >= SMALL_SIDE || static_cast<std::size_t>(first.cols) - 1 >= SMALL_SIDE) {
        return false;
    }
    const std::int32_t negate = into == Into::SUBTRACT ? -1 : 0;
    return CHAIN_KERNELS[into == Into::WRITE ? 0 : 1][rows - 1](factors, count, negate, out);
}

bool multiply_small_chain_from_right_avx2(const Matrix* const* factors, std::size_t count, Into into,
                                          std::int32_t* out) {
    const std::int32_t negate = into == Into::SUBTRACT ? -1 : 0;
    return into == Into::WRITE ? chain_from_right<Into::WRITE>(factors, count, negate, out)
                               : chain_from_right<Into::ADD>(factors, count, negate, out);
}
