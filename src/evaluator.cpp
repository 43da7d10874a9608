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

// Multiplies `product` by the next operand into `out`, testing the shapes once
// the factor is read.
int multiply_by_operand(std::FILE* in, const Matrix& product, Matrix& out) {
    const Matrix* factor = nullptr;
    if (read_operand(in, factor) != 0 || product.cols != factor->rows) {
        return EVAL_FAIL;
    }
    return multiply(product, *factor, out) ? 0 : EVAL_FAIL;
}

// term := operand [ "*" product ]. Returns the operator after the term, as
// eval_product does, with `out` holding the term's value.
int eval_term(std::FILE* in, Value& out) {
    const Matrix* operand = nullptr;
    if (read_operand(in, operand) != 0) {
        return EVAL_FAIL;
    }
    const int next = read_operator(in);
    if (next != '*') {
        out.entry = operand;
        return next;
    }
    return eval_product(in, *operand, out.own);
}

// The value of "-" and the term after it: negated in place when the term owns
// its matrix, else into a matrix of its own.
void negate(Value& term) {
    negated(term.matrix(), term.own);
    term.entry = nullptr;
}

// sum = term + sum, in the storage of whichever owns one; `term` is used up.
void add_term(Value&& term, Value& sum) {
    if (sum.entry == nullptr) {
        added(term.matrix(), sum.own, sum.own);
    } else if (term.entry == nullptr) {
        added(term.own, *sum.entry, term.own);
        sum.own = std::move(term.own);
    } else {
        added(*term.entry, *sum.entry, sum.own);
    }
    sum.entry = nullptr;
}

}  // namespace

// The chain is formed left to right, each product as soon as its factor is read,
// so a shape mismatch is found at the offending factor. Only the running product
// is kept, in two buffers that take turns.
int eval_product(std::FILE* in, const Matrix& left, Matrix& out) {
    Matrix product;
    if (multiply_by_operand(in, left, product) != 0) {
        return EVAL_FAIL;
    }
    Matrix spare;
    int next = read_operator(in);
    while (next == '*') {
        if (multiply_by_operand(in, product, spare) != 0) {
            return EVAL_FAIL;
        }
        std::swap(product, spare);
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
int eval_sum(std::FILE* in, Value& out) {
    std::vector<Value> terms;
    int pending = 0;
    while (pending != EVAL_END) {
        Value term;
        const int next = eval_term(in, term);
        if (next == EVAL_FAIL) {
            return EVAL_FAIL;
        }
        if (pending == '-') {
            negate(term);
        }
        terms.push_back(std::move(term));
        pending = next;
    }
    Value sum = std::move(terms.back());
    terms.pop_back();
    while (!terms.empty()) {
        if (!same_shape(terms.back().matrix(), sum.matrix())) {
            return EVAL_FAIL;
        }
        add_term(std::move(terms.back()), sum);
        terms.pop_back();
    }
    out = std::move(sum);
    return 0;
}
