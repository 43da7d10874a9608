// The product rule's reading: `product := operand { "*" operand }`, read
// straight from the input stream into a chain's slots.
#pragma once

#include <cstdio>

#include "input/input.hpp"
#include "language/chain_slots.hpp"
#include "language/matrix_table.hpp"
#include "matrix/matrix.hpp"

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

// operand := a defined letter, after spaces and tabs, read through the
// cursor. Points `entry` at its table entry, which the caller only reads.
// Returns EVAL_OK, or EVAL_FAIL (leaving `entry` untouched) when the character
// read is no defined letter. Inline, so that the cursor's position stays in a
// register across the chain.
inline EvalCode read_operand(InputCursor& in, const Matrix*& entry) {
    const Matrix* found = matrix_table_find(skip_blanks(in));
    if (found == nullptr) {
        return EvalCode::EVAL_FAIL;
    }
    entry = found;
    return EvalCode::EVAL_OK;
}

// product := operand { "*" operand }. Reads the whole chain into `chain`
// (table entries, borrowed, and their survey), testing each pair of neighbours
// as its second is read. Returns what follows the chain (EVAL_PLUS, EVAL_MINUS
// or EVAL_END), or EVAL_FAIL. Nothing is multiplied yet: the order is chosen
// for the whole chain.
EvalCode eval_product(std::FILE* in, Chain& chain);
