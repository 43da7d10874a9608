// The planner: the straight and uniform plans, the lower bound and budget that
// decide how much planning a chain is worth, and the choice of method.
#include "chain/plan.hpp"

#include <algorithm>
#include <new>

namespace {

using Kind = ChainStep::Kind;

// A^2 and A^3 take as many products by squaring as by A * A * A, so only
// longer runs become powers where the order does not matter otherwise.
constexpr std::uint32_t SHORTEST_POWER_RUN = 4;

// Windows shorter than this save too little to be planned.
constexpr std::size_t SHORTEST_WINDOW = 3;

// No plan takes fewer multiply-adds than this. With the chain's sizes
// d_0 .. d_n (factor t is d_t x d_t+1), each product of a plan removes one
// inner size d_b at a cost of d_a d_b d_c with a < b < c, so at least d_b times
// the least size on each side of it. A size between two factors of one entry
// may be removed by a power, which costs less: it counts nothing.
std::uint64_t cost_bound(ChainFactors factors, std::vector<std::uint32_t>& least_before) {
    const std::size_t n = factors.size();
    least_before.resize(n);
    auto least = static_cast<std::uint32_t>(factors.front()->rows);
    for (std::size_t t = 0; t < n; ++t) {
        least = std::min(least, static_cast<std::uint32_t>(factors[t]->rows));
        least_before[t] = least;
    }
    std::uint64_t bound = 0;
    auto least_after = static_cast<std::uint32_t>(factors.back()->cols);
    for (std::size_t b = n - 1; b > 0; --b) {
        least_after = std::min(least_after, static_cast<std::uint32_t>(factors[b]->cols));
        if (factors[b] != factors[b - 1]) {
            // least_before[b - 1] is at most the rows of factor b - 1, whose
            // element count is representable: the first product fits 32 bits.
            const std::uint32_t near = static_cast<std::uint32_t>(factors[b]->rows) * least_before[b - 1];
            bound = saturating_add(bound, static_cast<std::uint64_t>(near) * least_after);
        }
    }
    return bound;
}

// Steps of planning n factors in windows of w, each folded into the product so far.
std::uint64_t windows_steps(std::size_t n, std::size_t w) {
    return (n + w - 1) / w * programme_steps(w + 1);
}

// The fewest steps that any planning of n factors (at least 4) takes.
std::uint64_t least_planning_steps(std::size_t n) {
    return std::min(n <= CHAIN_EXACT_LIMIT ? programme_steps(n) : CHAIN_UNREPRESENTABLE,
                    windows_steps(n, SHORTEST_WINDOW));
}

// The longest window up to `longest` whose planning the budget pays for, or
// 0 where not even the shortest window is paid for.
std::size_t affordable_window(std::size_t n, std::size_t longest, std::uint64_t budget) {
    std::size_t window = 0;
    for (std::size_t w = SHORTEST_WINDOW; w <= longest && windows_steps(n, w) <= budget; ++w) {
        window = w;
    }
    return window;
}

// The multiply-adds of a straight plan: the factors in order, each multiplied
// onto the product so far, a run that a POWER step starts raised to its power
// in its place.
std::uint64_t straight_cost(ChainFactors factors, const std::vector<ChainStep>& powers) {
    const std::uint64_t first_rows = rows_of(factors.front());
    std::uint64_t cost = 0;
    std::size_t p = 0;
    for (std::size_t t = 0; t < factors.size();) {
        const Matrix* f = factors[t];
        std::size_t taken = 1;
        if (p < powers.size() && static_cast<std::size_t>(powers[p].factor) == t) {
            taken = static_cast<std::size_t>(powers[p].exponent);
            cost = saturating_add(cost, power_cost(rows_of(f), static_cast<std::uint32_t>(taken)));
            ++p;
        }
        if (t > 0) {
            cost = saturating_add(cost, product_cost(first_rows, rows_of(f), cols_of(factors[t + taken - 1])));
        }
        t += taken;
    }
    return cost;
}

// Left to right, with each run of one square entry long enough raised to its
// power first: only the powers are steps. On a chain of one square shape
// every grouping takes the same products, and only powers can save any: this
// is the fewest there, and (`uniform`) its cost is a count of products.
void plan_uniform(ChainFactors factors, ChainPlan& plan, bool uniform) {
    const std::size_t n = factors.size();
    std::uint64_t products = n - 1;
    for (std::size_t t = 0; t + SHORTEST_POWER_RUN <= n; ++t) {
        // A run long enough starts here only if none started at t - 1; the
        // test has no branch on the factors, whose runs a processor cannot guess.
        const Matrix* f = factors[t];
        bool same = true;
        for (std::size_t k = 1; k < SHORTEST_POWER_RUN; ++k) {
            same &= factors[t + k] == f;
        }
        if (!same || f->rows != f->cols) {
            continue;
        }
        std::size_t run = SHORTEST_POWER_RUN;
        while (t + run < n && factors[t + run] == f) {
            ++run;
        }
        plan.steps.push_back({Kind::POWER, static_cast<std::int32_t>(t), static_cast<std::int32_t>(run)});
        products = products - (run - 1) + power_products(static_cast<std::uint32_t>(run));
        t += run - 1;
    }
    const std::uint64_t side = rows_of(factors.front());
    plan.cost = uniform ? saturating_multiply(products, side * side * side) : straight_cost(factors, plan.steps);
}

// The cheaper straight plan, whose cost the survey has counted.
const ChainPlan& plan_straight(const StraightCosts& s, ChainPlanner& planner) {
    const bool left_first = s.left_to_right <= s.right_to_left;
    ChainPlan& plan = fresh_plan(left_first ? ChainMethod::LEFT_TO_RIGHT : ChainMethod::RIGHT_TO_LEFT, planner);
    plan.cost = left_first ? s.left_to_right : s.right_to_left;
    return plan;
}

// The planning a chain's possible saving pays for: the stake is what the
// cheaper of the two straight orders could lose against the lower bound, and
// it buys the exact programme, windows, or the straight order after all. Kept
// out of line, so that plan_chain's common case, the straight order of a
// chain too small to plan, sets up no more than it needs.
__attribute__((noinline)) const ChainPlan& plan_by_stake(ChainFactors factors, const StraightCosts& s,
                                                         ChainPlanner& planner) {
    const std::size_t n = factors.size();
    const std::uint64_t straight = std::min(s.left_to_right, s.right_to_left);
    const std::uint64_t stake = straight == CHAIN_UNREPRESENTABLE
                                    ? CHAIN_UNREPRESENTABLE
                                    : straight - std::min(straight, cost_bound(factors, planner.least_before));
    const std::uint64_t budget = stake / MADDS_PER_PLANNING_STEP;
    if (n <= CHAIN_EXACT_LIMIT && programme_steps(n) <= budget) {
        return plan_chain_by(ChainMethod::EXACT, 0, factors, planner);
    }
    const std::size_t window = affordable_window(n, std::min(CHAIN_LONGEST_WINDOW, n - 1), budget);
    if (window != 0) {
        const ChainPlan& windows = plan_chain_by(ChainMethod::WINDOWS, window, factors, planner);
        if (windows.cost <= s.right_to_left) {
            return windows;
        }
    }
    return plan_straight(s, planner);
}

}  // namespace

const ChainPlan& plan_surveyed(ChainFactors factors, const ChainSurvey& survey, ChainPlanner& planner) {
    const std::size_t n = factors.size();
    const StraightCosts s = straight_orders(factors, survey);
    if (s.uniform) {
        ChainPlan& plan = fresh_plan(ChainMethod::UNIFORM, planner);
        plan_uniform(factors, plan, true);
        return plan;
    }
    const std::uint64_t straight = std::min(s.left_to_right, s.right_to_left);
    // Three factors have only the two straight groupings, so the cheaper is
    // the exact plan. A longer chain's plan saves at most all of the straight
    // order's multiply-adds: where even those would pay for no planning, the
    // lower bound is not sought.
    // Past CHAIN_PLANNED_LIMIT factors only a straight order too large to
    // represent is worth the planning's storage.
    if (n > 3 && straight >= UNPLANNED_WORK && straight / MADDS_PER_PLANNING_STEP >= least_planning_steps(n) &&
        (n <= CHAIN_PLANNED_LIMIT || straight == CHAIN_UNREPRESENTABLE)) {
        return plan_by_stake(factors, s, planner);
    }
    return plan_straight(s, planner);
}

const ChainPlan& plan_chain_by(ChainMethod method, std::size_t window, ChainFactors factors, ChainPlanner& planner) {
    ChainPlan& plan = fresh_plan(method, planner);
    // No plan has more than two steps a factor: the steps grow once per
    // longest chain, not by doubling. Steps that no vector can hold are
    // storage that has run out.
    if (factors.size() > plan.steps.max_size() / 2) {
        throw std::bad_alloc();
    }
    plan.steps.reserve(2 * factors.size());
    switch (method) {
    case ChainMethod::LEFT_TO_RIGHT:
        plan.cost = straight_cost(factors, plan.steps);
        break;
    case ChainMethod::RIGHT_TO_LEFT:
        plan.cost = right_to_left_multiply_adds(factors);
        break;
    case ChainMethod::UNIFORM:
        plan_uniform(factors, plan, false);
        break;
    case ChainMethod::WINDOWS:
        plan.window = std::max<std::size_t>(window, 2);
        plan.cost = planner.programme.plan_windows(factors, plan.window, plan.steps);
        break;
    case ChainMethod::EXACT:
        plan.cost = planner.programme.plan_windows(factors, factors.size(), plan.steps);
        break;
    }
    return plan;
}

std::uint64_t chain_cost(ChainFactors factors, const ChainPlan& plan) {
    if (plan.method == ChainMethod::LEFT_TO_RIGHT || plan.method == ChainMethod::UNIFORM) {
        return straight_cost(factors, plan.steps);
    }
    if (plan.method == ChainMethod::RIGHT_TO_LEFT) {
        return right_to_left_multiply_adds(factors);
    }
    struct Shape {
        std::uint64_t rows;
        std::uint64_t cols;
    };
    std::vector<Shape> stack;
    std::uint64_t cost = 0;
    for (const ChainStep& step : plan.steps) {
        const Matrix* f = factors[static_cast<std::size_t>(step.factor)];
        switch (step.kind) {
        case Kind::FACTOR:
            stack.push_back({rows_of(f), cols_of(f)});
            break;
        case Kind::POWER:
            cost = saturating_add(cost, power_cost(rows_of(f), static_cast<std::uint32_t>(step.exponent)));
            stack.push_back({rows_of(f), rows_of(f)});
            break;
        case Kind::MULTIPLY: {
            const Shape right = stack.back();
            stack.pop_back();
            const Shape left = stack.back();
            const std::uint64_t c = product_cost(left.rows, left.cols, right.cols);
            if (c == CHAIN_UNREPRESENTABLE) {
                return CHAIN_UNREPRESENTABLE;
            }
            cost = saturating_add(cost, c);
            stack.back() = {left.rows, right.cols};
            break;
        }
        }
    }
    return cost;
}
