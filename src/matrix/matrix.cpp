// The Matrix record's element count check, and its sums, differences and products.
#include "matrix/matrix.hpp"

#include <cstddef>
#include <cstdint>
#include <new>

#include "matrix/elementwise.hpp"
#include "product/product.hpp"

namespace {

// The element count of a rows x cols matrix; std::bad_alloc where it cannot
// be represented.
std::size_t element_count(std::int32_t rows, std::int32_t cols) {
    // Both counts are at most 2^31, so their product cannot wrap in 64 bits.
    const std::uint64_t count = static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols);
    if (rows < 0 || cols < 0 || count > max_element_count()) {
        throw std::bad_alloc();
    }
    return static_cast<std::size_t>(count);
}

}  // namespace

void make_matrix(std::int32_t rows, std::int32_t cols, Matrix& out) {
    out.elements.assign_zeros(element_count(rows, cols));
    out.rows = rows;
    out.cols = cols;
}

namespace {

// out = a op b in the storage out already has when it is a or b.
void combine(const Matrix& a, const Matrix& b, Matrix& out,
             void (*combine_arrays)(InstructionSet, const std::int32_t*, const std::int32_t*, std::int32_t*,
                                    std::size_t)) {
    if (&out != &a && &out != &b) {
        // Every element is written below: nothing of out's old contents is kept.
        out.elements.assign_uninitialised(a.elements.size());
    }
    out.rows = a.rows;
    out.cols = a.cols;
    static const InstructionSet form = best_instruction_set(ELEMENTWISE_FORMS);
    combine_arrays(form, a.elements.data(), b.elements.data(), out.elements.data(), a.elements.size());
}

}  // namespace

void added(const Matrix& a, const Matrix& b, Matrix& out) {
    combine(a, b, out, add_arrays);
}

void subtracted(const Matrix& a, const Matrix& b, Matrix& out) {
    combine(a, b, out, subtract_arrays);
}

void multiply(const Matrix& left, const Matrix& right, Matrix& out) {
    // The product writes every element, so they are not cleared first.
    out.elements.assign_uninitialised(element_count(left.rows, right.cols));
    out.rows = left.rows;
    out.cols = right.cols;
    multiply_write(left.elements.data(), right.elements.data(), out.elements.data(),
                   static_cast<std::size_t>(left.rows), static_cast<std::size_t>(left.cols),
                   static_cast<std::size_t>(right.cols));
}

void multiply_add(const Matrix& left, const Matrix& right, Into into, Matrix& out, Matrix& scratch) {
    const Matrix* l = &left;
    const Matrix* r = &right;
    const auto rows = static_cast<std::size_t>(left.rows);
    const auto inner = static_cast<std::size_t>(left.cols);
    const auto width = static_cast<std::size_t>(right.cols);
    if (into == Into::SUBTRACT && is_small_product(rows, inner, width)) {
        multiply_small(Into::SUBTRACT, left.elements.data(), right.elements.data(), out.elements.data(), rows, inner,
                       width);
        return;
    }
    if (into == Into::SUBTRACT) {
        const bool left_smaller = left.elements.size() <= right.elements.size();
        const Matrix& smaller = left_smaller ? left : right;
        if (out.elements.size() <= smaller.elements.size()) {
            // A product no larger than either factor (a dot product): formed
            // apart and taken from the sum.
            multiply(left, right, scratch);
            subtracted(out, scratch, out);
            return;
        }
        // out - L x R is out + (-L) x R: the smaller factor negated.
        scratch.elements.assign_zeros(smaller.elements.size());
        scratch.rows = smaller.rows;
        scratch.cols = smaller.cols;
        subtracted(scratch, smaller, scratch);
        (left_smaller ? l : r) = &scratch;
    }
    multiply_accumulate(l->elements.data(), r->elements.data(), out.elements.data(), static_cast<std::size_t>(l->rows),
                        static_cast<std::size_t>(l->cols), static_cast<std::size_t>(r->cols));
}
