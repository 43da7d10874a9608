#include "product.hpp"

#include <emmintrin.h>
#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <vector>

// The vector kernels are compiled for their instruction sets alone and called
// only after a check of the processor. On 32-bit Windows the stack is only
// guaranteed 4-byte alignment, so they realign it for their vector spills.
#if defined(_WIN32)
#define VECTOR_KERNEL(isa) __attribute__((target(isa), force_align_arg_pointer))
#else
#define VECTOR_KERNEL(isa) __attribute__((target(isa)))
#endif

namespace {

std::uint32_t as_unsigned(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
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
                out_row[j] = static_cast<std::int32_t>(as_unsigned(out_row[j]) + factor * as_unsigned(right_row[j]));
            }
        }
    }
}

// The vector kernels work on a panel: a block of `depth` rows of the right
// factor and CHUNK of its columns, copied so that the kernel reads it straight
// through (any alignment will do). `update` adds the block's share to CHUNK
// elements of each of ROWS_PER_CALL output rows r (out_stride apart, their
// rows of the left factor left_stride apart):
// out_chunk[r][j] += sum over k of left_row[r][k] * panel[k * CHUNK + j].

struct Sse2Kernel {
    static constexpr std::size_t CHUNK = 8;
    static constexpr std::size_t ROWS_PER_CALL = 1;

    // SSE2 has no 32-bit multiply-low, but the low halves of its 32x32->64
    // multiply are exactly that; even and odd lanes are summed apart and merged
    // at the end, since only the low 32 bits of each sum are kept.
    VECTOR_KERNEL("sse2")
    static void update(std::int32_t* out_chunk, std::size_t, const std::int32_t* panel, const std::int32_t* left_row,
                       std::size_t, std::size_t depth) {
        const __m128i out0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out_chunk));
        const __m128i out1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out_chunk + 4));
        __m128i even0 = out0;
        __m128i odd0 = _mm_srli_epi64(out0, 32);
        __m128i even1 = out1;
        __m128i odd1 = _mm_srli_epi64(out1, 32);
        for (std::size_t k = 0; k < depth; ++k) {
            const __m128i factor = _mm_set1_epi32(left_row[k]);
            const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(panel + k * CHUNK));
            const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(panel + k * CHUNK + 4));
            even0 = _mm_add_epi32(even0, _mm_mul_epu32(b0, factor));
            odd0 = _mm_add_epi32(odd0, _mm_mul_epu32(_mm_srli_epi64(b0, 32), factor));
            even1 = _mm_add_epi32(even1, _mm_mul_epu32(b1, factor));
            odd1 = _mm_add_epi32(odd1, _mm_mul_epu32(_mm_srli_epi64(b1, 32), factor));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out_chunk), merge_lanes(even0, odd0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out_chunk + 4), merge_lanes(even1, odd1));
    }

    // Lanes 0 and 2 of `even` and of `odd` back into one vector of four sums.
    VECTOR_KERNEL("sse2")
    static __m128i merge_lanes(__m128i even, __m128i odd) {
        return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                  _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
    }
};

// VECTORS accumulators of eight lanes for each of ROWS output rows: one row of
// four vectors for wide matrices; four rows of one vector for narrow ones,
// where a wider chunk would mostly multiply padding, so that each load of the
// panel serves four rows and a call four times the work.
template <std::size_t VECTORS, std::size_t ROWS>
struct Avx2Kernel {
    static_assert(VECTORS * ROWS <= 4, "32-bit code has eight vector registers");
    static constexpr std::size_t CHUNK = 8 * VECTORS;
    static constexpr std::size_t ROWS_PER_CALL = ROWS;

    VECTOR_KERNEL("avx2")
    static void update(std::int32_t* out_chunk, std::size_t out_stride, const std::int32_t* panel,
                       const std::int32_t* left_row, std::size_t left_stride, std::size_t depth) {
        __m256i acc[ROWS][VECTORS];
#pragma GCC unroll 4
        for (std::size_t r = 0; r < ROWS; ++r) {
#pragma GCC unroll 4
            for (std::size_t v = 0; v < VECTORS; ++v) {
                acc[r][v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out_chunk + r * out_stride) + v);
            }
        }
        for (std::size_t k = 0; k < depth; ++k) {
            const __m256i* b = reinterpret_cast<const __m256i*>(panel + k * CHUNK);
#pragma GCC unroll 4
            for (std::size_t r = 0; r < ROWS; ++r) {
                const __m256i factor = _mm256_set1_epi32(left_row[r * left_stride + k]);
#pragma GCC unroll 4
                for (std::size_t v = 0; v < VECTORS; ++v) {
                    acc[r][v] = _mm256_add_epi32(acc[r][v], _mm256_mullo_epi32(_mm256_loadu_si256(b + v), factor));
                }
            }
        }
#pragma GCC unroll 4
        for (std::size_t r = 0; r < ROWS; ++r) {
#pragma GCC unroll 4
            for (std::size_t v = 0; v < VECTORS; ++v) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out_chunk + r * out_stride) + v, acc[r][v]);
            }
        }
    }
};

// Rows of the right factor per panel, and columns per block of panels: a block
// (128 x 256 elements, 128 KiB) stays in the second-level cache while every row
// of the left factor passes over it.
constexpr std::size_t PANEL_DEPTH = 128;
constexpr std::size_t BLOCK_WIDTH = 256;

// Adds the block's share to Kernel::ROWS_PER_CALL rows of `out`, in every
// chunk of the block. A chunk cut by the right edge is summed in a full-width copy.
template <typename Kernel>
void update_rows(std::int32_t* out, std::size_t width, const std::int32_t* left_rows, std::size_t inner,
                 const std::int32_t* panels, std::size_t panel_size, std::size_t j0, std::size_t chunks,
                 std::size_t depth) {
    constexpr std::size_t CHUNK = Kernel::CHUNK;
    constexpr std::size_t ROWS = Kernel::ROWS_PER_CALL;
    for (std::size_t c = 0; c < chunks; ++c) {
        const std::size_t j = j0 + c * CHUNK;
        const std::int32_t* panel = panels + c * panel_size;
        if (width - j >= CHUNK) {
            Kernel::update(out + j, width, panel, left_rows, inner, depth);
            continue;
        }
        const std::size_t used = width - j;
        alignas(64) std::int32_t edge[ROWS * CHUNK];
        for (std::size_t r = 0; r < ROWS; ++r) {
            std::memcpy(edge + r * CHUNK, out + r * width + j, used * sizeof(std::int32_t));
        }
        Kernel::update(edge, CHUNK, panel, left_rows, inner, depth);
        for (std::size_t r = 0; r < ROWS; ++r) {
            std::memcpy(out + r * width + j, edge + r * CHUNK, used * sizeof(std::int32_t));
        }
    }
}

// Rows go to Kernel in groups of its ROWS_PER_CALL; the rows left over go to
// Single, a kernel of the same chunk width that takes one row at a time.
template <typename Kernel, typename Single = Kernel>
void multiply_blocked(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                      std::size_t inner, std::size_t width) {
    constexpr std::size_t CHUNK = Kernel::CHUNK;
    static_assert(BLOCK_WIDTH % CHUNK == 0 && Single::CHUNK == CHUNK && Single::ROWS_PER_CALL == 1);
    // The panels of one block, kept between products so that a long chain of
    // small ones does not allocate for each.
    static std::vector<std::int32_t> panels;
    const std::size_t widest = width < BLOCK_WIDTH ? (width + CHUNK - 1) / CHUNK * CHUNK : BLOCK_WIDTH;
    const std::size_t deepest = inner < PANEL_DEPTH ? inner : PANEL_DEPTH;
    if (panels.size() < widest * deepest) {
        panels.resize(widest * deepest);
    }
    for (std::size_t j0 = 0; j0 < width; j0 += BLOCK_WIDTH) {
        const std::size_t block_width = width - j0 < BLOCK_WIDTH ? width - j0 : BLOCK_WIDTH;
        const std::size_t chunks = (block_width + CHUNK - 1) / CHUNK;
        for (std::size_t k0 = 0; k0 < inner; k0 += PANEL_DEPTH) {
            const std::size_t depth = inner - k0 < PANEL_DEPTH ? inner - k0 : PANEL_DEPTH;
            // Columns past the right edge are packed as zeros. A factor exactly
            // one chunk wide is its own panel and needs no copy.
            const bool own_panel = width == CHUNK;
            for (std::size_t c = 0; c < chunks && !own_panel; ++c) {
                const std::size_t j = j0 + c * CHUNK;
                const std::size_t used = width - j < CHUNK ? width - j : CHUNK;
                std::int32_t* panel = panels.data() + c * deepest * CHUNK;
                for (std::size_t k = 0; k < depth; ++k) {
                    std::memcpy(panel + k * CHUNK, right + (k0 + k) * width + j, used * sizeof(std::int32_t));
                    std::memset(panel + k * CHUNK + used, 0, (CHUNK - used) * sizeof(std::int32_t));
                }
            }
            const std::int32_t* block = own_panel ? right + k0 * CHUNK : panels.data();
            std::size_t i = 0;
            for (; i + Kernel::ROWS_PER_CALL <= rows; i += Kernel::ROWS_PER_CALL) {
                update_rows<Kernel>(out + i * width, width, left + i * inner + k0, inner, block, deepest * CHUNK, j0,
                                    chunks, depth);
            }
            for (; i < rows; ++i) {
                update_rows<Single>(out + i * width, width, left + i * inner + k0, inner, block, deepest * CHUNK, j0,
                                    chunks, depth);
            }
        }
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
        multiply_blocked<Sse2Kernel>(left, right, out, rows, inner, width);
        return;
    case ProductKernel::AVX2:
        if (width >= Avx2Kernel<4, 1>::CHUNK) {
            multiply_blocked<Avx2Kernel<4, 1>>(left, right, out, rows, inner, width);
        } else {
            multiply_blocked<Avx2Kernel<1, 4>, Avx2Kernel<1, 1>>(left, right, out, rows, inner, width);
        }
        return;
    }
}
