// The expression: sums of product chains, each folded into the sum as soon
// as it is read.
#include "language/evaluator.hpp"

#include <utility>

#include "chain/chain.hpp"
#include "matrix/matrix.hpp"

using enum EvalCode;

namespace {

// The value of a chain: its only factor as it stands, or the product. A
// folded power lives in the chain, which the next term reuses: the value
// takes it over.
void chain_value(Chain& chain, ChainWorkspace& workspace, Value& out) {
    if (chain.length == 1) {
        Matrix* power = folded_power(chain, chain.slots.front());
        if (power != nullptr) {
            out.own = std::move(*power);
            out.entry = nullptr;
            return;
        }
        out.entry = chain.factors().front();
        return;
    }
    multiply_chain(chain.factors(), chain.survey, workspace, out.own);
    out.entry = nullptr;
}

// sum = sum + term or sum - term, in the storage of whichever owns one.
void fold_term(EvalCode sign, const Chain& chain, ChainWorkspace& workspace, Value& sum) {
    const auto combine = sign == EVAL_PLUS ? added : subtracted;
    if (chain.length == 1) {
        const Matrix& entry = *chain.factors().front();
        combine(sum.matrix(), entry, sum.own);
    } else if (sum.entry == nullptr) {
        add_chain_to(chain.factors(), chain.survey, added_or_subtracted(sign == EVAL_MINUS), workspace, sum.own);
    } else {
        // The sum so far is a table entry: this once, the term is formed apart.
        Matrix term;
        multiply_chain(chain.factors(), chain.survey, workspace, term);
        combine(*sum.entry, term, term);
        sum.own = std::move(term);
    }
    sum.entry = nullptr;
}

}  // namespace

// Each product is folded into the running sum as soon as it is complete, so
// that however many terms there are, only the sum, the product being formed
// and the chain's working storage are alive. Wrap-around addition is
// associative, so this order gives the elements a sum from the right end would.
// A term's shape is tested before its chain is multiplied. The chain record
// and the chains' workspace serve every term, so that a sum of terms of one
// shape allocates nothing after its first terms.
EvalCode eval_sum(std::FILE* in, Value& out) {
    Chain chain;
    ChainWorkspace workspace;
    EvalCode next = eval_product(in, chain);
    if (next == EVAL_FAIL) {
        return EVAL_FAIL;
    }
    Value sum;
    chain_value(chain, workspace, sum);
    while (next == EVAL_PLUS || next == EVAL_MINUS) {
        const EvalCode sign = next;
        next = eval_product(in, chain);
        if (next == EVAL_FAIL || chain.factors().front()->rows != sum.matrix().rows ||
            chain.factors().back()->cols != sum.matrix().cols) {
            return EVAL_FAIL;
        }
        fold_term(sign, chain, workspace, sum);
    }
    if (next != EVAL_END) {
        return EVAL_FAIL;
    }
    out = std::move(sum);
    return EVAL_OK;
}
