// The Matrix record and the element operations the evaluator applies to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "product/product_small.hpp"

// An owned, growable array of elements in malloc'd storage. Growing uses
// realloc, which a C runtime may satisfy by extending or moving a large block
// instead of copying it; on Linux a large block also asks for huge pages, since
// touching fresh 4 KiB pages one by one costs more than filling them. Throws
// std::bad_alloc when storage runs out or the count passes max_element_count().
// Every storage has room for at least this many elements (a 4x4 block): a
// small product may load a factor's rows whole, as vectors of four, past the
// factor's last element. What it reads there has no meaning (it may never
// have been written): it meets only zero lanes of the product, or lanes
// cleared after the step, and never reaches a result. Zeroing it would cost
// every small definition a pass of its own (6% on 100,000 of them).
constexpr std::size_t ELEMENTS_LEAST_CAPACITY = 16;

class Elements {
public:
    Elements() = default;
    Elements(const Elements&) = delete;
    Elements& operator=(const Elements&) = delete;
    Elements(Elements&& other) noexcept;
    Elements& operator=(Elements&& other) noexcept;
    ~Elements();

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    std::int32_t* data() { return data_; }
    const std::int32_t* data() const { return data_; }
    std::int32_t& operator[](std::size_t i) { return data_[i]; }
    std::int32_t operator[](std::size_t i) const { return data_[i]; }
    std::int32_t* begin() { return data_; }
    std::int32_t* end() { return data_ + size_; }
    const std::int32_t* begin() const { return data_; }
    const std::int32_t* end() const { return data_ + size_; }

    void push_back(std::int32_t value) {
        if (size_ == capacity_) {
            reserve(grown_capacity());
        }
        data_[size_++] = value;
    }

    // Room for `count` elements; the contents stay.
    void reserve(std::size_t count);

    // `count` elements; new ones are left as they come.
    void resize(std::size_t count);

    // `count` elements, all zero.
    void assign_zeros(std::size_t count);

    // `count` elements of no particular value, for a caller that writes every
    // one: the old contents are neither kept nor cleared.
    void assign_uninitialised(std::size_t count);

    // assign_uninitialised(count) where the storage has room already, and
    // nothing changed where it has not: the caller falls back on the general
    // path. Inline, for the products of a few multiply-adds.
    bool assign_within_capacity(std::size_t count) {
        if (count > capacity_) {
            return false;
        }
        size_ = count;
        return true;
    }

private:
    // 16, 32, 64, ... up to the largest element count, so that appending
    // stays amortised constant.
    std::size_t grown_capacity() const;

    // Storage for `count` elements in place of the old, whose contents go;
    // zeroed or left as they come. The old storage stays if none can be had.
    void replace_storage(std::size_t count, bool zeroed);

    std::int32_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

struct Matrix {
    Elements elements;  // row-major: row i, column j at i * cols + j
    std::int32_t cols = 0;
    std::int32_t rows = 0;
    char name = 0;  // the defining letter; set only on entries of matrix_table
};

// A value the evaluator works with: a table entry as it stands (an operand
// that nothing has changed needs no copy), or a matrix of its own.
struct Value {
    const Matrix* entry = nullptr;  // borrowed, and never changed, when set
    Matrix own;

    const Matrix& matrix() const { return entry != nullptr ? *entry : own; }
};

// Largest element count a matrix may have: the count must fit the signed 32-bit
// counts and its byte size must fit the address space. Inline: the planner and
// every product ask.
constexpr std::size_t max_element_count() {
    constexpr std::size_t by_count = std::numeric_limits<std::int32_t>::max();
    constexpr std::size_t by_bytes =
        static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(std::int32_t);
    return by_count < by_bytes ? by_count : by_bytes;
}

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
// 32-bit wrap-around;
// left.cols must equal right.rows, out has the product's shape and is neither
// factor. A difference takes its negated factor, or its product formed apart,
// in `scratch`, whose storage is reused. Throws std::bad_alloc when storage
// runs out.
void multiply_add(const Matrix& left, const Matrix& right, Into into, Matrix& out, Matrix& scratch);
