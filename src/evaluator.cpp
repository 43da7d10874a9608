#include "evaluator.hpp"

#include <utility>

#include "chain.hpp"
#include "input.hpp"
#include "matrix_table.hpp"

using enum EvalCode;

namespace {

// What each byte means after an operand, by the byte's value plus one (so
// that INPUT_END has a place): an operator, or a fault. A table rather than a
// switch: terms are added and taken away in no order a processor could guess.
struct OperatorTable {
    EvalCode by_char[257];
};

static_assert(INPUT_END == -1, "the operator table has INPUT_END at 0");

constexpr OperatorTable operator_table() {
    OperatorTable t{};
    for (EvalCode& code : t.by_char) {
        code = EVAL_FAIL;
    }
    t.by_char[INPUT_END + 1] = EVAL_END;
    t.by_char['+' + 1] = EVAL_PLUS;
    t.by_char['-' + 1] = EVAL_MINUS;
    t.by_char['*' + 1] = EVAL_TIMES;
    return t;
}

constexpr OperatorTable OPERATORS = operator_table();

// Reads what follows an operand: line breaks may stand before an operator, so
// they are skipped here along with blanks.
EvalCode read_operator(InputCursor& in) {
    int c = read_char(in);
    while (c == ' ' || c == '\t' || c == '\n') {
        c = read_char(in);
    }
    return OPERATORS.by_char[c + 1];
}

// The value of a chain: its only factor as it stands, or the product.
void chain_value(const Chain& chain, ChainWorkspace& workspace, Value& out) {
    if (chain.factors.size() == 1) {
        out.entry = chain.factors.front();
        return;
    }
    multiply_chain(chain.factors, chain.survey, workspace, out.own);
    out.entry = nullptr;
}

// sum = sum + term or sum - term, in the storage of whichever owns one.
void fold_term(EvalCode sign, const Chain& chain, ChainWorkspace& workspace, Value& sum) {
    const auto combine = sign == EVAL_PLUS ? added : subtracted;
    if (chain.factors.size() == 1) {
        const Matrix& entry = *chain.factors.front();
        combine(sum.matrix(), entry, sum.own);
    } else if (sum.entry == nullptr) {
        add_chain_to(chain.factors, chain.survey, sign == EVAL_MINUS, workspace, sum.own);
    } else {
        // The sum so far is a table entry: this once, the term is formed apart.
        Matrix term;
        multiply_chain(chain.factors, chain.survey, workspace, term);
        combine(*sum.entry, term, term);
        sum.own = std::move(term);
    }
    sum.entry = nullptr;
}

}  // namespace

// The chain is read through a cursor, which each return leaves in step with
// the stream; the survey is gathered from each factor as it is read, in a
// local that the loop need not store at every factor.
EvalCode eval_product(std::FILE* in, Chain& chain) {
    chain.factors.clear();
    ChainSurvey survey;
    InputCursor cursor(in);
    const Matrix* factor = nullptr;
    EvalCode next = read_operand(cursor, factor);
    // A mismatch ends the run at the factor that causes it, before anything
    // after it is read: each factor must have the rows its left neighbour
    // has columns, which the first has by itself.
    std::int32_t rows_wanted = 0;
    if (next == EVAL_OK) {
        rows_wanted = factor->rows;
        survey = survey_start(*factor);
    }
    while (next == EVAL_OK) {
        if (factor->rows != rows_wanted) {
            next = EVAL_FAIL;
            break;
        }
        chain.factors.push_back(factor);
        note_factor(survey, *factor);
        rows_wanted = factor->cols;
        // The usual case first: a '*' and the next factor's letter at once,
        // read as read_operator and read_operand would read them.
        if (cursor.end - cursor.next >= 2 && cursor.next[0] == '*') {
            const Matrix* following = matrix_table_find(cursor.next[1]);
            if (following != nullptr) {
                cursor.next += 2;
                factor = following;
                continue;
            }
        }
        next = read_operator(cursor);
        if (next == EVAL_TIMES) {
            next = read_operand(cursor, factor);
        }
    }
    chain.survey = survey;
    return next;
}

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
        if (next == EVAL_FAIL || chain.factors.front()->rows != sum.matrix().rows ||
            chain.factors.back()->cols != sum.matrix().cols) {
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
