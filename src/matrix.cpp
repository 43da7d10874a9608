/*
 * Allocates element storage and does wrapping 32-bit arithmetic on matrices. The vector's
 * allocator calls allocate_element_storage, and make_matrix bounds a shape before it sizes the
 * vector. The element loops check no shapes: they index both operands by one operand's count, so
 * callers must match shapes first. multiply sizes the result and leaves the products to the kernel
 * best_kernel returns.
 */
#include "matrix.hpp"

#include "product.hpp"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr std::size_t HUGE_PAGE_SIZE = 2u << 20;  // x86 transparent huge pages

[[maybe_unused]] std::size_t round_up(std::size_t bytes, std::size_t multiple) {
    // Division drops the remainder: 3 MiB with a 2 MiB multiple gives 4 MiB, and an exact multiple
    // stays unchanged.
    return (bytes + multiple - 1) / multiple * multiple;
}

// Signed overflow is undefined behaviour in C++, so the element arithmetic runs
// on unsigned 32-bit values, which wrap exactly as the two's-complement results
// the calculator promises.
std::uint32_t as_unsigned(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
}

std::int32_t as_signed(std::uint32_t value) {
    return static_cast<std::int32_t>(value);
}

}  // namespace

void* allocate_element_storage(std::size_t bytes) {
    void* storage = nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= HUGE_PAGE_SIZE) {
        const std::size_t size = round_up(bytes, HUGE_PAGE_SIZE);
        storage = std::aligned_alloc(HUGE_PAGE_SIZE, size);
        if (storage != nullptr) {
            madvise(storage, size, MADV_HUGEPAGE);  // only a hint: failure changes nothing
        }
    }
#endif
    if (storage == nullptr) {
        // Also the fallback for a large block whose aligned allocation failed. Zero bytes become
        // one because malloc(0) may return null, which would read as exhaustion below.
        storage = std::malloc(bytes > 0 ? bytes : 1);
    }
    if (storage == nullptr) {
        throw std::bad_alloc();
    }
    return storage;
}

void release_element_storage(void* storage) {
    std::free(storage);
}

std::size_t max_element_count() {
    constexpr std::size_t by_count = std::numeric_limits<std::int32_t>::max();
    constexpr std::size_t by_bytes =
        static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(std::int32_t);
    return by_count < by_bytes ? by_count : by_bytes;
}

bool make_matrix(std::int32_t rows, std::int32_t cols, Matrix& out) {
    // Two non-negative 32-bit factors give less than 2^62, so this cannot wrap; a negative one
    // converts to a huge value, and the sign tests reject it whatever the product.
    const std::uint64_t count = static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols);
    if (rows < 0 || cols < 0 || count > max_element_count()) {
        return false;
    }
    out.elements.assign(static_cast<std::size_t>(count), 0);
    out.rows = rows;
    out.cols = cols;
    return true;
}

bool same_shape(const Matrix& a, const Matrix& b) {
    return a.rows == b.rows && a.cols == b.cols;
}

void negate_elements(Matrix& m) {
    for (std::int32_t& element : m.elements) {
        element = as_signed(0u - as_unsigned(element));
    }
}

void negated_copy(const Matrix& m, Matrix& out) {
    out.elements.resize(m.elements.size());
    out.rows = m.rows;
    out.cols = m.cols;
    for (std::size_t i = 0; i < m.elements.size(); ++i) {
        out.elements[i] = as_signed(0u - as_unsigned(m.elements[i]));
    }
}

void added(const Matrix& a, const Matrix& b, Matrix& out) {
    // `out` may be `a` or `b`: the resize then changes nothing, and each element is read before
    // its place is written.
    out.elements.resize(a.elements.size());
    out.rows = a.rows;
    out.cols = a.cols;
    for (std::size_t i = 0; i < a.elements.size(); ++i) {
        out.elements[i] = as_signed(as_unsigned(a.elements[i]) + as_unsigned(b.elements[i]));
    }
}

void add_into(const Matrix& addend, Matrix& sum) {
    const std::size_t count = sum.elements.size();
    for (std::size_t i = 0; i < count; ++i) {
        sum.elements[i] = as_signed(as_unsigned(addend.elements[i]) + as_unsigned(sum.elements[i]));
    }
}

bool multiply(const Matrix& left, const Matrix& right, Matrix& out) {
    // This zeroes `out` before the kernel reads the factors, so a factor passed as `out` would
    // lose its elements.
    if (!make_matrix(left.rows, right.cols, out)) {
        return false;
    }
    multiply_with(best_kernel(), left.elements.data(), right.elements.data(), out.elements.data(),
                  static_cast<std::size_t>(left.rows), static_cast<std::size_t>(left.cols),
                  static_cast<std::size_t>(right.cols));
    return true;
}
