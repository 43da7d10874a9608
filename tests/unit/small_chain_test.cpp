#include "chain/small_chain.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "chain_oracles.hpp"
#include "forms.hpp"

namespace {

constexpr std::size_t GUARD = 8;
constexpr std::int32_t UNTOUCHED = 0x5a5a5a5a;

// A factor whose storage past its elements holds values a kernel must not
// let through: the vector forms read a factor's rows whole, past its last
// element, as far as the least room of any storage (a matrix without
// elements has none, and is never read).
Matrix& with_junk_past_elements(Matrix& m) {
    EXPECT_TRUE(m.elements.size() == 0 || m.elements.capacity() >= ELEMENTS_LEAST_CAPACITY);
    for (std::size_t i = m.elements.size(); i < m.elements.capacity(); ++i) {
        m.elements.data()[i] = static_cast<std::int32_t>(0x7f01ff03u + i);
    }
    return m;
}

// What a small prefix gave: how far it went, and its output with the guard past
// the room it was promised.
struct PrefixRun {
    SmallPrefix prefix;
    std::vector<std::int32_t> out;
};

PrefixRun run_prefix(InstructionSet form, const Matrix& so_far, const std::vector<const Matrix*>& factors) {
    PrefixRun run{{0, 0}, std::vector<std::int32_t>(SMALL_SIDE * SMALL_SIDE + GUARD, UNTOUCHED)};
    run.prefix = multiply_small_prefix_in_form(form, so_far.elements.data(), static_cast<std::size_t>(so_far.rows),
                                               static_cast<std::size_t>(so_far.cols), factors.data(), factors.size(),
                                               run.out.data());
    return run;
}

// The product of so_far and the first `taken` factors, as `out` should hold it.
std::vector<std::int32_t> expected_out(const Matrix& so_far, const std::vector<const Matrix*>& factors,
                                       std::size_t taken) {
    std::vector<const Matrix*> chain = {&so_far};
    chain.insert(chain.end(), factors.begin(), factors.begin() + static_cast<std::ptrdiff_t>(taken));
    std::vector<std::int32_t> out(SMALL_SIDE * SMALL_SIDE + GUARD, UNTOUCHED);
    if (taken > 0) {
        const Matrix product = left_to_right_product(chain);
        std::copy(product.elements.begin(), product.elements.end(), out.begin());
    }
    return out;
}

// A chain whose sizes are all from 1 to 4 but at `stop`, where the factor is
// `stop_width` wide: the small prefix ends there, or runs to the end.
struct ChainCase {
    const char* name;
    std::size_t length;
    std::size_t stop;  // the length for none
    std::int32_t stop_width;
};

const ChainCase CHAIN_CASES[] = {
    {"one factor", 1, 1, 0},
    {"to the end", 12, 12, 0},
    {"up to a factor 5 wide", 9, 4, 5},
    {"up to a factor with no columns", 6, 3, 0},
    {"the first factor 7 wide", 5, 0, 7},
};

// Every form against the product formed one step at a time, on random
// chains of every small shape and on chains that stop being small.
TEST(SmallChain, EveryFormMatchesTheLeftToRightProduct) {
    std::mt19937 random(31);
    for (const InstructionSet form : forms_run_here("small-chain", SMALL_CHAIN_FORMS)) {
        for (int trial = 0; trial < 400; ++trial) {
            const ChainCase& c = CHAIN_CASES[static_cast<std::size_t>(trial) % std::size(CHAIN_CASES)];
            std::deque<Matrix> entries;
            const auto rows = static_cast<std::int32_t>(1 + random() % SMALL_SIDE);
            auto height = static_cast<std::int32_t>(1 + random() % SMALL_SIDE);
            const Matrix& so_far = entries.emplace_back(random_matrix(random, rows, height, true));
            std::vector<const Matrix*> factors;
            for (std::size_t t = 0; t < c.length; ++t) {
                const std::int32_t width =
                    t == c.stop ? c.stop_width : static_cast<std::int32_t>(1 + random() % SMALL_SIDE);
                factors.push_back(
                    &with_junk_past_elements(entries.emplace_back(random_matrix(random, height, width, true))));
                height = width;
            }
            const PrefixRun run = run_prefix(form, so_far, factors);
            const std::size_t taken = std::min(c.stop, c.length);
            ASSERT_EQ(run.prefix.taken, taken) << instruction_set_name(form) << ", " << c.name << ", trial " << trial;
            const std::int32_t cols = taken == 0 ? so_far.cols : factors[taken - 1]->cols;
            EXPECT_EQ(run.prefix.cols, static_cast<std::size_t>(cols)) << instruction_set_name(form) << ", " << c.name;
            EXPECT_EQ(run.out, expected_out(so_far, factors, taken))
                << instruction_set_name(form) << ", " << c.name << ", trial " << trial;
        }
    }
}

// A product so far that is not small takes nothing and writes nothing.
TEST(SmallChain, ProductSoFarTooLargeTakesNothing) {
    std::mt19937 random(32);
    const Matrix small = random_matrix(random, 2, 2, true);
    const std::vector<const Matrix*> factors = {&small, &small};
    for (const InstructionSet form : forms_run_here("small-chain", SMALL_CHAIN_FORMS)) {
        for (const auto& [rows, cols] : {std::pair{5, 2}, std::pair{2, 5}, std::pair{0, 2}, std::pair{2, 0}}) {
            const Matrix so_far = random_matrix(random, rows, cols, true);
            std::vector<const Matrix*> fitting = factors;
            const Matrix first = random_matrix(random, cols, 2, true);
            fitting.front() = &first;
            const PrefixRun run = run_prefix(form, so_far, fitting);
            EXPECT_EQ(run.prefix.taken, 0u) << instruction_set_name(form) << " " << rows << "x" << cols;
            EXPECT_EQ(run.out, expected_out(so_far, fitting, 0)) << instruction_set_name(form);
        }
    }
}

// A whole chain into its output, each way, left to right and right to
// left, on every form: where every product is small, the product meets the
// output; where one is not (first, in the middle, last), the output is left
// as it was.
TEST(SmallChain, WholeChainsMeetTheirOutputOrLeaveIt) {
    std::mt19937 random(33);
    const Into intos[] = {Into::WRITE, Into::ADD, Into::SUBTRACT};
    for (const InstructionSet form : forms_run_here("small-chain", SMALL_CHAIN_FORMS)) {
        for (int trial = 0; trial < 600; ++trial) {
            const std::size_t length = 2 + static_cast<std::size_t>(random() % 10);
            // Every fourth chain has one size of 5 somewhere: the first rows,
            // or a size between two factors, or the last columns.
            const std::size_t large_at =
                trial % 4 == 0 ? static_cast<std::size_t>(random()) % (length + 1) : length + 1;
            std::deque<Matrix> entries;
            std::vector<const Matrix*> factors;
            const auto size_at = [&](std::size_t d) {
                return d == large_at ? 5 : static_cast<std::int32_t>(1 + random() % SMALL_SIDE);
            };
            std::int32_t rows = size_at(0);
            for (std::size_t t = 0; t < length; ++t) {
                const std::int32_t cols = size_at(t + 1);
                factors.push_back(
                    &with_junk_past_elements(entries.emplace_back(random_matrix(random, rows, cols, true))));
                rows = cols;
            }
            const Into into = intos[static_cast<std::size_t>(trial) % std::size(intos)];
            const Matrix product = left_to_right_product(factors);
            const Matrix start = random_matrix(random, product.rows, product.cols, true);
            std::vector<std::int32_t> out(start.elements.begin(), start.elements.end());
            out.resize(out.size() + GUARD, UNTOUCHED);
            const bool small = large_at > length;
            const std::vector<std::int32_t> expected = small ? met_by_product(out, product, into) : out;
            const bool from_right = trial % 2 == 1;
            const bool done =
                from_right
                    ? multiply_small_chain_from_right_in_form(form, factors.data(), factors.size(), into, out.data())
                    : multiply_small_chain_in_form(form, factors.data(), factors.size(), into, out.data());
            EXPECT_EQ(done, small) << instruction_set_name(form) << ", trial " << trial;
            EXPECT_EQ(out, expected) << instruction_set_name(form) << (from_right ? " from the right" : "")
                                     << ", trial " << trial << ", " << length << " factors";
        }
    }
}

TEST(SmallChain, FormsAreListedWidestFirst) {
    EXPECT_TRUE(widest_first_down_to_plain(SMALL_CHAIN_FORMS));
}

}  // namespace
