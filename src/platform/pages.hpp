// Pages of their own for large blocks, from the system: held ahead, grown without a copy where it can be, released.
#pragma once

#include <cstddef>

constexpr std::size_t PAGE_BYTES = 4096;

// `bytes` rounded up to a multiple of `granule`; bytes is at most PTRDIFF_MAX
// and granule far below it, so the sum cannot wrap.
constexpr std::size_t round_up(std::size_t bytes, std::size_t granule) {
    return (bytes + granule - 1) / granule * granule;
}

// Pages for `bytes` (a multiple of PAGE_BYTES), fresh and zero, on a page's
// boundary (and a huge page's for a large block on Linux, where huge pages are
// asked for). A block that is `appending` gets as much address space again
// ahead of it where that can be had, so that its next doubling grows in place.
// `reserved` becomes the address space held; null where none can be had.
void* map_pages(std::size_t bytes, bool appending, std::size_t& reserved);

// The block of map_pages, of `old_bytes` with the first `kept` meaningful,
// grown to `bytes` with them kept: in place within the space held or after
// it where that is free, else moved (by the kernel, without a copy, on Linux;
// copied on Windows). Null, and the block unchanged, where no space can be had.
void* grow_pages(void* block, std::size_t old_bytes, std::size_t bytes, std::size_t kept, bool appending,
                 std::size_t& reserved);

void release_pages(void* block, std::size_t reserved);
