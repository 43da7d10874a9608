// Element-wise sums and differences in each instruction set.
#include "platform/avx512_intrinsics.hpp"

#include "matrix/elementwise.hpp"

#include <cstdint>

#include <emmintrin.h>

#include "platform/vector_target.hpp"

namespace {

// Signed overflow is undefined behaviour in C++; unsigned arithmetic wraps
// exactly as two's complement does.
struct Add {
    static std::uint32_t scalar(std::uint32_t a, std::uint32_t b) { return a + b; }
    VECTOR_TARGET("sse2") static __m128i sse2(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
    VECTOR_TARGET("avx2") static __m256i avx2(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
    VECTOR_TARGET(AVX512_TARGET) static __m512i avx512(__m512i a, __m512i b) { return _mm512_add_epi32(a, b); }
};

struct Subtract {
    static std::uint32_t scalar(std::uint32_t a, std::uint32_t b) { return a - b; }
    VECTOR_TARGET("sse2") static __m128i sse2(__m128i a, __m128i b) { return _mm_sub_epi32(a, b); }
    VECTOR_TARGET("avx2") static __m256i avx2(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
    VECTOR_TARGET(AVX512_TARGET) static __m512i avx512(__m512i a, __m512i b) { return _mm512_sub_epi32(a, b); }
};

// Each element is read before it is written and in order, so `out` may be
// `a` or `b` itself.
template <typename Op>
void combine_plain(const std::int32_t* a, const std::int32_t* b, std::int32_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        out[i] =
            static_cast<std::int32_t>(Op::scalar(static_cast<std::uint32_t>(a[i]), static_cast<std::uint32_t>(b[i])));
    }
}

template <typename Op>
VECTOR_TARGET("sse2")
void combine_sse2(const std::int32_t* a, const std::int32_t* b, std::int32_t* out, std::size_t count) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), Op::sse2(x, y));
    }
    combine_plain<Op>(a + i, b + i, out + i, count - i);
}

template <typename Op>
VECTOR_TARGET("avx2")
void combine_avx2(const std::int32_t* a, const std::int32_t* b, std::int32_t* out, std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), Op::avx2(x, y));
    }
    combine_plain<Op>(a + i, b + i, out + i, count - i);
}

// Long arrays go sixteen elements a step, from the first 64-byte boundary of
// `out` on (the elements before it under a mask): a 64-byte access that spans
// two cache lines costs two, which would leave the 512-bit loop behind the
// 256-bit one on short arrays. Element storage starts on that boundary, so
// there the masked head is empty; an array that starts elsewhere still gets
// the aligned loop. The rest goes eight a step, then under a mask of 256 bits
// (a masked load touches no element outside its mask), and a last single
// element by the plain loop, where a masked store costs more than it saves.
constexpr std::size_t ALIGNED_FROM = 256;
constexpr std::size_t MASKED_TAIL = 2;

// The pointers move and the count goes down, instead of an index: with one
// register fewer to keep, GCC spilled none of them (to mask registers, which
// cost a transfer on every use, as it did with an index).
template <typename Op>
VECTOR_TARGET(AVX512_TARGET)
void combine_avx512(const std::int32_t* a, const std::int32_t* b, std::int32_t* out, std::size_t count) {
    if (count >= ALIGNED_FROM) {
        const std::size_t head = ((0u - reinterpret_cast<std::uintptr_t>(out)) / sizeof(std::int32_t)) & 15;
        if (head != 0) {
            const auto lanes = static_cast<__mmask16>((1u << head) - 1u);
            const __m512i x = _mm512_maskz_loadu_epi32(lanes, a);
            const __m512i y = _mm512_maskz_loadu_epi32(lanes, b);
            _mm512_mask_storeu_epi32(out, lanes, Op::avx512(x, y));
            a += head;
            b += head;
            out += head;
            count -= head;
        }
        for (; count >= 16; count -= 16, a += 16, b += 16, out += 16) {
            _mm512_storeu_si512(out, Op::avx512(_mm512_loadu_si512(a), _mm512_loadu_si512(b)));
        }
    }
    for (; count >= 8; count -= 8, a += 8, b += 8, out += 8) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), Op::avx2(x, y));
    }
    if (count < MASKED_TAIL) {
        combine_plain<Op>(a, b, out, count);
    } else {
        const auto tail = static_cast<__mmask8>((1u << count) - 1u);
        const __m256i x = _mm256_maskz_loadu_epi32(tail, a);
        const __m256i y = _mm256_maskz_loadu_epi32(tail, b);
        _mm256_mask_storeu_epi32(out, tail, Op::avx2(x, y));
    }
}

template <typename Op>
void combine_in_form(InstructionSet form, const std::int32_t* a, const std::int32_t* b, std::int32_t* out,
                     std::size_t count) {
    switch (form) {
    case InstructionSet::PLAIN:
        combine_plain<Op>(a, b, out, count);
        return;
    case InstructionSet::SSE2:
    case InstructionSet::SSSE3:
        combine_sse2<Op>(a, b, out, count);
        return;
    case InstructionSet::AVX2:
        combine_avx2<Op>(a, b, out, count);
        return;
    case InstructionSet::AVX512:
        combine_avx512<Op>(a, b, out, count);
        return;
    }
}

}  // namespace

void add_arrays(InstructionSet form, const std::int32_t* a, const std::int32_t* b, std::int32_t* out,
                std::size_t count) {
    combine_in_form<Add>(form, a, b, out, count);
}

void subtract_arrays(InstructionSet form, const std::int32_t* a, const std::int32_t* b, std::int32_t* out,
                     std::size_t count) {
    combine_in_form<Subtract>(form, a, b, out, count);
}
