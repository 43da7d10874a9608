// The multiply-adds that products and straight orders take: saturating cost
// arithmetic, where a product too large to represent costs
// CHAIN_UNREPRESENTABLE, and the two straight orders' costs of a surveyed chain.
#pragma once

#include <cstddef>
#include <cstdint>

#include "chain/survey.hpp"
#include "matrix/matrix.hpp"

// The cost of a plan with a product whose size cannot be represented.
constexpr std::uint64_t CHAIN_UNREPRESENTABLE = UINT64_MAX;

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > CHAIN_UNREPRESENTABLE - b ? CHAIN_UNREPRESENTABLE : a + b;
}

inline std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) {
    return a != 0 && b > CHAIN_UNREPRESENTABLE / a ? CHAIN_UNREPRESENTABLE : a * b;
}

// Counts are at most 2^31, so the product of two cannot wrap.
inline bool representable(std::uint64_t rows, std::uint64_t cols) {
    return rows * cols <= max_element_count();
}

// rows x inner times inner x cols; once the result is representable the
// three counts multiply to less than 2^62.
inline std::uint64_t product_cost(std::uint64_t rows, std::uint64_t inner, std::uint64_t cols) {
    return representable(rows, cols) ? rows * cols * inner : CHAIN_UNREPRESENTABLE;
}

// Products that raising to the k-th power by repeated squaring takes: one
// squaring per bit below the highest, one multiplication per further set bit.
inline std::uint64_t power_products(std::uint32_t k) {
    const auto squarings = static_cast<std::uint64_t>(31 - __builtin_clz(k));
    return squarings + static_cast<std::uint64_t>(__builtin_popcount(k)) - 1;
}

inline std::uint64_t power_cost(std::uint64_t side, std::uint32_t k) {
    return saturating_multiply(power_products(k), side * side * side);
}

inline std::uint64_t rows_of(const Matrix* m) {
    return static_cast<std::uint64_t>(m->rows);
}

inline std::uint64_t cols_of(const Matrix* m) {
    return static_cast<std::uint64_t>(m->cols);
}

// What the planner starts from: the survey's facts, and the multiply-adds of
// the two straight orders.
struct StraightCosts {
    bool uniform;                 // every factor square and of one size
    std::uint64_t left_to_right;  // multiply-adds, or CHAIN_UNREPRESENTABLE
    std::uint64_t right_to_left;  // the same
};

// Whether the n factors surveyed are all square, and so of one size.
inline bool all_square(ChainFactors factors, const ChainSurvey& survey) {
    const Matrix& first = *factors.front();
    if (first.rows != first.cols || static_cast<std::uint32_t>(first.rows) != survey.largest) {
        return false;
    }
    const std::uint64_t side = survey.largest;
    return side * side <= max_element_count() && factors.size() * side * side == survey.counts;
}

// Sizes below this give element counts of 20 bits, and every matrix of them
// is representable: both straight orders of a chain follow from its survey,
// without a pass over its factors, size checks or saturation.
constexpr std::uint32_t TEN_BIT_SIZES = 1u << 10;

// A straight order of a chain whose sizes are below TEN_BIT_SIZES, from the sum
// of its element counts: every product has the outer size of the end it
// starts from (the first factor's rows left to right, the last one's columns
// right to left), and removes the inner size of one other factor, so the
// order takes that outer size times the counts of every factor but the end
// one, whose other size is `end_inner`. In 32 bits where the counts are.
template <typename Counts>
Counts straight_order_cost(Counts counts, std::uint32_t outer, std::uint32_t end_inner) {
    return outer * (counts - outer * end_inner);
}

inline StraightCosts straight_orders_of_small(ChainFactors factors, const ChainSurvey& survey) {
    const Matrix& first = *factors.front();
    const Matrix& last = *factors.back();
    return {all_square(factors, survey),
            straight_order_cost(survey.counts, static_cast<std::uint32_t>(first.rows),
                                static_cast<std::uint32_t>(first.cols)),
            straight_order_cost(survey.counts, static_cast<std::uint32_t>(last.cols),
                                static_cast<std::uint32_t>(last.rows))};
}

inline StraightCosts straight_orders_of_large(ChainFactors factors, const ChainSurvey& survey) {
    const std::size_t n = factors.size();
    const std::uint64_t first_rows = rows_of(factors.front());
    const std::uint64_t last_cols = cols_of(factors.back());
    StraightCosts s{all_square(factors, survey), 0, 0};
    for (std::size_t t = 0; t < n; ++t) {
        const Matrix* f = factors[t];
        if (t > 0) {
            s.left_to_right = saturating_add(s.left_to_right, product_cost(first_rows, rows_of(f), cols_of(f)));
        }
        if (t + 1 < n) {
            s.right_to_left = saturating_add(s.right_to_left, product_cost(rows_of(f), cols_of(f), last_cols));
        }
    }
    return s;
}

inline StraightCosts straight_orders(ChainFactors factors, const ChainSurvey& survey) {
    return survey.largest < TEN_BIT_SIZES ? straight_orders_of_small(factors, survey)
                                          : straight_orders_of_large(factors, survey);
}

// The multiply-adds of right to left: each factor onto the product of those
// after it.
inline std::uint64_t right_to_left_multiply_adds(ChainFactors factors) {
    const std::uint64_t last_cols = cols_of(factors.back());
    std::uint64_t cost = 0;
    for (std::size_t t = factors.size() - 1; t-- > 0;) {
        cost = saturating_add(cost, product_cost(rows_of(factors[t]), cols_of(factors[t]), last_cols));
    }
    return cost;
}
