// The run of a chain's plan: its operand stack, the intermediates' storage,
// powers by repeated squaring and the straight orders' running products.
#pragma once

#include <cstdint>
#include <vector>

#include "chain/plan.hpp"
#include "matrix/matrix.hpp"
#include "product/product_small.hpp"

// What running plans needs besides the factors, kept from chain to chain:
// once a sum's terms have had their shapes once, a term allocates nothing.
struct ChainRun {
    // A value on the stack a plan runs on: a factor as it stands, or an
    // intermediate in slot `slot`.
    struct Operand {
        const Matrix* entry;
        std::int32_t slot;  // -1 with an entry
    };

    std::vector<Matrix> slots;  // intermediates' storage, reused as they are released
    std::vector<std::int32_t> free_slots;
    std::vector<Operand> stack;
    Matrix running[2];  // a straight plan's product so far, and the next
    Matrix scratch;     // multiply_add's negated factor or product apart
};

// Runs `plan`, made for factors[0] x ... x factors[n-1] (n at least 2), and
// writes the chain's value into `out`, or adds it to or subtracts it from
// `out` (which has the chain's shape), by `into`: the last product goes
// straight there. Throws std::bad_alloc, before any product, when the plan
// has one too large to represent, or when storage runs out.
void run_plan(ChainFactors factors, const ChainPlan& plan, Into into, ChainRun& run, Matrix& out);

// out = entry^k (k at least 2; entry square) by repeated squaring.
void multiply_power(const Matrix& entry, std::uint32_t k, ChainRun& run, Matrix& out);
