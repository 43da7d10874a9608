// Product chains: the order in which a chain of factors is multiplied, and the
// product itself. Wrap-around arithmetic is a ring, so every order gives the
// same elements; the order only decides the work and the storage.
#pragma once

#include "chain/plan.hpp"
#include "chain/run.hpp"
#include "chain/survey.hpp"
#include "matrix/matrix.hpp"

// Everything planning and multiplying a chain needs besides the factors, kept
// from chain to chain: the planner's part and the run's. Owned by whoever
// evaluates a run of chains (eval_sum).
struct ChainWorkspace {
    ChainPlanner planner;
    ChainRun run;
};

// out = factors[0] x ... x factors[n-1] (n at least 2) by workspace.planner's
// plan, which was made for these factors; the last product is written into
// `out`. Throws std::bad_alloc, before any product, when the plan has one too
// large to represent, or when storage runs out.
void multiply_planned(ChainFactors factors, ChainWorkspace& workspace, Matrix& out);

// out = factors[0] x ... x factors[n-1] (n at least 2), planned by plan_chain.
void multiply_chain(ChainFactors factors, const ChainSurvey& survey, ChainWorkspace& workspace, Matrix& out);

inline void multiply_chain(ChainFactors factors, ChainWorkspace& workspace, Matrix& out) {
    multiply_chain(factors, survey_chain(factors), workspace, out);
}

// sum += factors[0] x ... x factors[n-1], or sum -= it, by `into` (ADD or
// SUBTRACT; n at least 2; sum has the chain's shape). The chain's last product
// is added straight into the sum rather than formed apart; a chain of two
// factors is not planned at all.
void add_chain_to(ChainFactors factors, const ChainSurvey& survey, Into into, ChainWorkspace& workspace, Matrix& sum);

inline void add_chain_to(ChainFactors factors, Into into, ChainWorkspace& workspace, Matrix& sum) {
    add_chain_to(factors, survey_chain(factors), into, workspace, sum);
}
