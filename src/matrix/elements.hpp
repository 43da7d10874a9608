// The element storage of a matrix: an owned, growable array of 32-bit elements.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

// Every storage that holds any room holds at least this many elements (a 4x4
// block): a small product may load a factor's rows whole, as vectors of four,
// past the factor's last element. What it reads there has no meaning (it may
// never have been written): it meets only zero lanes of the product, or lanes
// cleared after the step, and never reaches a result. Zeroing it would cost
// every small definition a pass of its own.
constexpr std::size_t ELEMENTS_LEAST_CAPACITY = 16;

// Every storage that holds any room starts on this boundary: a cache line, and
// the widest vector, so that no load of a row's first elements splits a line.
constexpr std::size_t ELEMENTS_ALIGNMENT = 64;

// Largest element count a storage may hold: the count must fit the signed
// 32-bit counts of a matrix and its byte size the address space. Inline: the
// planner and every product ask.
constexpr std::size_t max_element_count() {
    constexpr std::size_t by_count = std::numeric_limits<std::int32_t>::max();
    constexpr std::size_t by_bytes =
        static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(std::int32_t);
    return by_count < by_bytes ? by_count : by_bytes;
}

// Whether spare elements hold junk (builds configured with MATCALC_SPARE_JUNK):
// then every element past the size holds a value that would change a result if
// a reader let it through, where otherwise it might happen to be zero.
#if defined(MATCALC_SPARE_JUNK)
constexpr bool ELEMENTS_SPARE_JUNK = true;
#else
constexpr bool ELEMENTS_SPARE_JUNK = false;
#endif

// The storage holds size() elements and room for capacity() in all. Its
// invariants: capacity() is 0 (and data() null), or at least
// ELEMENTS_LEAST_CAPACITY with data() on an ELEMENTS_ALIGNMENT boundary; no
// count passes max_element_count(). A large block is pages of its own, grown in
// place or moved by the system without a copy where the platform lets it.
// Throws std::bad_alloc when storage runs out or a count passes
// max_element_count(); the contents stay as they were then (a small block
// that the runtime moved before the failure may lie off the boundary).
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
    std::int32_t& operator[](std::size_t i) {
        assert(i < size_);
        return data_[i];
    }
    std::int32_t operator[](std::size_t i) const {
        assert(i < size_);
        return data_[i];
    }
    std::int32_t* begin() { return data_; }
    std::int32_t* end() { return data_ + size_; }
    const std::int32_t* begin() const { return data_; }
    const std::int32_t* end() const { return data_ + size_; }

    void push_back(std::int32_t value) {
        if (size_ == capacity_) {
            grow(size_ + 1);
        }
        data_[size_++] = value;
    }

    // The room past the size, which a writer may fill before it commits what
    // it keeps. Its elements have no meaning until then.
    std::span<std::int32_t> spare() { return {data_ + size_, capacity_ - size_}; }

    // The first `count` spare elements become the last elements. What the
    // writer left past them has no meaning again: with spare junk, the
    // ELEMENTS_LEAST_CAPACITY after them hold junk once more (a writer may
    // store a vector's worth past what it keeps, no further).
    void commit(std::size_t count) {
        assert(count <= capacity_ - size_);
        size_ += count;
        if constexpr (ELEMENTS_SPARE_JUNK) {
            fill_junk(size_, size_ + ELEMENTS_LEAST_CAPACITY < capacity_ ? size_ + ELEMENTS_LEAST_CAPACITY : capacity_);
        }
    }

    // Room for `count` elements; the contents stay. The checks are inline:
    // the products of every term ask, and nearly always have the room.
    void reserve(std::size_t count) {
        if (count > capacity_) {
            reserve_more(count);
        }
    }

    // `count` elements; new ones are left as they come.
    void resize(std::size_t count) {
        reserve(count);
        if constexpr (ELEMENTS_SPARE_JUNK) {
            fill_junk(count, size_);
        }
        size_ = count;
    }

    // `count` elements, all zero.
    void assign_zeros(std::size_t count);

    // `count` elements of no particular value, for a caller that writes every
    // one: the old contents are neither kept nor cleared.
    void assign_uninitialised(std::size_t count) {
        if (count > capacity_) {
            replace_storage(count, false);
        } else if constexpr (ELEMENTS_SPARE_JUNK) {
            fill_junk(count, size_);
        }
        size_ = count;
    }

    // assign_uninitialised(count) where the storage has room already, and
    // nothing changed where it has not: the caller falls back on the general
    // path. Inline, for the products of a few multiply-adds.
    bool assign_within_capacity(std::size_t count) {
        if (count > capacity_) {
            return false;
        }
        if constexpr (ELEMENTS_SPARE_JUNK) {
            fill_junk(count, size_);
        }
        size_ = count;
        return true;
    }

private:
    // reserve(count) past the capacity.
    void reserve_more(std::size_t count);

    // Room for at least `least` elements with the contents kept: twice the
    // capacity where that can be had, else as much more as can, down to
    // `least`, past which std::bad_alloc.
    void grow(std::size_t least);

    // Room for `count` elements (more than the capacity; rounded up to the
    // block's granule) with the contents kept, a large block with address
    // space ahead where it is `appending`; false, and nothing changed, where
    // it cannot be had.
    bool try_regrow(std::size_t count, bool appending);

    // Storage for `count` elements in place of the old, whose contents go;
    // zeroed or left as they come. The old storage stays if none can be had.
    void replace_storage(std::size_t count, bool zeroed);

    // Junk into data_[from, to), where from < to; nothing otherwise.
    void fill_junk(std::size_t from, std::size_t to);

    std::int32_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    // Address space held from data_ on for a large block (its pages up to
    // capacity_ committed on Windows; all of it mapped on Linux); 0 for a
    // small one.
    std::size_t reserved_bytes_ = 0;
};
