#include "matrix/elements.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <new>
#include <random>
#include <span>
#include <vector>

#include "chain/small_chain.hpp"
#include "chain_oracles.hpp"
#include "forms.hpp"

namespace {

// Past this many elements a storage is pages of its own: the histories below
// cross it so that both kinds of block are checked.
constexpr std::size_t LARGE = (std::size_t{1} << 20) / sizeof(std::int32_t);

// The element `i` a history wrote, so that a lost or moved element shows.
std::int32_t value_at(std::size_t i) {
    return static_cast<std::int32_t>(i * 2654435761u + 7);
}

// The storage's invariants, and its first `count` elements as written.
void expect_sound(const Elements& e, std::size_t count, const char* history) {
    ASSERT_EQ(e.size(), count) << history;
    EXPECT_LE(e.size(), e.capacity()) << history;
    if (e.capacity() == 0) {
        EXPECT_EQ(e.data(), nullptr) << history;
        return;
    }
    EXPECT_GE(e.capacity(), ELEMENTS_LEAST_CAPACITY) << history;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(e.data()) % ELEMENTS_ALIGNMENT, 0u) << history;
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < count; ++i) {
        wrong += e.data()[i] != value_at(i);
    }
    EXPECT_EQ(wrong, 0u) << history << ": elements lost of " << count;
}

void write_values(Elements& e, std::size_t from) {
    for (std::size_t i = from; i < e.size(); ++i) {
        e[i] = value_at(i);
    }
}

// How a storage came to its size: each history ends with `count` elements
// written as value_at gives them, whatever the storage held before.
struct History {
    const char* name;
    std::function<void(Elements&, std::size_t count)> make;
};

const History HISTORIES[] = {
    {"appended one by one",
     [](Elements& e, std::size_t count) {
         for (std::size_t i = 0; i < count; ++i) {
             e.push_back(value_at(i));
         }
     }},
    {"reserved, then resized",
     [](Elements& e, std::size_t count) {
         e.reserve(count + 3);
         e.resize(count);
         write_values(e, 0);
     }},
    {"shrunk from a larger size",
     [](Elements& e, std::size_t count) {
         e.resize(2 * count + 40);
         write_values(e, 0);
         e.resize(count);
     }},
    {"reused for a smaller product",
     [](Elements& e, std::size_t count) {
         e.assign_zeros(count + 40);
         if (!e.assign_within_capacity(count)) {
             e.assign_uninitialised(count);
         }
         write_values(e, 0);
     }},
    {"written through its spare room in pieces",
     [](Elements& e, std::size_t count) {
         std::size_t done = 0;
         while (done < count) {
             if (e.spare().size() < 12) {
                 e.push_back(value_at(done++));
                 continue;
             }
             const std::span<std::int32_t> spare = e.spare();
             const std::size_t kept = std::min<std::size_t>(count - done, spare.size() / 3);
             // Past what it keeps, as a vector writer would.
             for (std::size_t i = 0; i < kept + 8; ++i) {
                 spare[i] = 0;
             }
             for (std::size_t i = 0; i < kept; ++i) {
                 spare[i] = value_at(done + i);
             }
             e.commit(kept);
             done += kept;
         }
     }},
    {"moved from another storage",
     [](Elements& e, std::size_t count) {
         Elements other;
         other.resize(count);
         write_values(other, 0);
         e = std::move(other);
     }},
};

const std::size_t COUNTS[] = {0, 1, 5, 16, 17, 1000, LARGE - 1, LARGE + 3, 3 * LARGE + 5};

// Every history, at sizes either side of the least capacity and of a large
// block, from an empty storage and from one that held elements before: the
// invariants hold, the elements are as written, and with spare junk no spare
// element is zero (the junk hides no over-read there).
TEST(Elements, EveryHistoryKeepsItsElementsAlignedWithJunkPastThem) {
    for (const History& history : HISTORIES) {
        for (const std::size_t count : COUNTS) {
            for (const bool used_before : {false, true}) {
                Elements e;
                if (used_before) {
                    e.assign_zeros(count / 2 + 20);
                    e.assign_within_capacity(0);
                }
                history.make(e, count);
                expect_sound(e, count, history.name);
                if (ELEMENTS_SPARE_JUNK) {
                    const std::span<std::int32_t> spare = e.spare();
                    const auto zeros = std::count(spare.begin(), spare.end(), 0);
                    EXPECT_EQ(zeros, 0) << history.name << ", " << count << " elements";
                }
            }
        }
    }
}

// Zeroed storage is zero whether it comes fresh from the system or is reused
// after junk or values.
TEST(Elements, AssignedZerosAreZero) {
    Elements e;
    for (const std::size_t count : {std::size_t{3}, LARGE + 1, std::size_t{100}, 2 * LARGE, std::size_t{0}}) {
        e.resize(count);
        write_values(e, 0);
        e.assign_zeros(count + 1);
        ASSERT_EQ(e.size(), count + 1);
        EXPECT_EQ(std::count(e.begin(), e.end(), 0), static_cast<std::ptrdiff_t>(count + 1)) << count;
        e.assign_zeros(count / 2);
        EXPECT_EQ(std::count(e.begin(), e.end(), 0), static_cast<std::ptrdiff_t>(count / 2)) << count;
    }
}

// A count past the largest is refused with std::bad_alloc, and the storage
// keeps what it held.
TEST(Elements, CountsPastTheLargestAreRefused) {
    Elements e;
    e.resize(20);
    write_values(e, 0);
    EXPECT_THROW(e.reserve(max_element_count() + 1), std::bad_alloc);
    EXPECT_THROW(e.resize(max_element_count() + 1), std::bad_alloc);
    EXPECT_THROW(e.assign_uninitialised(max_element_count() + 1), std::bad_alloc);
    EXPECT_THROW(e.assign_zeros(static_cast<std::size_t>(-1)), std::bad_alloc);
    expect_sound(e, 20, "after the refusals");
}

// A small factor of a chain built by each history, then given junk past its
// elements whatever the build: the shape, and the history's own junk too.
const Matrix& factor_by(const History& history, std::mt19937& random, std::int32_t rows, std::int32_t cols,
                        std::deque<Matrix>& entries) {
    Matrix& m = entries.emplace_back();
    const auto count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    history.make(m.elements, count);
    m.rows = rows;
    m.cols = cols;
    for (std::int32_t& e : m.elements) {
        e = static_cast<std::int32_t>(random());
    }
    const std::span<std::int32_t> spare = m.elements.spare();
    for (std::size_t i = 0; i < spare.size() && i < 64; ++i) {
        spare[i] = static_cast<std::int32_t>(random() | 1u);
    }
    return m;
}

// The small chains on every form, over factors from every storage history
// with junk past their elements: they read a factor's rows whole, past its
// last element, and must let nothing of it into the product.
TEST(Elements, SmallChainsLetNoJunkPastAFactorThrough) {
    std::mt19937 random(41);
    const Into intos[] = {Into::WRITE, Into::ADD, Into::SUBTRACT};
    for (const InstructionSet form : forms_run_here("small-chain", SMALL_CHAIN_FORMS)) {
        for (int trial = 0; trial < 900; ++trial) {
            const History& history = HISTORIES[static_cast<std::size_t>(trial) % std::size(HISTORIES)];
            const std::size_t length = 2 + static_cast<std::size_t>(random() % 8);
            std::deque<Matrix> entries;
            std::vector<const Matrix*> factors;
            auto rows = static_cast<std::int32_t>(1 + random() % SMALL_SIDE);
            for (std::size_t t = 0; t < length; ++t) {
                const auto cols = static_cast<std::int32_t>(1 + random() % SMALL_SIDE);
                factors.push_back(&factor_by(history, random, rows, cols, entries));
                rows = cols;
            }
            const Matrix product = left_to_right_product(factors);
            const Into into = intos[static_cast<std::size_t>(trial) % std::size(intos)];
            const Matrix start = random_matrix(random, product.rows, product.cols, true);
            std::vector<std::int32_t> out(start.elements.begin(), start.elements.end());
            const std::vector<std::int32_t> expected = met_by_product(out, product, into);
            const bool done =
                trial % 2 == 0
                    ? multiply_small_chain_in_form(form, factors.data(), length, into, out.data())
                    : multiply_small_chain_from_right_in_form(form, factors.data(), length, into, out.data());
            ASSERT_TRUE(done);
            EXPECT_EQ(out, expected) << instruction_set_name(form) << ", " << history.name << ", trial " << trial;

            std::vector<std::int32_t> stretch_out(SMALL_SIDE * SMALL_SIDE);
            const Matrix& first = *factors.front();
            const SmallPrefix prefix = multiply_small_prefix_in_form(
                form, first.elements.data(), static_cast<std::size_t>(first.rows), static_cast<std::size_t>(first.cols),
                factors.data() + 1, length - 1, stretch_out.data());
            ASSERT_EQ(prefix.taken, length - 1);
            stretch_out.resize(product.elements.size());
            EXPECT_EQ(stretch_out, std::vector<std::int32_t>(product.elements.begin(), product.elements.end()))
                << instruction_set_name(form) << ", " << history.name << ", trial " << trial << " (stretch)";
        }
    }
}

}  // namespace
