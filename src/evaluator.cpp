#include "evaluator.hpp"

#include <utility>
#include <vector>

#include "definitions.hpp"
#include "input.hpp"

namespace {

// Reads what follows an operand: line breaks may stand before an operator, so
// they are skipped here along with blanks. Returns '+', '-', '*', EVAL_END or EVAL_FAIL.
int read_operator(std::FILE* in) {
    for (;;) {
        const int c = read_char(in);
        switch (c) {
        case ' ':
        case '\t':
        case '\n':
            break;
        case INPUT_END:
            return EVAL_END;
        case '+':
        case '-':
        case '*':
            return c;
        default:
            return EVAL_FAIL;
        }
    }
}

// Multiplies `product` by the next operand, testing the shapes once the factor is read.
int multiply_by_operand(std::FILE* in, const Matrix& product, Matrix& out) {
    Matrix factor;
    if (read_operand(in, factor) != 0 || product.cols != factor.rows) {
        return EVAL_FAIL;
    }
    return multiply(product, factor, out) ? 0 : EVAL_FAIL;
}

// term := operand [ "*" product ]. Returns the operator after the term, as
// eval_product does, with `out` holding the term's value.
int eval_term(std::FILE* in, Matrix& out) {
    Matrix operand;
    if (read_operand(in, operand) != 0) {
        return EVAL_FAIL;
    }
    const int next = read_operator(in);
    if (next != '*') {
        out = std::move(operand);
        return next;
    }
    return eval_product(in, operand, out);
}

}  // namespace

// The chain is formed left to right, each product as soon as its factor is read,
// so a shape mismatch is found at the offending factor. Only the running product
// is kept: an intermediate product is released once the next one exists.
int eval_product(std::FILE* in, const Matrix& left, Matrix& out) {
    Matrix product;
    if (multiply_by_operand(in, left, product) != 0) {
        return EVAL_FAIL;
    }
    int next = read_operator(in);
    while (next == '*') {
        Matrix longer;
        if (multiply_by_operand(in, product, longer) != 0) {
            return EVAL_FAIL;
        }
        product = std::move(longer);
        next = read_operator(in);
    }
    if (next == EVAL_FAIL) {
        return EVAL_FAIL;
    }
    out = std::move(product);
    return next;
}

// Every term is read, its product chain formed and a term after "-" negated
// before the first addition; the additions then run from the right end, the last
// two terms first, so a shape mismatch between terms shows only after the whole
// expression has been read. The pending terms live on an explicit stack rather
// than in nested calls, so the length of an expression is bounded by memory, not
// by the call stack.
int eval_sum(std::FILE* in, Matrix& out) {
    std::vector<Matrix> terms;
    int pending = 0;
    while (pending != EVAL_END) {
        Matrix term;
        const int next = eval_term(in, term);
        if (next == EVAL_FAIL) {
            return EVAL_FAIL;
        }
        if (pending == '-') {
            negate_elements(term);
        }
        terms.push_back(std::move(term));
        pending = next;
    }
    Matrix sum = std::move(terms.back());
    terms.pop_back();
    while (!terms.empty()) {
        const Matrix& term = terms.back();
        if (!same_shape(term, sum)) {
            return EVAL_FAIL;
        }
        add_into(term, sum);
        terms.pop_back();
    }
    out = std::move(sum);
    return 0;
}
