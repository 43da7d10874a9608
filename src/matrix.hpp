// The Matrix record and the element operations the evaluator applies to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Raw storage for elements (the vector kernels need no alignment). On Linux a
// large block asks for huge pages: touching fresh 4 KiB pages one by one costs
// more than filling them. Throws std::bad_alloc when storage runs out.
void* allocate_element_storage(std::size_t bytes);
void release_element_storage(void* storage);

template <typename T>
struct ElementAllocator {
    using value_type = T;
    ElementAllocator() = default;
    template <typename U>
    ElementAllocator(const ElementAllocator<U>&) {}
    T* allocate(std::size_t count) { return static_cast<T*>(allocate_element_storage(count * sizeof(T))); }
    void deallocate(T* storage, std::size_t) { release_element_storage(storage); }
    friend bool operator==(const ElementAllocator&, const ElementAllocator&) { return true; }
};

using Elements = std::vector<std::int32_t, ElementAllocator<std::int32_t>>;

struct Matrix {
    Elements elements;  // row-major: row i, column j at i * cols + j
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

// out = -m, element by element with 32-bit wrap-around; `out`'s storage is reused.
void negated_copy(const Matrix& m, Matrix& out);

// sum = addend + sum, element by element with 32-bit wrap-around; shapes must match.
void add_into(const Matrix& addend, Matrix& sum);

// out = a + b, element by element with 32-bit wrap-around; shapes must match,
// and `out`'s storage is reused.
void added(const Matrix& a, const Matrix& b, Matrix& out);

// out = left x right with 32-bit wrap-around; left.cols must equal right.rows,
// and `out` is neither factor (its storage is reused). Returns false, leaving
// `out` untouched, when the product's size cannot be represented.
bool multiply(const Matrix& left, const Matrix& right, Matrix& out);
