// The plan of a chain: the steps that form its product, the methods that make
// them, and the choice of the method whose planning pays for itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "chain/costs.hpp"
#include "chain/programme.hpp"
#include "chain/survey.hpp"

// Chains of more factors than this whose straight orders can be represented
// take the cheaper of them: planning's storage grows with the factors (up to
// two steps and a size each), where the straight orders need none.
constexpr std::size_t CHAIN_PLANNED_LIMIT = std::size_t{1} << 24;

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

// What planning needs besides the factors, kept from chain to chain.
struct ChainPlanner {
    ChainPlan plan;
    std::vector<std::uint32_t> least_before;  // the lower bound's least size up to each factor
    ChainProgramme programme;
};

// What one step of the planner's programme costs, in multiply-adds of the
// products it plans: planning is done only where this many times its steps is
// no more than the multiply-adds a better order could save.
inline constexpr std::uint64_t MADDS_PER_PLANNING_STEP = 4;

// What setting up the tables and reading the plan out of them cost, beside
// the splits tried, in the same steps.
inline constexpr std::uint64_t PROGRAMME_SETUP_STEPS = 24;

// Steps of the programme over m nodes: (m^3 - m) / 6 splits tried, and the
// setup. Asked only for m up to CHAIN_EXACT_LIMIT + 1, so 32 bits hold it,
// and the division is no call of a 64-bit division routine on the 32-bit builds.
constexpr std::uint64_t programme_steps(std::size_t m) {
    const auto nodes = static_cast<std::uint32_t>(m);
    return (nodes * nodes * nodes - nodes) / 6 + PROGRAMME_SETUP_STEPS;
}

// No planning takes fewer steps than the programme over four factors: a chain
// whose straight order takes fewer multiply-adds than these steps are worth is
// never planned, whatever its length.
inline constexpr std::uint64_t FEWEST_PLANNING_STEPS = programme_steps(4);

// Fewer multiply-adds than this in the cheaper straight order pay for no
// planning, whatever the chain's length.
inline constexpr std::uint32_t UNPLANNED_WORK = MADDS_PER_PLANNING_STEP * FEWEST_PLANNING_STEPS;

// Below this sum of counts, with sizes below TEN_BIT_SIZES, both straight orders
// fit 32 bits.
inline constexpr std::uint64_t SMALL_COUNTS = 1u << 20;

// The planner's plan, emptied for a plan of `method`.
inline ChainPlan& fresh_plan(ChainMethod method, ChainPlanner& planner) {
    ChainPlan& plan = planner.plan;
    plan.method = method;
    plan.window = 0;
    plan.steps.clear();
    plan.cost = 0;
    return plan;
}

// The cheaper straight order of a chain surveyed small, into the planner's
// plan where it is the plan (the chain is not uniform and that order pays
// for no planning): the common case of a sum of short products, decided from
// the ends and the survey alone, without the 64-bit costs. Inline where
// chains are multiplied, with plan_chain.
inline bool planned_straight(ChainFactors factors, std::uint32_t counts, const ChainSurvey& survey,
                             ChainPlanner& planner) {
    const Matrix& first = *factors.front();
    const Matrix& last = *factors.back();
    const std::uint32_t left_to_right =
        straight_order_cost(counts, static_cast<std::uint32_t>(first.rows), static_cast<std::uint32_t>(first.cols));
    const std::uint32_t right_to_left =
        straight_order_cost(counts, static_cast<std::uint32_t>(last.cols), static_cast<std::uint32_t>(last.rows));
    const bool left_first = left_to_right <= right_to_left;
    const std::uint32_t straight = left_first ? left_to_right : right_to_left;
    if (straight >= UNPLANNED_WORK || all_square(factors, survey)) {
        return false;
    }
    // plan_straight's choice, kept in 32 bits.
    ChainPlan& plan = fresh_plan(left_first ? ChainMethod::LEFT_TO_RIGHT : ChainMethod::RIGHT_TO_LEFT, planner);
    plan.cost = straight;
    return true;
}

// Every other chain: uniform, worth planning, or of sizes past 32-bit costs.
// Out of line, so that plan_chain's common case sets up only what it needs.
const ChainPlan& plan_surveyed(ChainFactors factors, const ChainSurvey& survey, ChainPlanner& planner);

// Plans factors[0] x ... x factors[n-1], whose adjacent shapes fit, into
// planner.plan with the method whose planning pays for itself: the exact
// programme where its cost is small beside the multiply-adds a better order
// could save, windows of a size that is, or the cheaper of left to right and
// right to left. The plan never needs more multiply-adds than left to right,
// and avoids products too large to represent wherever some order allows: in
// a chain planned whole (up to CHAIN_EXACT_LIMIT factors), and in a longer one
// wherever each window of CHAIN_LONGEST_WINDOW factors holds a point after
// which the product so far can be represented (a wide stretch longer than
// that with no such point may fail where some order exists). The factors are
// read for their shapes and compared as pointers (a run of one table entry
// may become a power).
inline const ChainPlan& plan_chain(ChainFactors factors, const ChainSurvey& survey, ChainPlanner& planner) {
    if (survey.counts < SMALL_COUNTS && survey.largest < TEN_BIT_SIZES &&
        planned_straight(factors, static_cast<std::uint32_t>(survey.counts), survey, planner)) {
        return planner.plan;
    }
    return plan_surveyed(factors, survey, planner);
}

inline const ChainPlan& plan_chain(ChainFactors factors, ChainPlanner& planner) {
    return plan_chain(factors, survey_chain(factors), planner);
}

// The plan of `method` itself, into planner.plan; `window` (at least 2) is
// the window of WINDOWS. EXACT plans the chain whole, at about n^3/6 steps,
// up to CHAIN_EXACT_LIMIT factors, and a longer one in windows of that many.
// Throws std::bad_alloc where the steps cannot be stored.
const ChainPlan& plan_chain_by(ChainMethod method, std::size_t window, ChainFactors factors, ChainPlanner& planner);

// The multiply-adds `plan` performs on `factors` (saturating), or
// CHAIN_UNREPRESENTABLE, counted from its steps alone.
std::uint64_t chain_cost(ChainFactors factors, const ChainPlan& plan);
