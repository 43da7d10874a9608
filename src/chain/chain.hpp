// Product chains: the order in which a chain of factors is multiplied, and the
// product itself. Wrap-around arithmetic is a ring, so every order gives the
// same elements; the order only decides the work and the storage.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "matrix/matrix.hpp"

// The factors of a chain, borrowed table entries, in order.
using ChainFactors = std::span<const Matrix* const>;

// Chains of up to this many factors may be planned whole, for the fewest
// multiply-adds; longer ones a window at a time.
constexpr std::size_t CHAIN_EXACT_LIMIT = 64;

// Factors per window of a chain planned in windows, at most.
constexpr std::size_t CHAIN_LONGEST_WINDOW = 16;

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

// How a plan is made; each needs more planning than the one before it.
enum class ChainMethod {
    LEFT_TO_RIGHT,  // each factor multiplied onto the product of those before it
    RIGHT_TO_LEFT,  // each factor multiplied onto the product of those after it
    UNIFORM,        // left to right, each run of one square entry long enough raised to its power
    WINDOWS,        // the fewest multiply-adds inside each window, folded into the product so far
    EXACT,          // the fewest multiply-adds of any grouping and powering
};

struct ChainPlan {
    ChainMethod method = ChainMethod::LEFT_TO_RIGHT;
    std::size_t window = 0;  // WINDOWS only: factors per window
    // LEFT_TO_RIGHT, RIGHT_TO_LEFT and UNIFORM: the factors' own order is the
    // plan, and the steps are only the POWER steps of the runs raised to
    // powers, in order (none for the first two); the other methods' steps are
    // the whole plan.
    std::vector<ChainStep> steps;
    std::uint64_t cost = 0;  // its multiply-adds, or CHAIN_UNREPRESENTABLE
};

// A node of the planner's tables: a factor, or (with no entry) the product of
// every factor before the window, already formed.
struct ChainNode {
    std::uint64_t rows;
    std::uint64_t cols;
    const Matrix* entry;
    std::int32_t factor;
    std::uint32_t run;  // how many nodes from this one on are the same entry
};

struct ChainInterval {
    std::size_t first;
    std::size_t last;
    int visits;
};

// A value on the stack a plan runs on: a factor as it stands, or an
// intermediate in the workspace's slot `slot`.
struct ChainOperand {
    const Matrix* entry;
    std::int32_t slot;  // -1 with an entry
};

// Everything planning and multiplying a chain needs besides the factors, kept
// from chain to chain: once a sum's terms have had their shapes once, a term
// allocates nothing. Owned by whoever evaluates a run of chains (eval_sum).
struct ChainWorkspace {
    ChainPlan plan;
    std::vector<std::uint32_t> least_before;  // the lower bound's least size up to each factor
    std::vector<ChainNode> nodes;
    std::vector<std::uint64_t> costs;
    std::vector<std::int16_t> choices;
    std::vector<ChainInterval> pending;
    std::vector<Matrix> slots;  // intermediates' storage, reused as they are released
    std::vector<std::int32_t> free_slots;
    std::vector<ChainOperand> stack;
    Matrix running[2];  // a left-to-right plan's product so far, and the next
    Matrix scratch;     // multiply_add's negated factor or product apart
};

// What a chain's factors tell about it before any planning, gathered as the
// chain is read or in a pass of its own (survey_chain), a SurveyTally either
// way. Whether every factor is square follows: no element count of a chain
// whose sizes are at most `largest` exceeds largest^2, so the counts reach n
// times that only where every size is `largest`.
struct ChainSurvey {
    std::uint64_t counts = 0;   // the factors' element counts, summed
    std::uint32_t largest = 0;  // the largest row or column count
};

// A survey being gathered a factor at a time, its sum of counts in two 32-bit
// halves: a 32-bit build's reading loop keeps them in registers, where a
// 64-bit sum left it none for anything else.
struct SurveyTally {
    std::uint32_t counts_low = 0;
    std::uint32_t counts_high = 0;
    std::uint32_t largest = 0;
};

// The tally before any factor, of a chain that starts with `first`.
inline SurveyTally tally_start(const Matrix& first) {
    return {0, 0, static_cast<std::uint32_t>(first.rows)};
}

// Adjacent shapes fit, so a factor's rows are the columns before it: only
// its columns can be a new largest size.
inline void note_factor(SurveyTally& tally, const Matrix& factor) {
    const auto cols = static_cast<std::uint32_t>(factor.cols);
    // An element count is at most 2^31: the product stays in 32 bits.
    const std::uint32_t count = static_cast<std::uint32_t>(factor.rows) * cols;
    tally.counts_low += count;
    tally.counts_high += tally.counts_low < count;
    tally.largest = std::max(tally.largest, cols);
}

inline ChainSurvey survey_of(const SurveyTally& tally) {
    return {static_cast<std::uint64_t>(tally.counts_high) << 32 | tally.counts_low, tally.largest};
}

// The survey of a chain of at least one factor, in one pass.
ChainSurvey survey_chain(ChainFactors factors);

// A chain as the evaluator reads it: the factors, borrowed, in the first
// `length` of its slots, and their survey. The slots are kept from chain to
// chain and only grow, so that the reader writes each factor straight into
// room it has.
struct Chain {
    std::vector<const Matrix*> slots;
    std::size_t length = 0;
    ChainSurvey survey;

    ChainFactors factors() const { return {slots.data(), length}; }
};

// Plans factors[0] x ... x factors[n-1], whose adjacent shapes fit, into
// workspace.plan with the method whose planning pays for itself: the exact
// programme where its cost is small beside the multiply-adds a better order
// could save, windows of a size that is, or the cheaper of left to right and
// right to left. The plan never needs more multiply-adds than left to right,
// and avoids products too large to represent wherever some order allows. The
// factors are read for their shapes and compared as pointers (a run of one
// table entry may become a power).
const ChainPlan& plan_chain(ChainFactors factors, const ChainSurvey& survey, ChainWorkspace& workspace);

inline const ChainPlan& plan_chain(ChainFactors factors, ChainWorkspace& workspace) {
    return plan_chain(factors, survey_chain(factors), workspace);
}

// The plan of `method` itself, into workspace.plan; `window` (at least 2) is
// the window of WINDOWS. EXACT plans the chain whole, at about n^3/6 steps.
const ChainPlan& plan_chain_by(ChainMethod method, std::size_t window, ChainFactors factors, ChainWorkspace& workspace);

// The multiply-adds `plan` performs on `factors` (saturating), or
// CHAIN_UNREPRESENTABLE, counted from its steps alone.
std::uint64_t chain_cost(ChainFactors factors, const ChainPlan& plan);

// out = factors[0] x ... x factors[n-1] (n at least 2) by workspace.plan,
// which was made for these factors; the last product is written into `out`.
// Throws std::bad_alloc, before any product, when the plan has one too large
// to represent, or when storage runs out.
void multiply_planned(ChainFactors factors, ChainWorkspace& workspace, Matrix& out);

// out = factors[0] x ... x factors[n-1] (n at least 2), planned by plan_chain.
void multiply_chain(ChainFactors factors, const ChainSurvey& survey, ChainWorkspace& workspace, Matrix& out);

inline void multiply_chain(ChainFactors factors, ChainWorkspace& workspace, Matrix& out) {
    multiply_chain(factors, survey_chain(factors), workspace, out);
}

// sum += factors[0] x ... x factors[n-1], or sum -= it (n at least 2; sum has
// the chain's shape). The chain's last product is added straight into the sum
// rather than formed apart; a chain of two factors is not planned at all.
void add_chain_to(ChainFactors factors, const ChainSurvey& survey, Into into, ChainWorkspace& workspace, Matrix& sum);

inline void add_chain_to(ChainFactors factors, Into into, ChainWorkspace& workspace, Matrix& sum) {
    add_chain_to(factors, survey_chain(factors), into, workspace, sum);
}
