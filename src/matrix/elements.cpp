// The element storage: small blocks from the C runtime, large ones pages of their own.
#include "matrix/elements.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(_WIN32)
#include <malloc.h>
#include <windows.h>
#elif defined(__linux__)
#include <sys/mman.h>
#else
#error "element storage: pages from Linux or Windows only"
#endif

namespace {

constexpr std::size_t ELEMENT_BYTES = sizeof(std::int32_t);
constexpr std::size_t PAGE_BYTES = 4096;

// A block of at least this size is pages of its own, which grow without a
// copy: in place where the address space after them is free, and elsewhere by
// moving the pages themselves (Linux) or by address space held ahead of them
// (Windows). Below it a copy costs less than the calls to the system, and the
// runtime's heap hands out again pages it has touched; above it the Windows
// heap too gives a block fresh pages, and copies it into fresh ones again as it
// grows.
constexpr std::size_t PAGED_BYTES = std::size_t{128} << 10;

static_assert(PAGED_BYTES % PAGE_BYTES == 0 && PAGE_BYTES % ELEMENTS_ALIGNMENT == 0,
              "pages start on the storage's boundary");
static_assert(ELEMENTS_LEAST_CAPACITY * ELEMENT_BYTES < PAGED_BYTES, "the least capacity is a small block");

bool is_paged(std::size_t capacity) {
    return capacity >= PAGED_BYTES / ELEMENT_BYTES;
}

// `bytes` rounded up to a multiple of `granule`; bytes is at most PTRDIFF_MAX
// and granule far below it, so the sum cannot wrap.
std::size_t round_up(std::size_t bytes, std::size_t granule) {
    return (bytes + granule - 1) / granule * granule;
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

#if defined(_WIN32)

// Address space is held in granules of this size.
constexpr std::size_t RESERVATION_GRANULE = std::size_t{64} << 10;
// The most address space held ahead of a block's committed pages: a 32-bit
// process has little of it, and many blocks may be growing.
constexpr std::size_t MOST_AHEAD_BYTES = std::size_t{256} << 20;

// Commits [from, to) of address space held by one or more adjacent
// reservations; a commit may not span two of them.
bool commit_pages(char* from, char* to) {
    while (from < to) {
        MEMORY_BASIC_INFORMATION region;
        if (VirtualQuery(from, &region, sizeof region) == 0) {
            return false;
        }
        char* const region_end = static_cast<char*>(region.BaseAddress) + region.RegionSize;
        char* const stop = std::min(region_end, to);
        if (region.State != MEM_COMMIT &&
            VirtualAlloc(from, static_cast<std::size_t>(stop - from), MEM_COMMIT, PAGE_READWRITE) == nullptr) {
            return false;
        }
        from = stop;
    }
    return true;
}

// Releases the reservations that tile [block, block + reserved).
void release_pages(void* block, std::size_t reserved) {
    char* start = static_cast<char*>(block);
    char* const end = start + reserved;
    while (start < end) {
        char* next = start;
        MEMORY_BASIC_INFORMATION region;
        while (next < end && VirtualQuery(next, &region, sizeof region) != 0 && region.AllocationBase == start) {
            next = static_cast<char*>(region.BaseAddress) + region.RegionSize;
        }
        VirtualFree(start, 0, MEM_RELEASE);
        if (next == start) {
            return;
        }
        start = next;
    }
}

// Address space for `bytes` and as much again ahead (or, where that cannot be
// had, for `bytes` alone), committed for `bytes`; null where none can be had.
void* map_pages(std::size_t bytes, std::size_t& reserved) {
    const std::size_t wanted = round_up(bytes + std::min(bytes, MOST_AHEAD_BYTES), RESERVATION_GRANULE);
    for (const std::size_t size : {wanted, round_up(bytes, RESERVATION_GRANULE)}) {
        void* const block = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_READWRITE);
        if (block == nullptr) {
            continue;
        }
        char* const start = static_cast<char*>(block);
        if (!commit_pages(start, start + bytes)) {
            VirtualFree(block, 0, MEM_RELEASE);
            return nullptr;
        }
        reserved = size;
        return block;
    }
    return nullptr;
}

// The block of `old_bytes` committed (`kept` of them meaningful) grown to
// `bytes`: committed further where its address space reaches, which is held
// further in place where the space after it is free, or moved to a block of
// its own with a copy where it is not. Null, and the block unchanged, where no
// space can be had.
void* grow_pages(void* block, std::size_t old_bytes, std::size_t bytes, std::size_t kept, std::size_t& reserved) {
    char* const start = static_cast<char*>(block);
    if (bytes > reserved) {
        const std::size_t wanted = round_up(bytes + std::min(bytes, MOST_AHEAD_BYTES), RESERVATION_GRANULE);
        for (const std::size_t size : {wanted, round_up(bytes, RESERVATION_GRANULE)}) {
            if (VirtualAlloc(start + reserved, size - reserved, MEM_RESERVE, PAGE_READWRITE) == start + reserved) {
                reserved = size;
                break;
            }
        }
    }
    if (bytes <= reserved) {
        return commit_pages(start + old_bytes, start + bytes) ? block : nullptr;
    }
    std::size_t moved_reserved = 0;
    void* const moved = map_pages(bytes, moved_reserved);
    if (moved == nullptr) {
        return nullptr;
    }
    std::memcpy(moved, block, kept);
    release_pages(block, reserved);
    reserved = moved_reserved;
    return moved;
}

#else

void* map_pages(std::size_t bytes) {
    void* const block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

// The kernel moves the pages themselves where the block cannot grow in place.
void* grow_pages(void* block, std::size_t old_bytes, std::size_t bytes) {
    void* const grown = mremap(block, old_bytes, bytes, MREMAP_MAYMOVE);
    return grown == MAP_FAILED ? nullptr : grown;
}

void release_pages(void* block, std::size_t bytes) {
    munmap(block, bytes);
}

#endif

// Huge pages for a large block (Linux only; only a hint, so a failure changes
// nothing): touching fresh 4 KiB pages one by one costs more than filling them.
void advise_huge_pages([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;
    if (bytes >= 2 * HUGE_PAGE_BYTES) {
        madvise(block, bytes, MADV_HUGEPAGE);
    }
#endif
}

}  // namespace

Elements::Elements(Elements&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0))
#if defined(_WIN32)
      ,
      reserved_bytes_(std::exchange(other.reserved_bytes_, 0))
#endif
{
}

Elements& Elements::operator=(Elements&& other) noexcept {
    if (this != &other) {
        Elements gone(std::move(*this));
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
#if defined(_WIN32)
        reserved_bytes_ = std::exchange(other.reserved_bytes_, 0);
#endif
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
#if defined(_WIN32)
    release_pages(data_, reserved_bytes_);
#else
    release_pages(data_, capacity_ * ELEMENT_BYTES);
#endif
}

void Elements::fill_junk(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        // Odd multiples of a large odd constant: no zero, no two neighbours alike.
        data_[i] = static_cast<std::int32_t>(0x9e3779b1u * static_cast<std::uint32_t>(2 * i + 1));
    }
}

bool Elements::try_regrow(std::size_t count) {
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
#if defined(_WIN32)
        std::size_t& reserved = reserved_bytes_;
#endif
        if (is_paged(capacity_)) {
#if defined(_WIN32)
            block = grow_pages(data_, capacity_ * ELEMENT_BYTES, paged_bytes, size_ * ELEMENT_BYTES, reserved);
#else
            block = grow_pages(data_, capacity_ * ELEMENT_BYTES, paged_bytes);
#endif
            if (block == nullptr) {
                return false;
            }
        } else {
#if defined(_WIN32)
            block = map_pages(paged_bytes, reserved);
#else
            block = map_pages(paged_bytes);
#endif
            if (block == nullptr) {
                return false;
            }
            if (size_ > 0) {
                std::memcpy(block, data_, size_ * ELEMENT_BYTES);
            }
            release_small_block(data_);
        }
        advise_huge_pages(block, paged_bytes);
    }
    data_ = static_cast<std::int32_t*>(block);
    capacity_ = capacity;
    if constexpr (ELEMENTS_SPARE_JUNK) {
        fill_junk(size_, capacity_);
    }
    return true;
}

void Elements::reserve_more(std::size_t count) {
    if (count > max_element_count() || !try_regrow(count)) {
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
    while (!try_regrow(count)) {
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
            std::memset(data_, 0, count * ELEMENT_BYTES);
        }
    }
    size_ = count;
}
