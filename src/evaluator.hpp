// The expression evaluator: sums of product chains of defined matrices, read
// straight from the input stream.
#pragma once

#include <cstdio>
#include <vector>

#include "matrix.hpp"

// What an evaluator hands back: the value is complete, the input is wrong, or
// what follows the part it read. A scoped enum, so that no code can be taken
// for a character or for a definition's outcome.
enum class EvalCode {
    EVAL_OK,
    EVAL_FAIL,
    EVAL_END,    // the end of input follows
    EVAL_PLUS,   // "+" follows
    EVAL_MINUS,  // "-" follows
    EVAL_TIMES,  // "*" follows
};

// operand := a defined letter, after spaces and tabs. Points `entry` at its
// table entry, which the caller only reads. Returns EVAL_OK, or EVAL_FAIL
// (leaving `entry` untouched) when the character read is no defined letter.
EvalCode read_operand(std::FILE* in, const Matrix*& entry);

// expression := product { ("+" | "-") product }, up to the end of input.
// Returns EVAL_OK with `out` holding the value, or EVAL_FAIL.
EvalCode eval_sum(std::FILE* in, Value& out);

// product := operand { "*" operand }. Reads the whole chain into `factors`
// (table entries, borrowed), testing each pair of neighbours as its second is
// read. Returns what follows the chain (EVAL_PLUS, EVAL_MINUS or EVAL_END), or
// EVAL_FAIL. Nothing is multiplied yet: the order is chosen for the whole chain.
EvalCode eval_product(std::FILE* in, std::vector<const Matrix*>& factors);
