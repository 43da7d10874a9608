/*
 * Builds random chains of factors and works out, by plain and slow means, what multiplying them
 * must cost and give. The search has two levels: fewest_from chooses which runs become powers,
 * then hands the operands to fewest_merges, which tries every order of joining neighbours. Both
 * edit one list in place and undo each change before the next try. A run is known by equal
 * pointers, not equal elements, so a chain's factors point into its own pool.
 */
#include "chain_oracles.hpp"

#include <algorithm>
#include <utility>

Matrix random_matrix(std::mt19937& random, std::int32_t rows, std::int32_t cols, bool with_elements) {
    Matrix m;
    m.rows = rows;
    m.cols = cols;
    // Without elements only the shape is set, which is enough for counting costs and lets huge
    // shapes exist without their storage.
    if (with_elements) {
        m.elements.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
        for (std::int32_t& e : m.elements) {
            e = static_cast<std::int32_t>(random());
        }
    }
    return m;
}

RandomChain random_chain(std::mt19937& random, std::size_t length, std::int32_t largest, bool with_elements) {
    RandomChain chain;
    // The remainder needs largest to be at least 1; sizes then run from 1 to largest.
    std::int32_t rows = 1 + static_cast<std::int32_t>(random() % static_cast<unsigned>(largest));
    while (chain.factors.size() < length) {
        const Matrix* previous = chain.factors.empty() ? nullptr : chain.factors.back();
        // Only a square matrix can follow itself. Its columns equal its rows, so rows is still
        // right for the next factor after the continue.
        if (previous != nullptr && previous->rows == previous->cols && random() % 2 == 0) {
            chain.factors.push_back(previous);
            continue;
        }
        // One draw in three makes a square factor on purpose, to give the repetition above
        // something to repeat.
        const std::int32_t cols =
            random() % 3 == 0 ? rows : 1 + static_cast<std::int32_t>(random() % static_cast<unsigned>(largest));
        chain.entries.push_back(random_matrix(random, rows, cols, with_elements));
        chain.factors.push_back(&chain.entries.back());
        rows = cols;
    }
    // The pointers stay good when the chain is moved, but a copy's factors would still point into
    // the source's entries.
    return chain;
}

RandomChain narrow_point_chain(std::mt19937& random, std::size_t length) {
    constexpr std::int32_t WIDE = 1 << 28;
    constexpr std::int32_t NARROW[] = {1, 1, 2, 16};
    std::vector<std::int32_t> sizes = {16};
    while (sizes.size() < length + 1) {
        // A wide size goes in only with room for the 1 after it, so the chain cannot end wide. For
        // length 3, sizes 16, 1 may become 16, 1, 2^28, 1, which is exactly length + 1.
        if (sizes.back() == 1 && sizes.size() + 2 <= length + 1 && random() % 2 == 0) {
            sizes.push_back(WIDE);
            sizes.push_back(1);
        } else {
            sizes.push_back(NARROW[random() % 4]);
        }
    }
    RandomChain chain;
    for (std::size_t t = 0; t < length; ++t) {
        chain.entries.push_back(random_matrix(random, sizes[t], sizes[t + 1], false));
        chain.factors.push_back(&chain.entries.back());
    }
    return chain;
}

namespace {

// An operand of the search: a factor, or the product so far (no entry).
struct Item {
    // 64 bits keep the size test honest: 16 rows by 2^28 columns is 2^32 elements, which would
    // wrap to 0 in 32 bits.
    std::uint64_t rows;
    std::uint64_t cols;
};

// UINT64_MAX where every order forms a product too large to represent.
std::uint64_t fewest_merges(std::vector<Item>& items) {
    // One operand left means nothing to multiply. An empty list skips the loop too and gives
    // UINT64_MAX.
    if (items.size() == 1) {
        return 0;
    }
    std::uint64_t best = UINT64_MAX;
    for (std::size_t i = 0; i + 1 < items.size(); ++i) {
        const Item left = items[i];
        const Item right = items[i + 1];
        // Only the result has to be representable, not the inner size: 1 x 2^28 times 2^28 x 1 is
        // one element and passes.
        if (left.rows * right.cols > max_element_count()) {
            continue;
        }
        const std::uint64_t cost = left.rows * left.cols * right.cols;
        items[i] = {left.rows, right.cols};
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        const std::uint64_t rest = fewest_merges(items);
        // Adding cost to UINT64_MAX would wrap to a small number and win the minimum.
        if (rest != UINT64_MAX) {
            best = std::min(best, cost + rest);
        }
        // Puts both operands back, so that the next i, and the caller, see the list as it was.
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(i) + 1, right);
        items[i] = left;
    }
    return best;
}

// Products to raise a matrix to the power k by repeated squaring: one for each doubling up to k,
// and one for each set bit past the first. For k = 6 that is 2 + 2 - 1 = 3. k must be at least 1,
// or the last subtraction wraps.
std::uint64_t squaring_products(std::uint32_t k) {
    std::uint64_t products = 0;
    for (std::uint32_t bit = 1; bit * 2 <= k; bit *= 2) {
        ++products;
    }
    return products + static_cast<std::uint64_t>(__builtin_popcount(k)) - 1;
}

// Factors [from, end) after `items`: each run of one entry either left as it
// is or raised to its power, then every order of merges.
std::uint64_t fewest_from(const std::vector<const Matrix*>& factors, std::size_t from, std::size_t end,
                          std::vector<Item>& items, std::uint64_t powers) {
    if (from == end) {
        std::vector<Item> copy = items;
        const std::uint64_t merges = fewest_merges(copy);
        return merges == UINT64_MAX ? UINT64_MAX : powers + merges;
    }
    const Matrix& f = *factors[from];
    items.push_back({static_cast<std::uint64_t>(f.rows), static_cast<std::uint64_t>(f.cols)});
    // First choice: this factor stands alone, which also leaves later runs free to start at the
    // next one.
    std::uint64_t best = fewest_from(factors, from + 1, end, items, powers);
    items.pop_back();
    // last is one past the run, so the shortest power is a square. Every length is tried, so four
    // equal factors are also met as two squares. A factor next to itself is square, hence its rows
    // serve as the side.
    for (std::size_t last = from + 2; last <= end && factors[last - 1] == factors[from]; ++last) {
        const auto side = static_cast<std::uint64_t>(f.rows);
        const std::uint64_t cost = squaring_products(static_cast<std::uint32_t>(last - from)) * side * side * side;
        items.push_back({side, side});
        best = std::min(best, fewest_from(factors, last, end, items, powers + cost));
        items.pop_back();
    }
    return best;
}

}  // namespace

std::uint64_t fewest_multiply_adds(const std::vector<const Matrix*>& factors) {
    std::vector<Item> items;
    return fewest_from(factors, 0, factors.size(), items, 0);
}

// After the first window, the product so far enters as one operand, with the first factor's rows
// and the columns where this window begins. Seven factors in windows of 3 split as 3, 3 and 1. A
// window of 0 would never advance.
std::uint64_t fewest_in_windows(const std::vector<const Matrix*>& factors, std::size_t window) {
    std::uint64_t total = 0;
    for (std::size_t begin = 0; begin < factors.size(); begin += window) {
        const std::size_t end = std::min(factors.size(), begin + window);
        std::vector<Item> items;
        if (begin > 0) {
            items.push_back(
                {static_cast<std::uint64_t>(factors.front()->rows), static_cast<std::uint64_t>(factors[begin]->rows)});
        }
        total += fewest_from(factors, begin, end, items, 0);
    }
    return total;
}

// A factor's rows are the width of the product so far. For 2x3, 3x4, 4x5 this gives 2*3*4 + 2*4*5
// = 64.
std::uint64_t left_to_right_cost(const std::vector<const Matrix*>& factors) {
    std::uint64_t cost = 0;
    for (std::size_t t = 1; t < factors.size(); ++t) {
        cost += static_cast<std::uint64_t>(factors[0]->rows) * static_cast<std::uint64_t>(factors[t]->rows) *
                static_cast<std::uint64_t>(factors[t]->cols);
    }
    return cost;
}

// Each factor meets a product that already has the last factor's columns; the same three shapes
// give 2*3*5 + 3*4*5 = 90. The sum does not depend on the order it is taken in.
std::uint64_t right_to_left_cost(const std::vector<const Matrix*>& factors) {
    std::uint64_t cost = 0;
    for (std::size_t t = 0; t + 1 < factors.size(); ++t) {
        cost += static_cast<std::uint64_t>(factors[t]->rows) * static_cast<std::uint64_t>(factors[t]->cols) *
                static_cast<std::uint64_t>(factors.back()->cols);
    }
    return cost;
}

Matrix left_to_right_product(const std::vector<const Matrix*>& factors) {
    Matrix product;
    multiply(*factors[0], *factors[1], product);
    for (std::size_t t = 2; t < factors.size(); ++t) {
        // A fresh matrix takes each result, since product is still an operand.
        Matrix next;
        multiply(product, *factors[t], next);
        product = std::move(next);
    }
    return product;
}

std::vector<std::int32_t> met_by_product(std::vector<std::int32_t> out, const Matrix& product, Into into) {
    for (std::size_t i = 0; i < product.elements.size(); ++i) {
        // Unsigned arithmetic wraps modulo 2^32, where signed overflow would be undefined. out
        // must be at least as long as the product; elements past it keep their values.
        const auto before = static_cast<std::uint32_t>(out[i]);
        const auto value = static_cast<std::uint32_t>(product.elements[i]);
        out[i] = static_cast<std::int32_t>(into == Into::WRITE ? value
                                           : into == Into::ADD ? before + value
                                                               : before - value);
    }
    return out;
}

// Comparing element counts first keeps std::equal within b, and tells a bare shape from a filled
// matrix.
bool same_matrix(const Matrix& a, const Matrix& b) {
    return a.rows == b.rows && a.cols == b.cols && a.elements.size() == b.elements.size() &&
           std::equal(a.elements.begin(), a.elements.end(), b.elements.begin());
}
