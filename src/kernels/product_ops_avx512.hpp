// The product kernels' operations in AVX-512 (the operation set is described
// in product_ops_sse2.hpp): 16 lanes, partial vectors through opmasks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/avx512_intrinsics.hpp"

#include "kernels/product_config.hpp"
#include "kernels/product_ops_avx2.hpp"
#include "kernels/product_scalar.hpp"
#include "platform/vector_target.hpp"

// GCC also keeps the loops it vectorises itself at 256 bits; clang, which
// builds the fuzz target, takes no such option in a target attribute.
#if defined(__clang__)
#define PRODUCT_AVX512_TARGET AVX512_TARGET
#else
#define PRODUCT_AVX512_TARGET AVX512_TARGET ",prefer-vector-width=256"
#endif

// Masked loads do not fault on the lanes they leave out, so a partial vector
// of a factor is read in one instruction however close to the end of an
// array. A partial sum is written and read back in pieces, as in AVX2: a
// masked store costs several times a whole one here, and a load that covers
// narrower stores just before waits until they have left the core.
struct Avx512 {
    static constexpr const ProductConfig& CONFIG = AVX512_CONFIG;
    static constexpr std::size_t LANES = CONFIG.lanes;
    struct Sum {
        __m512i lanes;
    };
    struct Factor {
        __m512i lanes;
    };
    struct Part {
        __mmask16 mask;
        std::size_t count;
    };

    VECTOR_TARGET(PRODUCT_AVX512_TARGET) static void make_part(Part& part, std::size_t count) {
        part.mask = static_cast<__mmask16>((1u << count) - 1);
        part.count = count;
    }
    VECTOR_TARGET(PRODUCT_AVX512_TARGET) static void clear(Sum& sum) { sum.lanes = _mm512_setzero_si512(); }
    VECTOR_TARGET(PRODUCT_AVX512_TARGET) static void load(Sum& sum, const std::int32_t* p) {
        sum.lanes = _mm512_loadu_si512(p);
    }
    // (high, low) and (0, low); the unmasked inserts start from an undefined
    // vector, like the extracts in total().
    VECTOR_TARGET(PRODUCT_AVX512_TARGET) static __m512i joined(__m256i low, __m256i high) {
        return _mm512_maskz_inserti64x4(0xff, _mm512_maskz_inserti64x4(0xff, _mm512_setzero_si512(), low, 0), high, 1);
    }
    VECTOR_TARGET(PRODUCT_AVX512_TARGET) static __m512i widened(__m256i low) {
        return _mm512_maskz_inserti64x4(0xff, _mm512_setzero_si512(), low, 0);
    }
    // The first count elements (count < 8), the rest zero.
    VECTOR_TARGET(PRODUCT_AVX512_TARGET) static __m256i load_short(const std::int32_t* p, std::size_t count) {
        if (count & 4) {
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            return _mm256_inserti128_si256(_mm256_castsi128_si256(low), Avx2::load_short(p + 4, count & 3), 1);
        }
        return _mm256_zextsi128_si256(Avx2::load_short(p, count));
    }
    VECTOR_TARGET(PRODUCT_AVX512_TARGET) static void load_partial(Sum& sum, const std::int32_t* p, const Part& part) {
        if (part.count & 8) {
            const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            sum.lanes = joined(low, load_short(p + 8, part.count & 7));
        } else {
            sum.lanes = widened(load_short(p, part.count));
        }
    }
    VECTOR_TARGET(PRODUCT_AVX512_TARGET) static void store(const Sum& sum, std::int32_t* p) {
        _mm512_storeu_si512(p, sum.lanes);
    }
    VECTOR_TARGET(PRODUCT_AVX512_TARGET) static void store_partial(const Sum& sum, std::int32_t* p, const Part& part) {
        Avx2::Sum half{_mm512_maskz_extracti64x4_epi64(0xff, sum.lanes, 0)};
        if (part.count & 8) {
            Avx2::store(half, p);
            half.lanes = _mm512_maskz_extracti64x4_epi64(0xff, sum.lanes, 1);
            p += 8;
        }
        Avx2::Part rest{};
        rest.count = part.count & 7;
        Avx2::store_partial(half, p, rest);
    }
    VECTOR_TARGET(PRODUCT_AVX512_TARGET) static void broadcast(Factor& factor, std::int32_t value) {
        factor.lanes = _mm512_set1_epi32(value);
    }
    VECTOR_TARGET(PRODUCT_AVX512_TARGET) static void load_factor(Factor& factor, const std::int32_t* p) {
        factor.lanes = _mm512_loadu_si512(p);
    }
    VECTOR_TARGET(PRODUCT_AVX512_TARGET)
    static void multiply_add(Sum& sum, const Factor& factor, const std::int32_t* p) {
        sum.lanes = _mm512_add_epi32(sum.lanes, _mm512_mullo_epi32(_mm512_loadu_si512(p), factor.lanes));
    }
    VECTOR_TARGET(PRODUCT_AVX512_TARGET)
    static void multiply_add_partial(Sum& sum, const Factor& factor, const std::int32_t* p, const Part& part) {
        sum.lanes =
            _mm512_add_epi32(sum.lanes, _mm512_mullo_epi32(_mm512_maskz_loadu_epi32(part.mask, p), factor.lanes));
    }
    VECTOR_TARGET(PRODUCT_AVX512_TARGET) static void add(Sum& sum, const Sum& other) {
        sum.lanes = _mm512_add_epi32(sum.lanes, other.lanes);
    }
    // The zero-masked extracts: the unmasked ones (and the library's sum of
    // lanes built on them) start from an undefined vector, which the compiler
    // reports as a value that may be used uninitialised.
    VECTOR_TARGET(PRODUCT_AVX512_TARGET) static std::uint32_t total(const Sum& sum) {
        const __m256i half = _mm256_add_epi32(_mm512_maskz_extracti64x4_epi64(0xff, sum.lanes, 0),
                                              _mm512_maskz_extracti64x4_epi64(0xff, sum.lanes, 1));
        __m128i v = _mm_add_epi32(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
        v = _mm_add_epi32(v, _mm_srli_si128(v, 8));
        v = _mm_add_epi32(v, _mm_srli_si128(v, 4));
        return as_unsigned(_mm_cvtsi128_si32(v));
    }
};
