// The evaluator's value: a table entry borrowed as it stands, or a matrix of its own.
#pragma once

#include "matrix/matrix.hpp"

// A value the evaluator works with: a table entry as it stands (an operand
// that nothing has changed needs no copy), or a matrix of its own.
struct Value {
    const Matrix* entry = nullptr;  // borrowed, and never changed, when set
    Matrix own;

    const Matrix& matrix() const { return entry != nullptr ? *entry : own; }
};
