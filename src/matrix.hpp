// The Matrix record and the element operations the evaluator applies to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Matrix {
    std::vector<std::int32_t> elements;  // row-major: row i, column j at i * cols + j
    std::int32_t cols = 0;
    std::int32_t rows = 0;
    char name = 0;  // the defining letter; set only on entries of matrix_table
};

// Largest element count a matrix may have: the count must fit the signed 32-bit
// counts and its byte size must fit the address space.
std::size_t max_element_count();

// Gives `out` the shape rows x cols with all elements zero. Returns false, leaving
// `out` untouched, when that many elements cannot be represented.
bool make_matrix(std::int32_t rows, std::int32_t cols, Matrix& out);

bool same_shape(const Matrix& a, const Matrix& b);

// Replaces every element by its wrapping 32-bit negation.
void negate_elements(Matrix& m);

// sum = addend + sum, element by element with 32-bit wrap-around; shapes must match.
void add_into(const Matrix& addend, Matrix& sum);

// out = left x right with 32-bit wrap-around; left.cols must equal right.rows.
// Returns false, leaving `out` untouched, when the product's size cannot be represented.
bool multiply(const Matrix& left, const Matrix& right, Matrix& out);
