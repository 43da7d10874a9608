#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <new>
#include <random>
#include <vector>

#include "chain.hpp"

namespace {

// A matrix with a shape and, when asked, random elements of every size, so
// that products wrap around.
Matrix random_matrix(std::mt19937& random, std::int32_t rows, std::int32_t cols, bool with_elements) {
    Matrix m;
    m.rows = rows;
    m.cols = cols;
    if (with_elements) {
        m.elements.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
        for (std::int32_t& e : m.elements) {
            e = static_cast<std::int32_t>(random());
        }
    }
    return m;
}

// A random chain over a small pool of entries, so that runs of one entry occur:
// the entries are kept in a deque, whose elements never move.
struct RandomChain {
    std::deque<Matrix> entries;
    std::vector<const Matrix*> factors;
};

RandomChain random_chain(std::mt19937& random, std::size_t length, std::int32_t largest, bool with_elements) {
    RandomChain chain;
    std::int32_t rows = 1 + static_cast<std::int32_t>(random() % static_cast<unsigned>(largest));
    while (chain.factors.size() < length) {
        const Matrix* previous = chain.factors.empty() ? nullptr : chain.factors.back();
        if (previous != nullptr && previous->rows == previous->cols && random() % 2 == 0) {
            chain.factors.push_back(previous);
            continue;
        }
        const std::int32_t cols = random() % 3 == 0 ? rows : 1 + static_cast<std::int32_t>(random() % static_cast<unsigned>(largest));
        chain.entries.push_back(random_matrix(random, rows, cols, with_elements));
        chain.factors.push_back(&chain.entries.back());
        rows = cols;
    }
    return chain;
}

// Every plan there is, searched without the planner's recurrence: first a
// choice of runs of one entry to raise to powers, then every order of merging
// neighbours, one pair at a time. Returns the fewest multiply-adds.
struct Item {
    std::uint64_t rows;
    std::uint64_t cols;
};

std::uint64_t fewest_merges(std::vector<Item>& items) {
    if (items.size() == 1) {
        return 0;
    }
    std::uint64_t best = UINT64_MAX;
    for (std::size_t i = 0; i + 1 < items.size(); ++i) {
        const Item left = items[i];
        const Item right = items[i + 1];
        const std::uint64_t cost = left.rows * left.cols * right.cols;
        items[i] = {left.rows, right.cols};
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        best = std::min(best, cost + fewest_merges(items));
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(i) + 1, right);
        items[i] = left;
    }
    return best;
}

std::uint64_t squaring_products(std::uint32_t k) {
    std::uint64_t products = 0;
    for (std::uint32_t bit = 1; bit * 2 <= k; bit *= 2) {
        ++products;
    }
    return products + static_cast<std::uint64_t>(__builtin_popcount(k)) - 1;
}

std::uint64_t brute_force_cost(const std::vector<const Matrix*>& factors, std::size_t from, std::vector<Item>& items,
                               std::uint64_t powers) {
    if (from == factors.size()) {
        std::vector<Item> copy = items;
        return powers + fewest_merges(copy);
    }
    const Matrix& f = *factors[from];
    items.push_back({static_cast<std::uint64_t>(f.rows), static_cast<std::uint64_t>(f.cols)});
    std::uint64_t best = brute_force_cost(factors, from + 1, items, powers);
    items.pop_back();
    for (std::size_t end = from + 2; end <= factors.size() && factors[end - 1] == factors[from]; ++end) {
        const std::uint64_t side = static_cast<std::uint64_t>(f.rows);
        const std::uint64_t cost = squaring_products(static_cast<std::uint32_t>(end - from)) * side * side * side;
        items.push_back({side, side});
        best = std::min(best, brute_force_cost(factors, end, items, powers + cost));
        items.pop_back();
    }
    return best;
}

std::uint64_t left_to_right_cost(const std::vector<const Matrix*>& factors) {
    std::uint64_t cost = 0;
    for (std::size_t t = 1; t < factors.size(); ++t) {
        cost += static_cast<std::uint64_t>(factors[0]->rows) * static_cast<std::uint64_t>(factors[t]->rows) *
                static_cast<std::uint64_t>(factors[t]->cols);
    }
    return cost;
}

Matrix left_to_right_product(const std::vector<const Matrix*>& factors) {
    Matrix product;
    multiply(*factors[0], *factors[1], product);
    for (std::size_t t = 2; t < factors.size(); ++t) {
        Matrix next;
        multiply(product, *factors[t], next);
        product = std::move(next);
    }
    return product;
}

std::vector<std::int32_t> elements_of(const Matrix& m) {
    return {m.elements.begin(), m.elements.end()};
}

}  // namespace

TEST(ChainPlan, NeedsTheFewestMultiplyAddsOfAnyPlan) {
    std::mt19937 random(11);
    for (int trial = 0; trial < 400; ++trial) {
        const RandomChain chain = random_chain(random, 1 + random() % 7, 6, false);
        std::vector<Item> items;
        const std::uint64_t fewest = brute_force_cost(chain.factors, 0, items, 0);
        ASSERT_EQ(chain_cost(chain.factors, plan_chain(chain.factors)), fewest) << "trial " << trial;
    }
}

// Beyond the exact limit the plan is made a window at a time; it must still
// never need more than left to right.
TEST(ChainPlan, LongChainsNeverNeedMoreThanLeftToRight) {
    std::mt19937 random(12);
    for (int trial = 0; trial < 60; ++trial) {
        const RandomChain chain = random_chain(random, CHAIN_EXACT_LIMIT + 1 + random() % 300, 40, false);
        EXPECT_LE(chain_cost(chain.factors, plan_chain(chain.factors)), left_to_right_cost(chain.factors))
            << "trial " << trial;
    }
}

TEST(ChainPlan, ChoosesVectorProductsAndSquaringWhereTheyPay) {
    std::mt19937 random(1);
    const Matrix a = random_matrix(random, 1000, 1000, false);
    const Matrix v = random_matrix(random, 1000, 1, false);
    const std::vector<const Matrix*> applied = {&a, &a, &a, &a, &v};
    EXPECT_EQ(chain_cost(applied, plan_chain(applied)), std::uint64_t{4} * 1000 * 1000);
    const std::vector<const Matrix*> power(64, &a);
    EXPECT_EQ(chain_cost(power, plan_chain(power)), std::uint64_t{6} * 1000 * 1000 * 1000);
}

// 65536 x 65536 cannot be represented, so A * B must not be formed first.
TEST(ChainPlan, AvoidsProductsTooLargeToRepresent) {
    Matrix column;
    column.rows = 65536;
    column.cols = 1;
    Matrix row;
    row.rows = 1;
    row.cols = 65536;
    const std::vector<const Matrix*> around = {&column, &row, &column};
    EXPECT_EQ(chain_cost(around, plan_chain(around)), 2u * 65536);
    // Every order ends in the same too large result: the run fails before any work.
    const std::vector<const Matrix*> too_large = {&column, &row, &column, &row};
    EXPECT_EQ(chain_cost(too_large, plan_chain(too_large)), CHAIN_UNREPRESENTABLE);
    Matrix out;
    EXPECT_THROW(multiply_chain(too_large, out), std::bad_alloc);
}

// Short chains, long ones planned in windows, runs that become powers: every
// planned product equals the left-to-right one.
TEST(ChainProduct, EqualsTheLeftToRightProduct) {
    std::mt19937 random(13);
    for (int trial = 0; trial < 300; ++trial) {
        const std::size_t length = trial % 3 == 0 ? CHAIN_EXACT_LIMIT + random() % 100 : 2 + random() % 12;
        const RandomChain chain = random_chain(random, length, trial % 2 == 0 ? 4 : 9, true);
        Matrix planned;
        multiply_chain(chain.factors, planned);
        const Matrix expected = left_to_right_product(chain.factors);
        ASSERT_EQ(planned.rows, expected.rows) << "trial " << trial;
        ASSERT_EQ(planned.cols, expected.cols) << "trial " << trial;
        ASSERT_EQ(elements_of(planned), elements_of(expected)) << "trial " << trial;
        // The same chain added into a sum, or taken from it, its last product
        // accumulated in place.
        const Matrix start = random_matrix(random, expected.rows, expected.cols, true);
        Matrix sum;
        added(start, start, sum);
        const bool subtract = trial % 4 < 2;
        add_chain_to(chain.factors, subtract, sum);
        Matrix wanted;
        added(start, start, wanted);
        (subtract ? subtracted : added)(wanted, expected, wanted);
        ASSERT_EQ(elements_of(sum), elements_of(wanted)) << "trial " << trial;
    }
}
