// The Matrix record and the element operations the evaluator applies to it.
#pragma once

#include <cstdint>

#include "matrix/elements.hpp"
#include "product/product_small.hpp"

struct Matrix {
    Elements elements;  // row-major: row i, column j at i * cols + j
    std::int32_t cols = 0;
    std::int32_t rows = 0;
    char name = 0;  // the defining letter; set only on entries of matrix_table
};

// Gives `out` the shape rows x cols with all elements zero, reusing its storage.
// Throws std::bad_alloc when that many elements cannot be represented or stored.
void make_matrix(std::int32_t rows, std::int32_t cols, Matrix& out);

// out = a + b and out = a - b, element by element with 32-bit wrap-around;
// shapes must match. `out` may be `a` or `b` itself, and its storage is reused.
void added(const Matrix& a, const Matrix& b, Matrix& out);
void subtracted(const Matrix& a, const Matrix& b, Matrix& out);

// out = left x right with 32-bit wrap-around; left.cols must equal right.rows,
// and `out` is neither factor (its storage is reused). Throws std::bad_alloc
// when the product's size cannot be represented or stored.
void multiply(const Matrix& left, const Matrix& right, Matrix& out);

// out += left x right (into ADD), or out -= left x right (into SUBTRACT), with
// 32-bit wrap-around; left.cols must equal right.rows, out has the product's
// shape and is neither factor. A difference takes its negated factor, or its product formed apart,
// in `scratch`, whose storage is reused. Throws std::bad_alloc when storage
// runs out.
void multiply_add(const Matrix& left, const Matrix& right, Into into, Matrix& out, Matrix& scratch);
