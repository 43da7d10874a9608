// The product kernels' operations in SSE2: the layer that the templates of
// product_tiles.hpp and product_packing.hpp are written over.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernels/product_config.hpp"
#include "kernels/product_scalar.hpp"
#include "platform/vector_target.hpp"

// What the vector templates ask of an instruction set: a Sum of LANES
// consecutive output elements, a Factor to multiply LANES elements by, and
// loads and stores of all LANES elements or of the first few alone, as a Part
// made once for a count (0 < count < LANES) says; CONFIG, its sizes. Operations
// take and give vectors by reference only, so that no vector passes through a
// call of the default instruction set's calling convention where an operation
// is not inlined (unoptimised builds).

// SSE2 has no 32-bit multiply-low, but the low halves of its 32x32->64
// multiply are exactly that. A Sum keeps even and odd lanes apart, each in the
// low half of a 64-bit lane, and merges them only when stored: only the low
// 32 bits of each sum are kept.
struct Sse2 {
    static constexpr const ProductConfig& CONFIG = SSE2_CONFIG;
    static constexpr std::size_t LANES = CONFIG.lanes;
    struct Sum {
        __m128i even, odd;
    };
    struct Factor {
        __m128i even, odd;
    };
    struct Part {
        std::size_t count;
    };

    VECTOR_TARGET("sse2") static void make_part(Part& part, std::size_t count) { part.count = count; }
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

    VECTOR_TARGET("sse2") static void clear(Sum& sum) { sum.even = sum.odd = _mm_setzero_si128(); }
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
    VECTOR_TARGET("sse2") static void add(Sum& sum, const Sum& other) {
        sum.even = _mm_add_epi32(sum.even, other.even);
        sum.odd = _mm_add_epi32(sum.odd, other.odd);
    }
    VECTOR_TARGET("sse2") static std::uint32_t total(const Sum& sum) {
        const __m128i both = _mm_add_epi32(sum.even, sum.odd);
        return as_unsigned(_mm_cvtsi128_si32(both)) + as_unsigned(_mm_cvtsi128_si32(_mm_srli_si128(both, 8)));
    }
};
