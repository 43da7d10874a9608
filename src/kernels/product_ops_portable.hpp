// The AVX-512 family's operations on plain arrays of 16 lanes, no intrinsics:
// with the same sizes, the templates over it take the same tiles, edges,
// packing and blocks as the AVX-512 kernels, so that the tests prove those
// on any processor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/product_config.hpp"
#include "kernels/product_scalar.hpp"

// A partial vector is read and written as the masked instructions do: the
// lanes past its count are zero when read and untouched when written. Its
// entry points send no product to a narrower family, so that its tests
// reach the 16-lane tiles at every width, the narrow ones too.
struct Portable16 {
    static constexpr const ProductConfig& CONFIG = AVX512_CONFIG;
    static constexpr std::size_t LANES = CONFIG.lanes;
    struct Sum {
        std::uint32_t lanes[LANES];
    };
    struct Factor {
        std::uint32_t lanes[LANES];
    };
    struct Part {
        std::size_t count;
    };

    static void make_part(Part& part, std::size_t count) { part.count = count; }
    static void load_lanes(std::uint32_t (&lanes)[LANES], const std::int32_t* p, std::size_t count) {
        for (std::size_t l = 0; l < LANES; ++l) {
            lanes[l] = l < count ? as_unsigned(p[l]) : 0;
        }
    }
    static void clear(Sum& sum) { load_lanes(sum.lanes, nullptr, 0); }
    static void load(Sum& sum, const std::int32_t* p) { load_lanes(sum.lanes, p, LANES); }
    static void load_partial(Sum& sum, const std::int32_t* p, const Part& part) {
        load_lanes(sum.lanes, p, part.count);
    }
    static void store(const Sum& sum, std::int32_t* p) {
        for (std::size_t l = 0; l < LANES; ++l) {
            p[l] = as_signed(sum.lanes[l]);
        }
    }
    static void store_partial(const Sum& sum, std::int32_t* p, const Part& part) {
        for (std::size_t l = 0; l < part.count; ++l) {
            p[l] = as_signed(sum.lanes[l]);
        }
    }
    static void broadcast(Factor& factor, std::int32_t value) {
        for (std::uint32_t& lane : factor.lanes) {
            lane = as_unsigned(value);
        }
    }
    static void load_factor(Factor& factor, const std::int32_t* p) { load_lanes(factor.lanes, p, LANES); }
    static void multiply_add_lanes(Sum& sum, const Factor& factor, const std::int32_t* p, std::size_t count) {
        Factor v;
        load_lanes(v.lanes, p, count);
        for (std::size_t l = 0; l < LANES; ++l) {
            sum.lanes[l] += factor.lanes[l] * v.lanes[l];
        }
    }
    static void multiply_add(Sum& sum, const Factor& factor, const std::int32_t* p) {
        multiply_add_lanes(sum, factor, p, LANES);
    }
    static void multiply_add_partial(Sum& sum, const Factor& factor, const std::int32_t* p, const Part& part) {
        multiply_add_lanes(sum, factor, p, part.count);
    }
    static void add(Sum& sum, const Sum& other) {
        for (std::size_t l = 0; l < LANES; ++l) {
            sum.lanes[l] += other.lanes[l];
        }
    }
    static std::uint32_t total(const Sum& sum) {
        std::uint32_t t = 0;
        for (const std::uint32_t lane : sum.lanes) {
            t += lane;
        }
        return t;
    }
};
