// Product chains: the order in which a chain of factors is multiplied, and the
// product itself. Wrap-around arithmetic is a ring, so every order gives the
// same elements; the order only decides the work and the storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "matrix.hpp"

// Chains of up to this many factors are planned whole, for the fewest
// multiply-adds; longer ones a window at a time.
constexpr std::size_t CHAIN_EXACT_LIMIT = 64;

// What chain_cost gives for a plan with a product whose size cannot be represented.
constexpr std::uint64_t CHAIN_UNREPRESENTABLE = UINT64_MAX;

// One step of a plan, run on a stack of values.
struct ChainStep {
    enum class Kind {
        FACTOR,    // push factor `factor`
        MULTIPLY,  // replace the top two values by their product
        POWER,     // push factor `factor` raised to `exponent` by repeated squaring
    };
    Kind kind = Kind::FACTOR;
    std::int32_t factor = 0;
    std::int32_t exponent = 0;  // POWER only: the length of a run of one table entry, at least 2
};

// The plan for factors[0] x ... x factors[n-1], whose adjacent shapes fit; the
// factors are only read for their shapes and compared as pointers (a run of
// one table entry may become a power). Up to CHAIN_EXACT_LIMIT factors the plan
// needs the fewest multiply-adds of any grouping and powering; a longer chain
// is planned in windows, each folded into the product so far, and never needs
// more than left to right. Products too large to represent are avoided where
// some order allows.
std::vector<ChainStep> plan_chain(const std::vector<const Matrix*>& factors);

// The multiply-adds `plan` performs on `factors` (saturating), or
// CHAIN_UNREPRESENTABLE.
std::uint64_t chain_cost(const std::vector<const Matrix*>& factors, const std::vector<ChainStep>& plan);

// out = factors[0] x ... x factors[n-1] (n at least 2), in the planned order,
// each intermediate released as soon as it has been used. Throws std::bad_alloc
// when no order keeps every product representable, or storage runs out.
void multiply_chain(const std::vector<const Matrix*>& factors, Matrix& out);

// sum += factors[0] x ... x factors[n-1], or sum -= it (n at least 2; sum has
// the chain's shape). The chain's last product is added straight into the sum
// rather than formed apart, so a sum of products allocates nothing per term
// for it.
void add_chain_to(const std::vector<const Matrix*>& factors, bool subtract, Matrix& sum);
