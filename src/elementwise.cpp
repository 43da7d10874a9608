/*
 * Adds or subtracts two int32 arrays through one set of loops, with the operation passed in as a
 * type that supplies a scalar, a four-lane and an eight-lane form. The public functions fix the
 * operation, a switch picks the loop for the requested kernel, and the vector loops leave their
 * last few elements to the plain one. The kernel is not checked against the processor on the way,
 * so callers pass one that element_kernel_supported accepts or that best_element_kernel returned.
 */
#include "elementwise.hpp"

#include <emmintrin.h>
#include <immintrin.h>

#include "vector_target.hpp"

namespace {

// Signed overflow is undefined behaviour in C++; unsigned arithmetic wraps
// exactly as two's complement does.
struct Add {
    static std::uint32_t scalar(std::uint32_t a, std::uint32_t b) { return a + b; }
    VECTOR_TARGET("sse2") static __m128i sse2(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
    VECTOR_TARGET("avx2") static __m256i avx2(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
};

struct Subtract {
    // Wraps below zero: 0 - 1 gives 0xFFFFFFFF, which is stored as -1.
    static std::uint32_t scalar(std::uint32_t a, std::uint32_t b) { return a - b; }
    VECTOR_TARGET("sse2") static __m128i sse2(__m128i a, __m128i b) { return _mm_sub_epi32(a, b); }
    VECTOR_TARGET("avx2") static __m256i avx2(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
};

// Each element is read before it is written and in order, so `out` may be
// `a` or `b` itself.
template <typename Op>
void combine_plain(const std::int32_t* a, const std::int32_t* b, std::int32_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<std::int32_t>(
            Op::scalar(static_cast<std::uint32_t>(a[i]), static_cast<std::uint32_t>(b[i])));
    }
}

template <typename Op>
VECTOR_TARGET("sse2")
void combine_sse2(const std::int32_t* a, const std::int32_t* b, std::int32_t* out, std::size_t count) {
    std::size_t i = 0;
    // Whole groups of four only: a count of 10 takes steps at 0 and 4 and leaves elements 8 and 9.
    for (; i + 4 <= count; i += 4) {
        // Both inputs are loaded before the store, so `out` may equal `a` or `b`; an array shifted
        // by less than a vector would be overwritten before it is read. The unaligned forms accept
        // any int32 address.
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), Op::sse2(x, y));
    }
    // At most three elements remain, and a remainder of zero does nothing.
    combine_plain<Op>(a + i, b + i, out + i, count - i);
}

template <typename Op>
VECTOR_TARGET("avx2")
void combine_avx2(const std::int32_t* a, const std::int32_t* b, std::int32_t* out, std::size_t count) {
    std::size_t i = 0;
    // A count below 8 skips this loop and is handled wholly by the plain one.
    for (; i + 8 <= count; i += 8) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), Op::avx2(x, y));
    }
    combine_plain<Op>(a + i, b + i, out + i, count - i);
}

template <typename Op>
void combine_with(ElementKernel kernel, const std::int32_t* a, const std::int32_t* b, std::int32_t* out,
                  std::size_t count) {
    // The choice is made once per array, outside the loops, so its cost does not grow with
    // `count`.
    switch (kernel) {
    case ElementKernel::PLAIN:
        combine_plain<Op>(a, b, out, count);
        return;
    case ElementKernel::SSE2:
        combine_sse2<Op>(a, b, out, count);
        return;
    case ElementKernel::AVX2:
        combine_avx2<Op>(a, b, out, count);
        return;
    }
}

}  // namespace

bool element_kernel_supported(ElementKernel kernel) {
    switch (kernel) {
    case ElementKernel::PLAIN:
        return true;
    case ElementKernel::SSE2:
        return processor_has_sse2();
    case ElementKernel::AVX2:
        return processor_has_avx2();
    }
    // Reached only by a value that is none of the enumerators, which counts as unsupported.
    return false;
}

ElementKernel best_element_kernel() {
    // Tested from widest to narrowest, with PLAIN as the fallback that needs no check. The static
    // is initialised on the first call, and later calls reuse the result.
    static const ElementKernel best = element_kernel_supported(ElementKernel::AVX2)   ? ElementKernel::AVX2
                                      : element_kernel_supported(ElementKernel::SSE2) ? ElementKernel::SSE2
                                                                                      : ElementKernel::PLAIN;
    return best;
}

void add_arrays(ElementKernel kernel, const std::int32_t* a, const std::int32_t* b, std::int32_t* out,
                std::size_t count) {
    combine_with<Add>(kernel, a, b, out, count);
}

void subtract_arrays(ElementKernel kernel, const std::int32_t* a, const std::int32_t* b, std::int32_t* out,
                     std::size_t count) {
    combine_with<Subtract>(kernel, a, b, out, count);
}

const char* element_kernel_name(ElementKernel kernel) {
    switch (kernel) {
    case ElementKernel::PLAIN:
        return "plain";
    case ElementKernel::SSE2:
        return "sse2";
    case ElementKernel::AVX2:
        return "avx2";
    }
    return "?";
}
