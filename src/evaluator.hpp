// The expression evaluator: sums of product chains of defined matrices, read
// straight from the input stream.
#pragma once

#include <cstdio>

#include "matrix.hpp"

// Result codes; both are negative so that neither equals a character code.
constexpr int EVAL_FAIL = -1;
constexpr int EVAL_END = -2;

// The value of a term or of the whole expression: a table entry as it stands
// (an operand that nothing has changed needs no copy), or a matrix of its own.
struct Value {
    const Matrix* entry = nullptr;  // borrowed from matrix_table when set
    Matrix own;

    const Matrix& matrix() const { return entry != nullptr ? *entry : own; }
};

// expression := term { ("+" | "-") term }, up to the end of input.
// Returns 0 with `out` holding the value, or EVAL_FAIL.
int eval_sum(std::FILE* in, Value& out);

// product := operand { "*" operand }, continuing after `left` and a "*" that has
// been read. Returns the code that follows the chain ('+', '-' or EVAL_END) with
// `out` holding left times the rest of the chain, or EVAL_FAIL.
int eval_product(std::FILE* in, const Matrix& left, Matrix& out);
