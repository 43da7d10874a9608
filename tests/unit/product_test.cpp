#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "product.hpp"

namespace {

struct Shape {
    std::size_t rows, inner, width;
};

// The textbook triple loop, k innermost, in wrapping unsigned arithmetic.
std::vector<std::int32_t> reference_product(const std::vector<std::int32_t>& left, const std::vector<std::int32_t>& right,
                                            std::vector<std::int32_t> out, const Shape& s) {
    for (std::size_t i = 0; i < s.rows; ++i) {
        for (std::size_t j = 0; j < s.width; ++j) {
            std::uint32_t sum = static_cast<std::uint32_t>(out[i * s.width + j]);
            for (std::size_t k = 0; k < s.inner; ++k) {
                sum += static_cast<std::uint32_t>(left[i * s.inner + k]) *
                       static_cast<std::uint32_t>(right[k * s.width + j]);
            }
            out[i * s.width + j] = static_cast<std::int32_t>(sum);
        }
    }
    return out;
}

// Mostly values at or near the 32-bit bounds, where a wrong carry shows.
std::vector<std::int32_t> awkward_values(std::size_t count, std::mt19937& random) {
    static const std::int32_t edges[] = {INT32_MIN, INT32_MIN + 1, -65536, -1, 0, 1, 65535, 65536, INT32_MAX - 1,
                                         INT32_MAX};
    std::vector<std::int32_t> values(count);
    for (std::int32_t& value : values) {
        value = random() % 3 == 0 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(random()))
                                  : edges[static_cast<std::size_t>(random() % (sizeof edges / sizeof edges[0]))];
    }
    return values;
}

// Rows, columns and depths of 1, below, at and past the vector widths (4, 8)
// and the direct strips (8, 24), and odd sizes around 128 and 256.
const Shape GENERAL_SHAPES[] = {{1, 1, 1},    {1, 1, 300},  {300, 1, 1},   {1, 300, 1},  {2, 3, 4},   {3, 5, 7},
                                {8, 8, 8},    {5, 1, 40},   {7, 9, 31},    {4, 130, 32}, {9, 2, 33},  {33, 129, 257},
                                {2, 257, 65}, {16, 16, 16}, {3, 128, 256}, {1, 40, 513}, {70, 3, 31}};

// Each method the vector kernels choose by shape, and each edge within it.
// Vectors are 4 (SSE2) or 8 (AVX2) elements; direct strips 8 or 24 columns,
// in tiles of 2 or 1 rows (SSE2) and 6, 3 or 2 rows (AVX2) by 1, 2 or 3
// vectors; packed tiles 1 x 8 or 2 x 24, packed in blocks of 256 deep, 1024
// wide and 128 rows, from 16 rows by 2^16 elements of the right factor (SSE2)
// or 256 rows by 2^18 (AVX2) on, both sides of it at least 256.
const Shape METHOD_SHAPES[] = {
    // One column: short of a vector, then dot products with and without a scalar tail.
    {5, 3, 1}, {3, 8, 1}, {2, 1000, 1}, {1, 17, 1},
    // Inner size 1: scalar rows, then vector rows, whole, in part, or both.
    {7, 1, 3}, {1, 1, 11}, {1, 1, 12}, {1, 1, 23}, {9, 1, 7}, {1, 1, 25}, {5, 1, 9}, {3, 1, 16}, {2, 1, 43},
    // One row: a last vector read in part in every row (inner below the rows
    // that would pass the array's end), in the last rows only, or not at all;
    // a strip and one column past it.
    {1, 2, 3}, {1, 9, 2}, {1, 5, 24}, {1, 5, 25}, {1, 3, 49},
    // Direct tiles of every height: rows left over after the tallest tiles
    // (13 = 2 x 6 + 1, 11 = 6 + 5, 7 = 3 + 3 + 1), by widths of each vector
    // count, whole and in part, and several strips with a partial last one.
    {13, 4, 5}, {11, 6, 8}, {7, 5, 13}, {13, 3, 16}, {11, 7, 20}, {7, 2, 24}, {13, 9, 31}, {5, 11, 47}, {11, 4, 48},
    {3, 33, 70},
    // Packed for SSE2, rows left over after a block; a partial last panel.
    {17, 257, 259}, {129, 300, 256},
    // Packed for AVX2 too, across every block boundary: 257 rows, 257 deep,
    // 1030 wide (1024 + a partial panel, after a first block whose last panel
    // is partial as well).
    {257, 257, 1030}};

// How a product meets `out`: added into it (multiply_with), or written over
// whatever it held (multiply_into).
enum class Into { ADDED, WRITTEN };

// out and the arrays past its end, which no kernel may write.
void expect_product(ProductKernel kernel, const Shape& s, Into into, std::mt19937& random) {
    constexpr std::size_t GUARD = 8;
    // One element of offset leaves the arrays misaligned for every vector
    // width; the factors end where their arrays do, so that a read past the
    // end is one past the allocation.
    std::vector<std::int32_t> left = awkward_values(s.rows * s.inner + 1, random);
    std::vector<std::int32_t> right = awkward_values(s.inner * s.width + 1, random);
    std::vector<std::int32_t> out = awkward_values(s.rows * s.width + 1 + GUARD, random);
    const std::vector<std::int32_t> left_view(left.begin() + 1, left.end());
    const std::vector<std::int32_t> right_view(right.begin() + 1, right.end());
    std::vector<std::int32_t> expected = out;
    const std::vector<std::int32_t> start = into == Into::ADDED
                                                ? std::vector<std::int32_t>(out.begin() + 1, out.end() - GUARD)
                                                : std::vector<std::int32_t>(s.rows * s.width);
    const std::vector<std::int32_t> product = reference_product(left_view, right_view, start, s);
    std::copy(product.begin(), product.end(), expected.begin() + 1);
    (into == Into::ADDED ? multiply_with : multiply_into)(kernel, left.data() + 1, right.data() + 1, out.data() + 1,
                                                          s.rows, s.inner, s.width);
    EXPECT_EQ(out, expected) << product_kernel_name(kernel) << (into == Into::ADDED ? " added " : " written ")
                             << s.rows << "x" << s.inner << " times " << s.inner << "x" << s.width;
}

}  // namespace

TEST(ProductKernels, EveryKernelMatchesTheTripleLoop) {
    std::mt19937 random(12345);
    for (const ProductKernel kernel : {ProductKernel::PLAIN, ProductKernel::SSE2, ProductKernel::AVX2}) {
        if (!product_kernel_supported(kernel)) {
            std::printf("kernel %s is not supported here\n", product_kernel_name(kernel));
            continue;
        }
        for (const Into into : {Into::ADDED, Into::WRITTEN}) {
            for (const Shape& s : GENERAL_SHAPES) {
                expect_product(kernel, s, into, random);
            }
            for (const Shape& s : METHOD_SHAPES) {
                expect_product(kernel, s, into, random);
            }
        }
    }
}

TEST(ProductKernels, BestKernelIsSupported) {
    EXPECT_TRUE(product_kernel_supported(best_product_kernel()));
}
