// The element storage: small blocks from the C runtime, large ones pages of their own.
#include "matrix/elements.hpp"

#include "platform/pages.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(_WIN32)
#include <malloc.h>
#endif

namespace {

constexpr std::size_t ELEMENT_BYTES = sizeof(std::int32_t);

// A block of at least this size is pages of its own (platform/pages.hpp),
// which grow without a copy where they can: within address space held ahead of
// them, in place where the space after them is free, or by the kernel moving
// the pages themselves (Linux). Below it a copy costs less than the calls to
// the system, and the runtime's heap hands out again pages it has touched;
// above it the Windows heap too gives a block fresh pages, and copies it into
// fresh ones again as it grows.
constexpr std::size_t PAGED_BYTES = std::size_t{128} << 10;

static_assert(PAGED_BYTES % PAGE_BYTES == 0 && PAGE_BYTES % ELEMENTS_ALIGNMENT == 0,
              "pages start on the storage's boundary");
static_assert(ELEMENTS_LEAST_CAPACITY * ELEMENT_BYTES < PAGED_BYTES, "the least capacity is a small block");

bool is_paged(std::size_t capacity) {
    return capacity >= PAGED_BYTES / ELEMENT_BYTES;
}

void* small_block(std::size_t bytes) {
#if defined(_WIN32)
    return _aligned_malloc(bytes, ELEMENTS_ALIGNMENT);
#else
    return std::aligned_alloc(ELEMENTS_ALIGNMENT, round_up(bytes, ELEMENTS_ALIGNMENT));
#endif
}

// The block grown to `bytes`, its first `kept` bytes kept; null where none can
// be had. The runtime extends a block in place where it can, which keeps its
// boundary; glibc's moved block may lose it, and then the old block is gone:
// where an aligned one cannot be had after that, `block` becomes the moved
// block, which still holds the kept bytes (off the boundary, but the run ends
// at the failure).
void* grow_small_block(void*& block, std::size_t bytes, [[maybe_unused]] std::size_t kept) {
#if defined(_WIN32)
    return _aligned_realloc(block, bytes, ELEMENTS_ALIGNMENT);
#else
    void* const grown = std::realloc(block, round_up(bytes, ELEMENTS_ALIGNMENT));
    if (grown == nullptr || reinterpret_cast<std::uintptr_t>(grown) % ELEMENTS_ALIGNMENT == 0) {
        return grown;
    }
    void* const aligned = small_block(bytes);
    if (aligned == nullptr) {
        block = grown;
        return nullptr;
    }
    std::memcpy(aligned, grown, kept);
    std::free(grown);
    return aligned;
#endif
}

void release_small_block(void* block) {
#if defined(_WIN32)
    _aligned_free(block);
#else
    std::free(block);
#endif
}

}  // namespace

Elements::Elements(Elements&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      reserved_bytes_(std::exchange(other.reserved_bytes_, 0)) {}

Elements& Elements::operator=(Elements&& other) noexcept {
    if (this != &other) {
        Elements gone(std::move(*this));
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        reserved_bytes_ = std::exchange(other.reserved_bytes_, 0);
    }
    return *this;
}

Elements::~Elements() {
    if (data_ == nullptr) {
        return;
    }
    if (!is_paged(capacity_)) {
        release_small_block(data_);
        return;
    }
    release_pages(data_, reserved_bytes_);
}

void Elements::fill_junk(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        // Odd multiples of a large odd constant: no zero, no two neighbours alike.
        data_[i] = static_cast<std::int32_t>(0x9e3779b1u * static_cast<std::uint32_t>(2 * i + 1));
    }
}

bool Elements::try_regrow(std::size_t count, bool appending) {
    const std::size_t bytes = count * ELEMENT_BYTES;
    void* block = nullptr;
    std::size_t capacity = 0;
    if (bytes < PAGED_BYTES) {
        capacity = std::max(count, ELEMENTS_LEAST_CAPACITY);
        if (data_ == nullptr) {
            block = small_block(capacity * ELEMENT_BYTES);
        } else {
            void* kept_in = data_;
            block = grow_small_block(kept_in, capacity * ELEMENT_BYTES, size_ * ELEMENT_BYTES);
            if (block == nullptr) {
                data_ = static_cast<std::int32_t*>(kept_in);
            }
        }
        if (block == nullptr) {
            return false;
        }
    } else {
        const std::size_t paged_bytes = round_up(bytes, PAGE_BYTES);
        // The whole of the last page, but no count past the largest.
        capacity = std::min(paged_bytes / ELEMENT_BYTES, max_element_count());
        if (is_paged(capacity_)) {
            block = grow_pages(data_, capacity_ * ELEMENT_BYTES, paged_bytes, size_ * ELEMENT_BYTES, appending,
                               reserved_bytes_);
            if (block == nullptr) {
                return false;
            }
        } else {
            block = map_pages(paged_bytes, appending, reserved_bytes_);
            if (block == nullptr) {
                return false;
            }
            if (size_ > 0) {
                std::memcpy(block, data_, size_ * ELEMENT_BYTES);
            }
            release_small_block(data_);
        }
    }
    data_ = static_cast<std::int32_t*>(block);
    capacity_ = capacity;
    if constexpr (ELEMENTS_SPARE_JUNK) {
        fill_junk(size_, capacity_);
    }
    return true;
}

void Elements::reserve_more(std::size_t count) {
    if (count > max_element_count() || !try_regrow(count, false)) {
        throw std::bad_alloc();
    }
}

void Elements::grow(std::size_t least) {
    const std::size_t most = max_element_count();
    if (least <= capacity_) {
        return;
    }
    if (least > most) {
        throw std::bad_alloc();
    }
    // Twice the capacity where that can be had, so that appending stays
    // amortised constant; where it cannot (a 32-bit address space nearly
    // full), halfway to what is needed, and so on down to it.
    std::size_t count = std::max(capacity_ < most / 2 ? 2 * capacity_ : most, least);
    while (!try_regrow(count, true)) {
        if (count == least) {
            throw std::bad_alloc();
        }
        count = least + (count - least) / 2;
    }
}

void Elements::replace_storage(std::size_t count, bool zeroed) {
    Elements fresh;
    fresh.reserve_more(count);
    // Fresh pages are zero already: a large block needs no pass of its own.
    if (zeroed && (ELEMENTS_SPARE_JUNK || !is_paged(fresh.capacity_))) {
        std::memset(fresh.data_, 0, count * ELEMENT_BYTES);
    }
    *this = std::move(fresh);
}

void Elements::assign_zeros(std::size_t count) {
    if (count > capacity_) {
        replace_storage(count, true);
    } else {
        if constexpr (ELEMENTS_SPARE_JUNK) {
            fill_junk(count, size_);
        }
        if (count > 0) {
            // Within the capacity, so within max_element_count(), which the
            // compiler cannot see when the callers are optimised together.
            if (count > max_element_count()) {
                __builtin_unreachable();
            }
            std::memset(data_, 0, count * ELEMENT_BYTES);
        }
    }
    size_ = count;
}
