// Product chains' entry points: plan, then multiply by the small chains where
// every product is small, or run the plan.
#include "chain/chain.hpp"

#include "chain/small_chain.hpp"
#include "product/product.hpp"

namespace {

// Whether `plan` is a straight order without powers, left to right or right
// to left, whose products can all be represented.
bool straight_without_powers(const ChainPlan& plan) {
    const bool left_to_right =
        (plan.method == ChainMethod::LEFT_TO_RIGHT || plan.method == ChainMethod::UNIFORM) && plan.steps.empty();
    return (left_to_right || plan.method == ChainMethod::RIGHT_TO_LEFT) && plan.cost != CHAIN_UNREPRESENTABLE;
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
    run_plan(factors, workspace.planner.plan, Into::WRITE, workspace.run, out);
}

void multiply_chain(ChainFactors factors, const ChainSurvey& survey, ChainWorkspace& workspace, Matrix& out) {
    if (factors.size() == 2) {
        multiply(*factors[0], *factors[1], out);
        return;
    }
    const ChainPlan& plan = plan_chain(factors, survey, workspace.planner);
    if (survey.largest <= SMALL_SIDE && straight_without_powers(plan)) {
        // Every product is small: the chain in one call, out shaped first.
        out.elements.assign_uninitialised(static_cast<std::size_t>(factors.front()->rows * factors.back()->cols));
        out.rows = factors.front()->rows;
        out.cols = factors.back()->cols;
        if (multiply_small_straight(factors, plan, Into::WRITE, out.elements.data())) {
            return;
        }
    }
    run_plan(factors, plan, Into::WRITE, workspace.run, out);
}

void add_chain_to(ChainFactors factors, const ChainSurvey& survey, Into into, ChainWorkspace& workspace, Matrix& sum) {
    if (factors.size() == 2) {
        multiply_add(*factors[0], *factors[1], into, sum, workspace.run.scratch);
        return;
    }
    const ChainPlan& plan = plan_chain(factors, survey, workspace.planner);
    if (survey.largest <= SMALL_SIDE && straight_without_powers(plan) &&
        multiply_small_straight(factors, plan, into, sum.elements.data())) {
        return;
    }
    run_plan(factors, plan, into, workspace.run, sum);
}
