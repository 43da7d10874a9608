// Product chains: the straight orders' costs, the planner and the run of a plan.
#include "chain/chain.hpp"

#include "chain/small_chain.hpp"
#include "product/product.hpp"

#include <algorithm>
#include <new>
#include <utility>

namespace {

using Kind = ChainStep::Kind;

constexpr std::uint64_t INFINITE = CHAIN_UNREPRESENTABLE;

// A^2 and A^3 take as many products by squaring as by A * A * A, so only
// longer runs become powers where the order does not matter otherwise.
constexpr std::uint32_t SHORTEST_POWER_RUN = 4;

// What one step of the planner's programme costs, in multiply-adds of the
// products it plans: planning is done only where this many times its steps is
// no more than the multiply-adds a better order could save.
constexpr std::uint64_t MADDS_PER_PLANNING_STEP = 4;

// Windows shorter than this save too little to be planned.
constexpr std::size_t SHORTEST_WINDOW = 3;

constexpr std::int16_t POWER_CHOICE = -1;

// The storage a slot starts with: every product of factors up to 8x8; and
// the slots there is room for from the start.
constexpr std::size_t SLOT_ELEMENTS = 64;
constexpr std::size_t SLOTS = 8;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > INFINITE - b ? INFINITE : a + b;
}

std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) {
    return a != 0 && b > INFINITE / a ? INFINITE : a * b;
}

// Counts are at most 2^31, so the product of two cannot wrap.
bool representable(std::uint64_t rows, std::uint64_t cols) {
    return rows * cols <= max_element_count();
}

// rows x inner times inner x cols; once the result is representable the
// three counts multiply to less than 2^62.
std::uint64_t product_cost(std::uint64_t rows, std::uint64_t inner, std::uint64_t cols) {
    return representable(rows, cols) ? rows * cols * inner : INFINITE;
}

// Products that raising to the k-th power by repeated squaring takes: one
// squaring per bit below the highest, one multiplication per further set bit.
std::uint64_t power_products(std::uint32_t k) {
    const auto squarings = static_cast<std::uint64_t>(31 - __builtin_clz(k));
    return squarings + static_cast<std::uint64_t>(__builtin_popcount(k)) - 1;
}

std::uint64_t power_cost(std::uint64_t side, std::uint32_t k) {
    return saturating_multiply(power_products(k), side * side * side);
}

std::uint64_t rows_of(const Matrix* m) {
    return static_cast<std::uint64_t>(m->rows);
}

std::uint64_t cols_of(const Matrix* m) {
    return static_cast<std::uint64_t>(m->cols);
}

// What the planner starts from: the survey's facts, and the multiply-adds of
// the two straight orders.
struct StraightCosts {
    bool uniform;                 // every factor square and of one size
    std::uint64_t left_to_right;  // multiply-adds, or INFINITE
    std::uint64_t right_to_left;  // the same
};

// Whether the n factors surveyed are all square, and so of one size.
bool all_square(ChainFactors factors, const ChainSurvey& survey) {
    const Matrix& first = *factors.front();
    if (first.rows != first.cols || static_cast<std::uint32_t>(first.rows) != survey.largest) {
        return false;
    }
    const std::uint64_t side = survey.largest;
    return side * side <= max_element_count() && factors.size() * side * side == survey.counts;
}

// Sizes below this give element counts of 20 bits, and every matrix of them
// is representable: both straight orders of a chain follow from its survey,
// without a pass over its factors, size checks or saturation.
constexpr std::uint32_t TEN_BIT_SIZES = 1u << 10;

// Left to right is the first factor's rows times the element counts of the
// others, right to left the last factor's columns times the counts of the
// others.
StraightCosts straight_orders_of_small(ChainFactors factors, const ChainSurvey& survey) {
    const Matrix& first = *factors.front();
    const Matrix& last = *factors.back();
    const std::uint64_t counts = survey.counts;
    const auto count_of = [](const Matrix& m) { return static_cast<std::uint32_t>(m.rows * m.cols); };
    return {all_square(factors, survey), static_cast<std::uint32_t>(first.rows) * (counts - count_of(first)),
            static_cast<std::uint32_t>(last.cols) * (counts - count_of(last))};
}

StraightCosts straight_orders_of_large(ChainFactors factors, const ChainSurvey& survey) {
    const std::size_t n = factors.size();
    const std::uint64_t first_rows = rows_of(factors.front());
    const std::uint64_t last_cols = cols_of(factors.back());
    StraightCosts s{all_square(factors, survey), 0, 0};
    for (std::size_t t = 0; t < n; ++t) {
        const Matrix* f = factors[t];
        if (t > 0) {
            s.left_to_right = saturating_add(s.left_to_right, product_cost(first_rows, rows_of(f), cols_of(f)));
        }
        if (t + 1 < n) {
            s.right_to_left = saturating_add(s.right_to_left, product_cost(rows_of(f), cols_of(f), last_cols));
        }
    }
    return s;
}

StraightCosts straight_orders(ChainFactors factors, const ChainSurvey& survey) {
    return survey.largest < TEN_BIT_SIZES ? straight_orders_of_small(factors, survey)
                                          : straight_orders_of_large(factors, survey);
}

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

// What setting up the tables and reading the plan out of them cost, beside
// the splits tried, in the same steps.
constexpr std::uint64_t PROGRAMME_SETUP_STEPS = 24;

// Steps of the programme over m nodes: (m^3 - m) / 6 splits tried, and the
// setup. Asked only for m up to CHAIN_EXACT_LIMIT + 1, so 32 bits hold it,
// and the division is no call of a 64-bit division routine on the 32-bit builds.
constexpr std::uint64_t programme_steps(std::size_t m) {
    const auto nodes = static_cast<std::uint32_t>(m);
    return (nodes * nodes * nodes - nodes) / 6 + PROGRAMME_SETUP_STEPS;
}

// Steps of planning n factors in windows of w, each folded into the product so far.
std::uint64_t windows_steps(std::size_t n, std::size_t w) {
    return (n + w - 1) / w * programme_steps(w + 1);
}

// No planning takes fewer steps than the programme over four factors: a chain
// whose straight order takes fewer multiply-adds than these steps are worth is
// never planned, whatever its length.
constexpr std::uint64_t FEWEST_PLANNING_STEPS = programme_steps(4);

// The fewest steps that any planning of n factors (at least 4) takes.
std::uint64_t least_planning_steps(std::size_t n) {
    return std::min(n <= CHAIN_EXACT_LIMIT ? programme_steps(n) : INFINITE, windows_steps(n, SHORTEST_WINDOW));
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

// The multiply-adds of right to left: each factor onto the product of those
// after it.
std::uint64_t right_to_left_multiply_adds(ChainFactors factors) {
    const std::uint64_t last_cols = cols_of(factors.back());
    std::uint64_t cost = 0;
    for (std::size_t t = factors.size() - 1; t-- > 0;) {
        cost = saturating_add(cost, product_cost(rows_of(factors[t]), cols_of(factors[t]), last_cols));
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

// The nodes of factors [begin, end), after the product of those before `begin`
// when `onto_running`.
void collect_nodes(ChainFactors factors, std::size_t begin, std::size_t end, bool onto_running,
                   std::vector<ChainNode>& nodes) {
    nodes.clear();
    if (onto_running) {
        nodes.push_back({rows_of(factors.front()), rows_of(factors[begin]), nullptr, -1, 1});
    }
    for (std::size_t t = begin; t < end; ++t) {
        nodes.push_back({rows_of(factors[t]), cols_of(factors[t]), factors[t], static_cast<std::int32_t>(t), 1});
    }
    for (std::size_t t = nodes.size() - 1; t-- > 0;) {
        if (nodes[t].entry != nullptr && nodes[t].entry == nodes[t + 1].entry) {
            nodes[t].run = nodes[t + 1].run + 1;
        }
    }
}

// The classic dynamic programme over groupings: cost(i, j) is the fewest
// multiply-adds that form nodes i..j, by splitting them in two or, inside a
// run of one entry, by repeated squaring. Ties keep the split nearest the
// right end, so that an order which does not matter stays left to right.
std::uint64_t fill_tables(ChainWorkspace& ws) {
    const std::vector<ChainNode>& nodes = ws.nodes;
    const std::size_t m = nodes.size();
    ws.costs.assign(m * m, 0);
    ws.choices.assign(m * m, 0);
    for (std::size_t length = 2; length <= m; ++length) {
        for (std::size_t i = 0; i + length <= m; ++i) {
            const std::size_t j = i + length - 1;
            std::uint64_t best = INFINITE;
            auto choice = static_cast<std::int16_t>(j - 1);
            if (representable(nodes[i].rows, nodes[j].cols)) {
                const std::uint64_t outer = nodes[i].rows * nodes[j].cols;
                for (std::size_t s = j; s-- > i;) {
                    const std::uint64_t c = saturating_add(
                        saturating_add(ws.costs[i * m + s], ws.costs[(s + 1) * m + j]), outer * nodes[s].cols);
                    if (c < best) {
                        best = c;
                        choice = static_cast<std::int16_t>(s);
                    }
                }
                if (nodes[i].run >= length) {
                    const std::uint64_t c = power_cost(nodes[i].rows, static_cast<std::uint32_t>(length));
                    if (c < best) {
                        best = c;
                        choice = POWER_CHOICE;
                    }
                }
            }
            ws.costs[i * m + j] = best;
            ws.choices[i * m + j] = choice;
        }
    }
    return ws.costs[m - 1];
}

// The tables' grouping in post-order, from an explicit stack of intervals.
void emit_from_tables(ChainWorkspace& ws, std::vector<ChainStep>& steps) {
    const std::vector<ChainNode>& nodes = ws.nodes;
    const std::size_t m = nodes.size();
    ws.pending.clear();
    ws.pending.push_back({0, m - 1, 0});
    while (!ws.pending.empty()) {
        ChainInterval& top = ws.pending.back();
        const std::size_t i = top.first;
        const std::size_t j = top.last;
        const std::int16_t choice = ws.choices[i * m + j];
        if (i == j) {
            if (nodes[i].entry != nullptr) {
                steps.push_back({Kind::FACTOR, nodes[i].factor, 0});
            }
            ws.pending.pop_back();
        } else if (choice == POWER_CHOICE) {
            steps.push_back({Kind::POWER, nodes[i].factor, static_cast<std::int32_t>(j - i + 1)});
            ws.pending.pop_back();
        } else if (top.visits == 0) {
            top.visits = 1;
            ws.pending.push_back({i, static_cast<std::size_t>(choice), 0});
        } else if (top.visits == 1) {
            top.visits = 2;
            ws.pending.push_back({static_cast<std::size_t>(choice) + 1, j, 0});
        } else {
            steps.push_back({Kind::MULTIPLY, 0, 0});
            ws.pending.pop_back();
        }
    }
}

// The fewest multiply-adds inside each window of `window` factors, each window
// folded into the product of those before it: never more than left to right,
// since left to right is one of the orders each window weighs.
void plan_windows(ChainFactors factors, std::size_t window, ChainWorkspace& ws) {
    ChainPlan& plan = ws.plan;
    // Tables for the longest window from the start: a sum whose chains grow
    // from term to term does not grow them again and again.
    const std::size_t nodes = std::max(window, CHAIN_LONGEST_WINDOW) + 1;
    ws.nodes.reserve(nodes);
    ws.costs.reserve(nodes * nodes);
    ws.choices.reserve(nodes * nodes);
    ws.pending.reserve(2 * nodes);
    for (std::size_t begin = 0; begin < factors.size(); begin += window) {
        const std::size_t end = std::min(factors.size(), begin + window);
        collect_nodes(factors, begin, end, begin > 0, ws.nodes);
        plan.cost = saturating_add(plan.cost, fill_tables(ws));
        emit_from_tables(ws, plan.steps);
    }
}

}  // namespace

namespace {

// The workspace's plan, emptied for a plan of `method`.
ChainPlan& fresh_plan(ChainMethod method, ChainWorkspace& workspace) {
    ChainPlan& plan = workspace.plan;
    plan.method = method;
    plan.window = 0;
    plan.steps.clear();
    plan.cost = 0;
    return plan;
}

}  // namespace

const ChainPlan& plan_chain_by(ChainMethod method, std::size_t window, ChainFactors factors,
                               ChainWorkspace& workspace) {
    ChainPlan& plan = fresh_plan(method, workspace);
    // No plan has more than two steps a factor: the steps grow once per
    // longest chain, not by doubling.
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
        plan_windows(factors, plan.window, workspace);
        break;
    case ChainMethod::EXACT:
        plan_windows(factors, factors.size(), workspace);
        break;
    }
    return plan;
}

// The cheaper straight plan, whose cost the survey has counted.
const ChainPlan& plan_straight(const StraightCosts& s, ChainWorkspace& workspace) {
    const bool left_first = s.left_to_right <= s.right_to_left;
    ChainPlan& plan = fresh_plan(left_first ? ChainMethod::LEFT_TO_RIGHT : ChainMethod::RIGHT_TO_LEFT, workspace);
    plan.cost = left_first ? s.left_to_right : s.right_to_left;
    return plan;
}

ChainSurvey survey_chain(ChainFactors factors) {
    SurveyTally tally = tally_start(*factors.front());
    for (const Matrix* f : factors) {
        note_factor(tally, *f);
    }
    return survey_of(tally);
}

namespace {

// The planning a chain's possible saving pays for: the stake is what the
// cheaper of the two straight orders could lose against the lower bound, and
// it buys the exact programme, windows, or the straight order after all. Kept
// out of line, so that plan_chain's common case, the straight order of a
// chain too small to plan, sets up no more than it needs.
__attribute__((noinline)) const ChainPlan& plan_by_stake(ChainFactors factors, const StraightCosts& s,
                                                         ChainWorkspace& workspace) {
    const std::size_t n = factors.size();
    const std::uint64_t straight = std::min(s.left_to_right, s.right_to_left);
    const std::uint64_t stake =
        straight == INFINITE ? INFINITE : straight - std::min(straight, cost_bound(factors, workspace.least_before));
    const std::uint64_t budget = stake / MADDS_PER_PLANNING_STEP;
    if (n <= CHAIN_EXACT_LIMIT && programme_steps(n) <= budget) {
        return plan_chain_by(ChainMethod::EXACT, 0, factors, workspace);
    }
    const std::size_t window = affordable_window(n, std::min(CHAIN_LONGEST_WINDOW, n - 1), budget);
    if (window != 0) {
        const ChainPlan& windows = plan_chain_by(ChainMethod::WINDOWS, window, factors, workspace);
        if (windows.cost <= s.right_to_left) {
            return windows;
        }
    }
    return plan_straight(s, workspace);
}

// Fewer multiply-adds than this in the cheaper straight order pay for no
// planning, whatever the chain's length.
constexpr std::uint32_t UNPLANNED_WORK = MADDS_PER_PLANNING_STEP * FEWEST_PLANNING_STEPS;

// Below this sum of counts, with sizes below TEN_BIT_SIZES, both straight orders
// fit 32 bits.
constexpr std::uint64_t SMALL_COUNTS = 1u << 20;

// The cheaper straight order of a chain surveyed small, into the workspace's
// plan where it is the plan (the chain is not uniform and that order pays
// for no planning): the common case of a sum of short products, decided from
// the ends and the survey alone, without the 64-bit costs.
bool planned_straight(ChainFactors factors, std::uint32_t counts, const ChainSurvey& survey,
                      ChainWorkspace& workspace) {
    const Matrix& first = *factors.front();
    const Matrix& last = *factors.back();
    const auto rows = static_cast<std::uint32_t>(first.rows);
    const auto cols = static_cast<std::uint32_t>(last.cols);
    const std::uint32_t left_to_right = rows * (counts - rows * static_cast<std::uint32_t>(first.cols));
    const std::uint32_t right_to_left = cols * (counts - cols * static_cast<std::uint32_t>(last.rows));
    const bool left_first = left_to_right <= right_to_left;
    const std::uint32_t straight = left_first ? left_to_right : right_to_left;
    if (straight >= UNPLANNED_WORK || all_square(factors, survey)) {
        return false;
    }
    // plan_straight's choice, kept in 32 bits: its 64-bit costs measured 13
    // instructions a term more here.
    ChainPlan& plan = fresh_plan(left_first ? ChainMethod::LEFT_TO_RIGHT : ChainMethod::RIGHT_TO_LEFT, workspace);
    plan.cost = straight;
    return true;
}

// Every other chain: uniform, worth planning, or of sizes past 32-bit costs.
// Out of line, like plan_by_stake, so that plan_chain's common case sets up
// only what it needs.
__attribute__((noinline)) const ChainPlan& plan_surveyed(ChainFactors factors, const ChainSurvey& survey,
                                                         ChainWorkspace& workspace) {
    const std::size_t n = factors.size();
    const StraightCosts s = straight_orders(factors, survey);
    if (s.uniform) {
        ChainPlan& plan = fresh_plan(ChainMethod::UNIFORM, workspace);
        plan_uniform(factors, plan, true);
        return plan;
    }
    const std::uint64_t straight = std::min(s.left_to_right, s.right_to_left);
    // Three factors have only the two straight groupings, so the cheaper is
    // the exact plan. A longer chain's plan saves at most all of the straight
    // order's multiply-adds: where even those would pay for no planning, the
    // lower bound is not sought.
    if (n > 3 && straight >= UNPLANNED_WORK && straight / MADDS_PER_PLANNING_STEP >= least_planning_steps(n)) {
        return plan_by_stake(factors, s, workspace);
    }
    return plan_straight(s, workspace);
}

// plan_chain, its common case inline where this file multiplies chains.
__attribute__((always_inline)) inline const ChainPlan& plan_of(ChainFactors factors, const ChainSurvey& survey,
                                                               ChainWorkspace& workspace) {
    if (survey.counts < SMALL_COUNTS && survey.largest < TEN_BIT_SIZES &&
        planned_straight(factors, static_cast<std::uint32_t>(survey.counts), survey, workspace)) {
        return workspace.plan;
    }
    return plan_surveyed(factors, survey, workspace);
}

}  // namespace

const ChainPlan& plan_chain(ChainFactors factors, const ChainSurvey& survey, ChainWorkspace& workspace) {
    return plan_of(factors, survey, workspace);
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
            if (c == INFINITE) {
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

namespace {

const Matrix& value_of(const ChainOperand& operand, const ChainWorkspace& ws) {
    return operand.slot < 0 ? *operand.entry : ws.slots[static_cast<std::size_t>(operand.slot)];
}

ChainOperand borrowed(const Matrix* entry) {
    return {entry, -1};
}

void release(const ChainOperand& operand, ChainWorkspace& ws) {
    if (operand.slot >= 0) {
        ws.free_slots.push_back(operand.slot);
    }
}

// left x right into a slot of its own, the last released first: its storage
// is the likeliest to have room.
ChainOperand product_of(const ChainOperand& left, const ChainOperand& right, ChainWorkspace& ws) {
    std::int32_t slot = 0;
    if (ws.free_slots.empty()) {
        slot = static_cast<std::int32_t>(ws.slots.size());
        ws.slots.reserve(SLOTS);
        ws.free_slots.reserve(SLOTS);
        ws.slots.emplace_back();
        // Room for any small intermediate from the start, so that a sum of
        // chains of varied small shapes does not grow a slot term after term.
        ws.slots.back().elements.reserve(SLOT_ELEMENTS);
    } else {
        slot = ws.free_slots.back();
        ws.free_slots.pop_back();
    }
    multiply(value_of(left, ws), value_of(right, ws), ws.slots[static_cast<std::size_t>(slot)]);
    return {nullptr, slot};
}

// entry^k (k at least 2) by repeated squaring: `square` runs through
// entry^(2^b), and the result gathers those of the set bits of k.
ChainOperand power_of(const Matrix* entry, std::uint32_t k, ChainWorkspace& ws) {
    ChainOperand square = borrowed(entry);
    ChainOperand result = borrowed(nullptr);
    bool have_result = false;
    for (;;) {
        const bool take = (k & 1u) != 0;
        k >>= 1;
        if (take && have_result) {
            const ChainOperand next = product_of(result, square, ws);
            release(result, ws);
            result = next;
        }
        if (k == 0) {
            if (take && !have_result) {
                result = square;
            } else {
                release(square, ws);
            }
            return result;
        }
        const ChainOperand next = product_of(square, square, ws);
        if (take && !have_result) {
            result = square;
            have_result = true;
        } else {
            release(square, ws);
        }
        square = next;
    }
}

// Runs the first `count` steps of `steps`. A factor that the next step
// multiplies onto the top of the stack is never pushed.
void run_steps(ChainFactors factors, const std::vector<ChainStep>& steps, std::size_t count, ChainWorkspace& ws) {
    std::vector<ChainOperand>& stack = ws.stack;
    for (std::size_t s = 0; s < count; ++s) {
        const ChainStep& step = steps[s];
        switch (step.kind) {
        case Kind::FACTOR: {
            const Matrix* factor = factors[static_cast<std::size_t>(step.factor)];
            if (s + 1 < count && steps[s + 1].kind == Kind::MULTIPLY) {
                const ChainOperand top = stack.back();
                stack.back() = product_of(top, borrowed(factor), ws);
                release(top, ws);
                ++s;
            } else {
                stack.push_back(borrowed(factor));
            }
            break;
        }
        case Kind::POWER:
            stack.push_back(power_of(factors[static_cast<std::size_t>(step.factor)],
                                     static_cast<std::uint32_t>(step.exponent), ws));
            break;
        case Kind::MULTIPLY: {
            const ChainOperand right = stack.back();
            stack.pop_back();
            const ChainOperand left = stack.back();
            stack.back() = product_of(left, right, ws);
            release(left, ws);
            release(right, ws);
            break;
        }
        }
    }
}

// out = left x right on the spot where the product is tiny and out's storage
// has room for it, which the running matrices have for every tiny shape but
// those with an empty inner size; false, and nothing done, otherwise. A tiny
// product's element count is small, so multiply's size checks hold already.
bool multiply_tiny_in_room(const Matrix& left, const Matrix& right, Matrix& out) {
    const auto rows = static_cast<std::size_t>(left.rows);
    const auto inner = static_cast<std::size_t>(left.cols);
    const auto width = static_cast<std::size_t>(right.cols);
    if (!is_tiny_product(rows, inner, width) || !out.elements.assign_within_capacity(rows * width)) {
        return false;
    }
    out.rows = left.rows;
    out.cols = right.cols;
    multiply_tiny<Into::WRITE>(left.elements.data(), right.elements.data(), out.elements.data(), rows, inner, width);
    return true;
}

// Left to right from factors[t] up to factors[end - 1], as long as the
// products are small; returns where it stopped. The small prefix's product goes
// into the running matrix that `product` is not, whose storage has room for
// every small product (SLOT_ELEMENTS). `product` is a factor or
// running[next_running ^ 1], and stays so.
std::size_t take_small_prefix(ChainFactors factors, std::size_t t, std::size_t end, const Matrix*& product,
                              ChainWorkspace& ws, std::size_t& next_running) {
    // Most steps of a chain of larger matrices: told here, without the call.
    const auto rows = static_cast<std::size_t>(product->rows);
    if (t == end ||
        !is_small_product(rows, static_cast<std::size_t>(product->cols), static_cast<std::size_t>(factors[t]->cols))) {
        return t;
    }
    Matrix& out = ws.running[next_running];
    const SmallPrefix prefix = multiply_small_prefix(product->elements.data(), static_cast<std::size_t>(product->rows),
                                                     static_cast<std::size_t>(product->cols), factors.data() + t,
                                                     end - t, out.elements.data());
    if (prefix.taken == 0) {
        return t;
    }
    out.elements.assign_within_capacity(rows * prefix.cols);
    out.rows = product->rows;
    out.cols = static_cast<std::int32_t>(prefix.cols);
    product = &out;
    next_running ^= 1;
    return t + prefix.taken;
}

// The running matrices, with room for every small product from the start.
void prepare_running(ChainWorkspace& ws) {
    if (ws.running[0].elements.capacity() == 0) {
        ws.running[0].elements.reserve(SLOT_ELEMENTS);
        ws.running[1].elements.reserve(SLOT_ELEMENTS);
    }
}

// Left to right without powers, up to the last product: the product of every
// factor but the last, a factor itself or one of the running matrices. The
// product so far alternates between the two running matrices, which nothing
// else uses.
const Matrix& product_before_last(ChainFactors factors, ChainWorkspace& ws) {
    prepare_running(ws);
    std::size_t next_running = 0;
    const Matrix* product = factors.front();
    const std::size_t last = factors.size() - 1;
    for (std::size_t t = 1; t < last; ++t) {
        t = take_small_prefix(factors, t, last, product, ws, next_running);
        if (t == last) {
            break;
        }
        Matrix& out = ws.running[next_running];
        if (!multiply_tiny_in_room(*product, *factors[t], out)) {
            multiply(*product, *factors[t], out);
        }
        product = &ws.running[next_running];
        next_running ^= 1;
    }
    return *product;
}

// Right to left up to the last product: the product of every factor but the
// first, a factor itself or one of the running matrices, which it
// alternates between.
const Matrix& product_after_first(ChainFactors factors, ChainWorkspace& ws) {
    prepare_running(ws);
    std::size_t next_running = 0;
    const Matrix* product = factors.back();
    for (std::size_t t = factors.size() - 1; t-- > 1;) {
        Matrix& out = ws.running[next_running];
        if (!multiply_tiny_in_room(*factors[t], *product, out)) {
            multiply(*factors[t], *product, out);
        }
        product = &out;
        next_running ^= 1;
    }
    return *product;
}

// A straight plan with powers up to its last product: the product so far
// alternates between the two running matrices and is read as borrowed by the
// next product; a power is formed in a slot.
void run_straight(ChainFactors factors, const std::vector<ChainStep>& powers, ChainWorkspace& ws) {
    std::size_t t = 0;
    std::size_t p = 0;
    const auto next_operand = [&] {
        if (p < powers.size() && static_cast<std::size_t>(powers[p].factor) == t) {
            const ChainStep& power = powers[p++];
            t += static_cast<std::size_t>(power.exponent);
            return power_of(factors[static_cast<std::size_t>(power.factor)], static_cast<std::uint32_t>(power.exponent),
                            ws);
        }
        return borrowed(factors[t++]);
    };
    std::size_t next_running = 0;
    prepare_running(ws);
    ChainOperand top = next_operand();
    while (t < factors.size()) {
        const ChainOperand operand = next_operand();
        if (t == factors.size()) {
            ws.stack.push_back(top);
            ws.stack.push_back(operand);
            return;
        }
        Matrix& product = ws.running[next_running];
        multiply(value_of(top, ws), value_of(operand, ws), product);
        release(top, ws);
        release(operand, ws);
        top = borrowed(&product);
        next_running ^= 1;
    }
    ws.stack.push_back(top);
}

// Runs workspace.plan up to its last product, leaving that product's two
// factors on the stack, or the whole value when the plan ends in a power.
// Returns whether a product is left. No order of the plan keeps its products
// representable: the run fails before any of its work is done.
bool run_to_last_product(ChainFactors factors, ChainWorkspace& ws) {
    const ChainPlan& plan = ws.plan;
    if (plan.cost == INFINITE) {
        throw std::bad_alloc();
    }
    std::vector<ChainOperand>& stack = ws.stack;
    stack.clear();
    stack.reserve(factors.size());
    if (plan.method == ChainMethod::LEFT_TO_RIGHT || plan.method == ChainMethod::UNIFORM) {
        if (plan.steps.empty()) {
            stack.push_back(borrowed(&product_before_last(factors, ws)));
            stack.push_back(borrowed(factors.back()));
        } else {
            run_straight(factors, plan.steps, ws);
        }
        return stack.size() == 2;
    }
    if (plan.method == ChainMethod::RIGHT_TO_LEFT) {
        stack.push_back(borrowed(factors.front()));
        stack.push_back(borrowed(&product_after_first(factors, ws)));
        return true;
    }
    const bool product_left = plan.steps.back().kind == Kind::MULTIPLY;
    run_steps(factors, plan.steps, plan.steps.size() - (product_left ? 1 : 0), ws);
    return product_left;
}

}  // namespace

namespace {

// Whether workspace.plan is a straight order without powers, left to right
// or right to left, whose products can all be represented.
bool straight_without_powers(const ChainWorkspace& workspace) {
    const ChainPlan& plan = workspace.plan;
    const bool left_to_right =
        (plan.method == ChainMethod::LEFT_TO_RIGHT || plan.method == ChainMethod::UNIFORM) && plan.steps.empty();
    return (left_to_right || plan.method == ChainMethod::RIGHT_TO_LEFT) && plan.cost != INFINITE;
}

// The chain by its straight plan where every product is small, in one call
// into `out`; false, and `out` untouched, where one is not.
bool multiply_small_straight(ChainFactors factors, const ChainPlan& plan, Into into, std::int32_t* out) {
    return plan.method == ChainMethod::RIGHT_TO_LEFT
               ? multiply_small_chain_from_right(factors.data(), factors.size(), into, out)
               : multiply_small_chain(factors.data(), factors.size(), into, out);
}

}  // namespace

void multiply_planned(ChainFactors factors, ChainWorkspace& workspace, Matrix& out) {
    std::vector<ChainOperand>& stack = workspace.stack;
    if (run_to_last_product(factors, workspace)) {
        const ChainOperand right = stack.back();
        const ChainOperand left = stack[stack.size() - 2];
        multiply(value_of(left, workspace), value_of(right, workspace), out);
        release(left, workspace);
        release(right, workspace);
    } else {
        // The whole value is a power in a slot: it trades storage with `out`.
        const ChainOperand power = stack.back();
        std::swap(out, workspace.slots[static_cast<std::size_t>(power.slot)]);
        release(power, workspace);
    }
    stack.clear();
}

void multiply_chain(ChainFactors factors, const ChainSurvey& survey, ChainWorkspace& workspace, Matrix& out) {
    if (factors.size() == 2) {
        multiply(*factors[0], *factors[1], out);
        return;
    }
    plan_of(factors, survey, workspace);
    if (survey.largest <= SMALL_SIDE && straight_without_powers(workspace)) {
        // Every product is small: the chain in one call, out shaped first.
        out.elements.assign_uninitialised(static_cast<std::size_t>(factors.front()->rows * factors.back()->cols));
        out.rows = factors.front()->rows;
        out.cols = factors.back()->cols;
        if (multiply_small_straight(factors, workspace.plan, Into::WRITE, out.elements.data())) {
            return;
        }
    }
    multiply_planned(factors, workspace, out);
}

void add_chain_to(ChainFactors factors, const ChainSurvey& survey, Into into, ChainWorkspace& workspace, Matrix& sum) {
    if (factors.size() == 2) {
        multiply_add(*factors[0], *factors[1], into, sum, workspace.scratch);
        return;
    }
    plan_of(factors, survey, workspace);
    if (survey.largest <= SMALL_SIDE && straight_without_powers(workspace) &&
        multiply_small_straight(factors, workspace.plan, into, sum.elements.data())) {
        return;
    }
    std::vector<ChainOperand>& stack = workspace.stack;
    if (run_to_last_product(factors, workspace)) {
        const ChainOperand right = stack.back();
        const ChainOperand left = stack[stack.size() - 2];
        multiply_add(value_of(left, workspace), value_of(right, workspace), into, sum, workspace.scratch);
        release(left, workspace);
        release(right, workspace);
    } else {
        const ChainOperand power = stack.back();
        (into == Into::SUBTRACT ? subtracted : added)(sum, value_of(power, workspace), sum);
        release(power, workspace);
    }
    stack.clear();
}
