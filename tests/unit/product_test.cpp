#include <gtest/gtest.h>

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

}  // namespace

// Rows, columns and depths of 1, below, at and past the vector widths (4, 8,
// 32), the panel depth (128) and the block width (256).
TEST(ProductKernels, EveryKernelMatchesTheTripleLoop) {
    const Shape shapes[] = {{1, 1, 1},    {1, 1, 300},  {300, 1, 1},  {1, 300, 1},  {2, 3, 4},   {3, 5, 7},
                            {8, 8, 8},    {5, 1, 40},   {7, 9, 31},   {4, 130, 32}, {9, 2, 33},  {33, 129, 257},
                            {2, 257, 65}, {16, 16, 16}, {3, 128, 256}, {1, 40, 513}, {70, 3, 31}};
    std::mt19937 random(12345);
    for (const ProductKernel kernel : {ProductKernel::PLAIN, ProductKernel::SSE2, ProductKernel::AVX2}) {
        if (!kernel_supported(kernel)) {
            std::printf("kernel %s is not supported here\n", kernel_name(kernel));
            continue;
        }
        for (const Shape& s : shapes) {
            // One element of offset leaves the arrays misaligned for every vector width.
            std::vector<std::int32_t> left = awkward_values(s.rows * s.inner + 1, random);
            std::vector<std::int32_t> right = awkward_values(s.inner * s.width + 1, random);
            std::vector<std::int32_t> out = awkward_values(s.rows * s.width + 1, random);
            const std::vector<std::int32_t> left_view(left.begin() + 1, left.end());
            const std::vector<std::int32_t> right_view(right.begin() + 1, right.end());
            const std::vector<std::int32_t> expected =
                reference_product(left_view, right_view, std::vector<std::int32_t>(out.begin() + 1, out.end()), s);
            multiply_with(kernel, left.data() + 1, right.data() + 1, out.data() + 1, s.rows, s.inner, s.width);
            EXPECT_EQ(std::vector<std::int32_t>(out.begin() + 1, out.end()), expected)
                << kernel_name(kernel) << " " << s.rows << "x" << s.inner << " times " << s.inner << "x" << s.width;
        }
    }
}

TEST(ProductKernels, BestKernelIsSupported) {
    EXPECT_TRUE(kernel_supported(best_kernel()));
}
