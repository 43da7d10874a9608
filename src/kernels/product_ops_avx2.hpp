// The product kernels' operations in AVX2 (the operation set is described in
// product_ops_sse2.hpp).
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernels/product_config.hpp"
#include "kernels/product_scalar.hpp"
#include "platform/vector_target.hpp"

// Keeps eight 32-bit sums in one vector and adds products to them, wrapping modulo 2^32. A Sum
// starts from clear or a load, takes products of a Factor set by broadcast or load_factor, and
// ends in a store or in total. Where fewer than eight elements remain, make_part fills a Part
// first: its mask serves the partial multiply, its count the partial load and store of a Sum.
struct Avx2 {
    static constexpr const ProductConfig& CONFIG = AVX2_CONFIG;
    static constexpr std::size_t LANES = CONFIG.lanes;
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
        // Lane l is all ones where count > l: a count of 3 sets lanes 0 to 2 and clears 3 to 7.
        part.mask =
            _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        part.count = count;
    }
    VECTOR_TARGET("avx2") static __m256i load_vector_partial(const std::int32_t* p, const Part& part) {
        // Lanes with a clear mask read as zero and cannot fault, so p may have only count elements
        // left in its array.
        return _mm256_maskload_epi32(p, part.mask);
    }

    VECTOR_TARGET("avx2") static void clear(Sum& sum) { sum.lanes = _mm256_setzero_si256(); }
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
            // A count of 7 takes p[0..3] here and p[4..6] through load_short. The cast leaves the
            // upper half undefined, but the insert overwrites it.
            sum.lanes = _mm256_inserti128_si256(_mm256_castsi128_si256(low), load_short(p + 4, part.count & 3), 1);
        } else {
            // Zero-extended, not cast, because nothing else sets the upper four lanes here.
            sum.lanes = _mm256_zextsi128_si256(load_short(p, part.count));
        }
    }
    VECTOR_TARGET("avx2") static void store(const Sum& sum, std::int32_t* p) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), sum.lanes);
    }
    // In pieces: a masked store costs several times as much on some processors.
    VECTOR_TARGET("avx2") static void store_partial(const Sum& sum, std::int32_t* p, const Part& part) {
        // Only the count is read, never the mask: Avx512::store_partial passes a Part without one,
        // and its count may be 0, which writes nothing.
        __m128i v = _mm256_castsi256_si128(sum.lanes);
        if (part.count & 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
            v = _mm256_extracti128_si256(sum.lanes, 1);
            p += 4;
        }
        if (part.count & 2) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
            // Brings the next lane down to lane 0, where the last single store takes it.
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
        // Lanes past the count add zero, so their sums stay as they were.
        sum.lanes = _mm256_add_epi32(sum.lanes, _mm256_mullo_epi32(load_vector_partial(p, part), factor.lanes));
    }
    VECTOR_TARGET("avx2") static void add(Sum& sum, const Sum& other) {
        sum.lanes = _mm256_add_epi32(sum.lanes, other.lanes);
    }
    VECTOR_TARGET("avx2") static std::uint32_t total(const Sum& sum) {
        // Folds eight lanes to four, two and one: 1 to 8 become 6, 8, 10, 12, then 16, 20, then
        // 36.
        __m128i v = _mm_add_epi32(_mm256_castsi256_si128(sum.lanes), _mm256_extracti128_si256(sum.lanes, 1));
        v = _mm_add_epi32(v, _mm_srli_si128(v, 8));
        v = _mm_add_epi32(v, _mm_srli_si128(v, 4));
        return as_unsigned(_mm_cvtsi128_si32(v));
    }
};
