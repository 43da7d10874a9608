// Oracles for product chains, shared by the unit tests and the fuzz target:
// random chains, the fewest multiply-adds found by trying every plan, and the
// left-to-right product.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "matrix/matrix.hpp"
#include "product/product_small.hpp"

// A matrix with a shape and, when asked, random elements of every size, so
// that products wrap around.
Matrix random_matrix(std::mt19937& random, std::int32_t rows, std::int32_t cols, bool with_elements);

// A chain over a pool of entries, kept in a deque, whose elements never move.
struct RandomChain {
    std::deque<Matrix> entries;
    std::vector<const Matrix*> factors;
};

// `length` factors of sizes 1 to `largest`, a square one often repeated, so
// that runs of one entry occur.
RandomChain random_chain(std::mt19937& random, std::size_t length, std::int32_t largest, bool with_elements);

// The fewest multiply-adds of any plan whose products can all be represented
// (UINT64_MAX where none can), found by trying every choice of runs to raise
// to powers and every order of merging neighbours. Exponential: for chains of
// up to some 8 factors.
std::uint64_t fewest_multiply_adds(const std::vector<const Matrix*>& factors);

// The same, for windows of `window` factors each folded into the product of
// those before it: the most a windowed plan may take.
std::uint64_t fewest_in_windows(const std::vector<const Matrix*>& factors, std::size_t window);

// A chain of `length` factors (at least 2) whose sizes are 1, 2 and 16 but
// for wide ones (2^28) that stand only between sizes of 1, after a first
// factor of 16 rows: an order keeps every product representable (each wide
// size removed first, by a 1x1 product), but a product so far that ends at a
// wide size cannot be held on any build.
RandomChain narrow_point_chain(std::mt19937& random, std::size_t length);

// The multiply-adds of the two straight orders.
std::uint64_t left_to_right_cost(const std::vector<const Matrix*>& factors);
std::uint64_t right_to_left_cost(const std::vector<const Matrix*>& factors);

// The product, formed left to right one product at a time (at least two factors).
Matrix left_to_right_product(const std::vector<const Matrix*>& factors);

// `out` with `product`'s elements written over its first ones, added to them
// or taken from them, as a small chain meets its output.
std::vector<std::int32_t> met_by_product(std::vector<std::int32_t> out, const Matrix& product, Into into);

// Whether two matrices have one shape and the same elements.
bool same_matrix(const Matrix& a, const Matrix& b);
