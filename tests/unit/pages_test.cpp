#include "platform/pages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t MIB = std::size_t{1} << 20;

std::uintptr_t address_of(const void* block) {
    return reinterpret_cast<std::uintptr_t>(block);
}

// A mark in the first and last word of every page of [from, to), so that a
// page lost or moved in a growth shows.
std::uint32_t mark_of(std::size_t offset) {
    return static_cast<std::uint32_t>(offset) * 2654435761u + 1;
}

void mark_pages(void* block, std::size_t from, std::size_t to) {
    for (std::size_t page = from; page < to; page += PAGE_BYTES) {
        for (const std::size_t offset : {page, page + PAGE_BYTES - 4}) {
            const std::uint32_t mark = mark_of(offset);
            std::memcpy(static_cast<char*>(block) + offset, &mark, 4);
        }
    }
}

std::size_t pages_unmarked(const void* block, std::size_t to) {
    std::size_t wrong = 0;
    for (std::size_t page = 0; page < to; page += PAGE_BYTES) {
        for (const std::size_t offset : {page, page + PAGE_BYTES - 4}) {
            std::uint32_t mark;
            std::memcpy(&mark, static_cast<const char*>(block) + offset, 4);
            wrong += mark != mark_of(offset);
        }
    }
    return wrong;
}

std::size_t nonzero_bytes(const void* block, std::size_t from, std::size_t to) {
    std::size_t nonzero = 0;
    for (std::size_t i = from; i < to; ++i) {
        nonzero += static_cast<const unsigned char*>(block)[i] != 0;
    }
    return nonzero;
}

struct Growth {
    std::size_t first_bytes;
    bool appending;
    std::size_t grown_bytes;
    const char* what;
};

// Every growth keeps the pages written, gives zero pages past them, and holds
// at least the bytes asked for; a block being appended to holds as much again
// ahead, so that its next doubling stays where it is.
TEST(Pages, GrowthKeepsThePagesWrittenAndGivesFreshOnes) {
    const Growth growths[] = {
        {MIB, true, 2 * MIB, "a doubling within the space held ahead"},
        {MIB, true, 3 * MIB, "past the space held ahead"},
        {4 * MIB, true, 12 * MIB, "a large block past its space ahead"},
        {MIB, false, 2 * MIB, "a block held alone"},
        {PAGE_BYTES * 33, true, PAGE_BYTES * 97, "sizes of no granule"},
    };
    for (const Growth& g : growths) {
        std::size_t reserved = 0;
        void* const block = map_pages(g.first_bytes, g.appending, reserved);
        ASSERT_NE(block, nullptr) << g.what;
        EXPECT_EQ(address_of(block) % PAGE_BYTES, 0u) << g.what;
        EXPECT_GE(reserved, g.appending ? 2 * g.first_bytes : g.first_bytes) << g.what;
        EXPECT_EQ(nonzero_bytes(block, 0, g.first_bytes), 0u) << g.what;
        mark_pages(block, 0, g.first_bytes);

        const std::size_t held = reserved;
        void* const grown = grow_pages(block, g.first_bytes, g.grown_bytes, g.first_bytes, g.appending, reserved);
        ASSERT_NE(grown, nullptr) << g.what;
        if (g.grown_bytes <= held) {
            EXPECT_EQ(grown, block) << g.what;
            EXPECT_EQ(reserved, held) << g.what;
        }
        EXPECT_GE(reserved, g.grown_bytes) << g.what;
        EXPECT_EQ(pages_unmarked(grown, g.first_bytes), 0u) << g.what;
        EXPECT_EQ(nonzero_bytes(grown, g.first_bytes, g.grown_bytes), 0u) << g.what;
        mark_pages(grown, g.first_bytes, g.grown_bytes);
        EXPECT_EQ(pages_unmarked(grown, g.grown_bytes), 0u) << g.what;
        release_pages(grown, reserved);
    }
}

#if defined(__linux__)
// A large block's huge pages line up with its start, as mapped and as moved:
// otherwise its first and last 2 MiB come as small pages and a move splits them.
TEST(Pages, LargeBlocksStartOnAHugePageBoundary) {
    constexpr std::size_t HUGE_PAGE = 2 * MIB;
    std::size_t reserved = 0;
    void* block = map_pages(4 * MIB, true, reserved);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(address_of(block) % HUGE_PAGE, 0u);
    // Another block mapped after it, which may take the space after it: the
    // growths below then move it, and otherwise grow it in place.
    std::size_t neighbour_reserved = 0;
    void* const neighbour = map_pages(4 * MIB, false, neighbour_reserved);
    ASSERT_NE(neighbour, nullptr);
    mark_pages(block, 0, 4 * MIB);
    for (const std::size_t bytes : {16 * MIB, 64 * MIB}) {
        block = grow_pages(block, 4 * MIB, bytes, 4 * MIB, true, reserved);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(address_of(block) % HUGE_PAGE, 0u) << bytes;
        EXPECT_EQ(pages_unmarked(block, 4 * MIB), 0u) << bytes;
    }
    release_pages(block, reserved);
    release_pages(neighbour, neighbour_reserved);
}
#endif

}  // namespace
