// Pages of their own for large blocks: address space held ahead, mapped, grown and released, per platform.
#include "platform/pages.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sys/mman.h>
#else
#error "pages from Linux or Windows only"
#endif

namespace {

// Address space is held in granules of this size.
constexpr std::size_t RESERVATION_GRANULE = std::size_t{64} << 10;
// The most address space held ahead of a block's pages: a 32-bit process has
// little of it, and many blocks may be growing.
constexpr std::size_t MOST_AHEAD_BYTES = std::size_t{256} << 20;

// The address space to hold for a block of `bytes`, first choice first: for
// a block that is being appended to, as much again ahead, so that its next
// doubling finds room in place; then the block alone, where that much cannot be
// had or nothing is appended.
std::array<std::size_t, 2> reservation_sizes(std::size_t bytes, bool appending) {
    const std::size_t alone = round_up(bytes, RESERVATION_GRANULE);
    return {appending ? round_up(bytes + std::min(bytes, MOST_AHEAD_BYTES), RESERVATION_GRANULE) : alone, alone};
}

// The block's first `kept` bytes copied into fresh pages for `bytes`, and its
// own pages released; null, and the block unchanged, where none can be had.
void* copied_to_fresh_pages(void* block, std::size_t bytes, std::size_t kept, bool appending, std::size_t& reserved) {
    std::size_t fresh_reserved = 0;
    void* const fresh = map_pages(bytes, appending, fresh_reserved);
    if (fresh == nullptr) {
        return nullptr;
    }
    std::memcpy(fresh, block, kept);
    release_pages(block, reserved);
    reserved = fresh_reserved;
    return fresh;
}

#if defined(_WIN32)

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

}  // namespace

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

// Address space for `bytes`, with space ahead for a block being appended to
// (reservation_sizes), committed for `bytes`; null where none can be had.
void* map_pages(std::size_t bytes, bool appending, std::size_t& reserved) {
    for (const std::size_t size : reservation_sizes(bytes, appending)) {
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
void* grow_pages(void* block, std::size_t old_bytes, std::size_t bytes, std::size_t kept, bool appending,
                 std::size_t& reserved) {
    char* const start = static_cast<char*>(block);
    if (bytes > reserved) {
        for (const std::size_t size : reservation_sizes(bytes, appending)) {
            if (VirtualAlloc(start + reserved, size - reserved, MEM_RESERVE, PAGE_READWRITE) == start + reserved) {
                reserved = size;
                break;
            }
        }
    }
    if (bytes <= reserved) {
        return commit_pages(start + old_bytes, start + bytes) ? block : nullptr;
    }
    return copied_to_fresh_pages(block, bytes, kept, appending, reserved);
}

#else

// A large block starts on a huge page's boundary: where it does not, its
// first and last 2 MiB come as 4 KiB pages, and moving it splits its huge pages.
constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;
constexpr std::size_t HUGE_BLOCK_BYTES = 2 * HUGE_PAGE_BYTES;

// `size` bytes of free address space, on a huge page's boundary for a large
// block where that can be had, held (PROT_NONE) until mapped over; null where
// there is none.
char* free_space(std::size_t size) {
    const std::size_t slack = size >= HUGE_BLOCK_BYTES ? HUGE_PAGE_BYTES : 0;
    for (const std::size_t extra : {slack, std::size_t{0}}) {
        void* const space = mmap(nullptr, size + extra, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (space == MAP_FAILED) {
            continue;
        }
        char* const start = static_cast<char*>(space);
        if (extra == 0) {
            return start;
        }
        const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(start);
        char* const aligned = start + (round_up(address, HUGE_PAGE_BYTES) - address);
        if (aligned != start) {
            munmap(start, static_cast<std::size_t>(aligned - start));
        }
        if (aligned != start + extra) {
            munmap(aligned + size, static_cast<std::size_t>(start + extra - aligned));
        }
        return aligned;
    }
    return nullptr;
}

// Huge pages for a large block (only a hint, so a failure changes nothing):
// touching fresh 4 KiB pages one by one costs more than filling them.
void advise_huge_pages(void* block, std::size_t reserved) {
#if defined(MADV_HUGEPAGE)
    if (reserved >= HUGE_BLOCK_BYTES) {
        madvise(block, reserved, MADV_HUGEPAGE);
    }
#endif
}

}  // namespace

// Pages for `bytes`, with space ahead for a block being appended to
// (reservation_sizes), all mapped: pages never touched cost no memory. Null
// where no space can be had.
void* map_pages(std::size_t bytes, bool appending, std::size_t& reserved) {
    for (const std::size_t size : reservation_sizes(bytes, appending)) {
        char* const space = free_space(size);
        if (space == nullptr) {
            continue;
        }
        if (mmap(space, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            advise_huge_pages(space, size);
            reserved = size;
            return space;
        }
        munmap(space, size);
    }
    return nullptr;
}

// The block grown to `bytes`: within its mapping it has them already; past it
// the mapping grows in place where the space after it is free, or the kernel
// moves the pages themselves, without a copy. Null, and the block unchanged,
// where no space can be had.
void* grow_pages(void* block, std::size_t /*old_bytes*/, std::size_t bytes, std::size_t kept, bool appending,
                 std::size_t& reserved) {
    if (bytes <= reserved) {
        return block;
    }
    if (reserved < HUGE_BLOCK_BYTES && reservation_sizes(bytes, appending)[0] >= HUGE_BLOCK_BYTES) {
        // The block becomes large: its pages so far are small ones, which
        // moved into the new space would keep its first huge page from being
        // one. Copied instead, they are less than 4 MiB.
        if (void* const fresh = copied_to_fresh_pages(block, bytes, kept, appending, reserved)) {
            return fresh;
        }
    }
    for (const std::size_t size : reservation_sizes(bytes, appending)) {
        void* grown = mremap(block, reserved, size, 0);
        if (grown == MAP_FAILED) {
            char* const space = free_space(size);
            if (space == nullptr) {
                continue;
            }
            grown = mremap(block, reserved, size, MREMAP_MAYMOVE | MREMAP_FIXED, space);
            if (grown == MAP_FAILED) {
                munmap(space, size);
                continue;
            }
        }
        advise_huge_pages(grown, size);
        reserved = size;
        return grown;
    }
    return nullptr;
}

void release_pages(void* block, std::size_t reserved) {
    munmap(block, reserved);
}

#endif
