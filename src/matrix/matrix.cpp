// The Matrix record's storage, its count checks and its element operations.
#include "matrix/matrix.hpp"

#include "matrix/elementwise.hpp"
#include "product/product.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

[[maybe_unused]] constexpr std::size_t HUGE_PAGE_SIZE = 2u << 20;  // x86 transparent huge pages

// Huge pages for a large block (Linux only; only a hint, so a failure changes
// nothing). The advice covers every page the block touches. With glibc a block
// this large is usually a mapping of its own, and advising all of it keeps it
// one mapping that realloc can move in one piece; where it shares pages with
// other blocks, the hint only changes how those pages are backed.
void advise_huge_pages([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t PAGE_SIZE = 4096;
    if (bytes >= 2 * HUGE_PAGE_SIZE) {
        const auto start = reinterpret_cast<std::uintptr_t>(block);
        const std::uintptr_t first = start / PAGE_SIZE * PAGE_SIZE;
        const std::uintptr_t last = (start + bytes + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE;
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#endif
}

}  // namespace

Elements::Elements(Elements&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Elements& Elements::operator=(Elements&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

Elements::~Elements() {
    std::free(data_);
}

void Elements::reserve(std::size_t count) {
    if (count <= capacity_) {
        return;
    }
    if (count > max_element_count()) {
        throw std::bad_alloc();
    }
    const std::size_t room = std::max(count, ELEMENTS_LEAST_CAPACITY);
    void* grown = std::realloc(data_, room * sizeof(std::int32_t));
    if (grown == nullptr) {
        throw std::bad_alloc();
    }
    data_ = static_cast<std::int32_t*>(grown);
    capacity_ = room;
    advise_huge_pages(data_, room * sizeof(std::int32_t));
}

std::size_t Elements::grown_capacity() const {
    if (capacity_ == 0) {
        return ELEMENTS_LEAST_CAPACITY;
    }
    const std::size_t most = max_element_count();
    if (capacity_ < most / 2) {
        return 2 * capacity_;
    }
    // Past the largest count reserve() refuses, which ends the run.
    return capacity_ < most ? most : most + 1;
}

void Elements::resize(std::size_t count) {
    reserve(count);
    size_ = count;
}

void Elements::replace_storage(std::size_t count, bool zeroed) {
    if (count > max_element_count()) {
        throw std::bad_alloc();
    }
    // Fresh storage from calloc is zero already: large blocks come straight
    // from the system without a pass of their own.
    const std::size_t room = std::max(count, ELEMENTS_LEAST_CAPACITY);
    void* fresh = zeroed ? std::calloc(room, sizeof(std::int32_t)) : std::malloc(room * sizeof(std::int32_t));
    if (fresh == nullptr) {
        throw std::bad_alloc();
    }
    std::free(data_);
    data_ = static_cast<std::int32_t*>(fresh);
    capacity_ = room;
    advise_huge_pages(data_, room * sizeof(std::int32_t));
}

void Elements::assign_uninitialised(std::size_t count) {
    if (count > capacity_) {
        replace_storage(count, false);
    }
    size_ = count;
}

void Elements::assign_zeros(std::size_t count) {
    if (count > capacity_) {
        replace_storage(count, true);
    } else if (count > 0) {
        std::memset(data_, 0, count * sizeof(std::int32_t));
    }
    size_ = count;
}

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
