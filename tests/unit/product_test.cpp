#include "product/product.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "forms.hpp"
#include "kernels/product_config.hpp"
#include "wrapping_values.hpp"

namespace {

struct Shape {
    std::size_t rows, inner, width;
};

// The textbook triple loop, k innermost, in wrapping unsigned arithmetic.
std::vector<std::int32_t> reference_product(const std::vector<std::int32_t>& left,
                                            const std::vector<std::int32_t>& right, std::vector<std::int32_t> out,
                                            const Shape& s) {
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

// Shapes of no elements, of 1, and odd sizes around the usual vector widths,
// whatever sizes a family is built with.
const Shape GENERAL_SHAPES[] = {{0, 3, 4},    {3, 0, 4},     {4, 3, 0},    {1, 1, 1},   {1, 1, 300},
                                {300, 1, 1},  {1, 300, 1},   {2, 3, 4},    {3, 5, 7},   {8, 8, 8},
                                {5, 1, 40},   {7, 9, 31},    {4, 130, 32}, {9, 2, 33},  {2, 257, 65},
                                {16, 16, 16}, {3, 128, 256}, {1, 40, 513}, {70, 3, 31}, {33, 129, 257}};

// Each method a vector family chooses by shape, and each edge within it, from
// the sizes the family is built with.
std::vector<Shape> method_shapes(const ProductConfig& c) {
    const std::size_t lanes = c.lanes;
    const std::size_t strip = c.direct_vectors * lanes;
    std::vector<Shape> shapes;
    // One column: short of a vector, then dot products with every sum in
    // use and whole vectors and a scalar tail left over.
    for (const std::size_t inner : {lanes - 1, lanes, lanes + 1, 2 * c.dot_sums * lanes - 1, 2 * c.dot_sums * lanes,
                                    3 * c.dot_sums * lanes + lanes + 3}) {
        shapes.push_back({1, inner, 1});
        shapes.push_back({3, inner, 1});
    }
    // Inner size 1: scalar rows below the width and the element count, then
    // vector rows, whole, in part, or both.
    shapes.push_back({7, 1, c.rank_one_width - 1});
    shapes.push_back({1, 1, c.rank_one_elements - 1});
    shapes.push_back({1, 1, c.rank_one_elements});
    for (const std::size_t width : {lanes - 1, lanes, lanes + 1, 2 * lanes + 3}) {
        shapes.push_back({c.rank_one_elements / c.rank_one_width + 2, 1, std::max(width, c.rank_one_width)});
    }
    // One row: a last vector read in part in every row (inner below the rows
    // that would pass the array's end), in the last rows only, or not at all;
    // a strip and one column past it.
    for (const std::size_t width : {std::size_t{3}, lanes - 1, lanes + 1, strip, strip + 1, 2 * strip + 1}) {
        for (const std::size_t inner : {std::size_t{2}, std::size_t{5}, lanes + 1}) {
            shapes.push_back({1, inner, width});
        }
    }
    // Direct tiles of every width in vectors, whole and in part, by rows that
    // fill the tiles exactly, leave one row over, or all but one of a tile.
    for (std::size_t v = 1; v <= c.direct_vectors; ++v) {
        const std::size_t tile = c.direct_rows[v - 1];
        for (const std::size_t width : {(v - 1) * lanes + 1, v * lanes - 1, v * lanes, strip + v * lanes - 1}) {
            for (const std::size_t rows : {2 * tile, 2 * tile + 1, 2 * tile - 1}) {
                shapes.push_back({rows, 3 + v, width});
            }
        }
    }
    shapes.push_back({3, 33, 2 * strip + 3});
    // The widest product of a narrower family and the narrowest past it.
    if (c.narrower_width > 0) {
        shapes.push_back({7, 9, c.narrower_width});
        shapes.push_back({7, 9, c.narrower_width + 1});
        shapes.push_back({7, 1, c.narrower_rank_one_width});
        shapes.push_back({7, 1, c.narrower_rank_one_width + 1});
    }
    // Packed, across every block boundary: a block of rows, the rows of a
    // tile and one more, at least the rows from which packing pays; one row
    // past a block's depth; a block's width and a partial panel (after a
    // block whose last panel may be partial as well).
    const std::size_t tile_cols = c.packed_vectors * lanes;
    shapes.push_back({std::max(c.packing_rows, c.block_rows + c.packed_rows + 1),
                      std::max(c.packing_side, c.block_depth + 1), c.block_width + tile_cols / 4});
    return shapes;
}

using Multiply = void (*)(const std::int32_t*, const std::int32_t*, std::int32_t*, std::size_t, std::size_t,
                          std::size_t);

const char* into_name(Into into) {
    return into == Into::ADD ? " added " : into == Into::WRITE ? " written " : " subtracted ";
}

// out and the arrays past its end, which no kernel may write.
void expect_product(Multiply multiply, const std::string& name, const Shape& s, Into into, std::mt19937& random) {
    constexpr std::size_t GUARD = 8;
    // One element of offset leaves the arrays misaligned for every vector
    // width; the factors end where their arrays do, so that a read past the
    // end is one past the allocation.
    std::vector<std::int32_t> left = wrapping_values(s.rows * s.inner + 1, random);
    std::vector<std::int32_t> right = wrapping_values(s.inner * s.width + 1, random);
    std::vector<std::int32_t> out = wrapping_values(s.rows * s.width + 1 + GUARD, random);
    const std::vector<std::int32_t> left_view(left.begin() + 1, left.end());
    const std::vector<std::int32_t> right_view(right.begin() + 1, right.end());
    std::vector<std::int32_t> expected = out;
    const std::vector<std::int32_t> start = into == Into::ADD
                                                ? std::vector<std::int32_t>(out.begin() + 1, out.end() - GUARD)
                                                : std::vector<std::int32_t>(s.rows * s.width);
    const std::vector<std::int32_t> product = reference_product(left_view, right_view, start, s);
    for (std::size_t i = 0; i < product.size(); ++i) {
        expected[i + 1] = into == Into::SUBTRACT ? static_cast<std::int32_t>(static_cast<std::uint32_t>(out[i + 1]) -
                                                                             static_cast<std::uint32_t>(product[i]))
                                                 : product[i];
    }
    multiply(left.data() + 1, right.data() + 1, out.data() + 1, s.rows, s.inner, s.width);
    EXPECT_EQ(out, expected) << name << into_name(into) << s.rows << "x" << s.inner << " times " << s.inner << "x"
                             << s.width;
}

}  // namespace

// The instruction sets that have a product family, reported as the forms of
// "product" like every other module's, so that the runs on emulated
// processors prove each family there.
constexpr std::initializer_list<InstructionSet> PRODUCT_FORMS = {InstructionSet::AVX512, InstructionSet::AVX2,
                                                                 InstructionSet::SSE2, InstructionSet::PLAIN};

TEST(ProductKernels, EveryFamilyMatchesTheTripleLoop) {
    std::mt19937 random(12345);
    for (const InstructionSet set : forms_run_here("product", PRODUCT_FORMS)) {
        std::size_t families = 0;
        for (const ProductFamily& family : product_families()) {
            if (family.set != set) {
                continue;
            }
            ++families;
            std::vector<Shape> shapes(std::begin(GENERAL_SHAPES), std::end(GENERAL_SHAPES));
            if (family.config) {
                const std::vector<Shape> more = method_shapes(*family.config);
                shapes.insert(shapes.end(), more.begin(), more.end());
            }
            for (const Shape& s : shapes) {
                expect_product(family.accumulate, family.name, s, Into::ADD, random);
                expect_product(family.write, family.name, s, Into::WRITE, random);
            }
        }
        EXPECT_GT(families, 0u) << "no product family of " << instruction_set_name(set) << " ran";
    }
}

// Every family built in is one of PRODUCT_FORMS, so that the test above runs it.
TEST(ProductKernels, EveryFamilyIsOfAReportedForm) {
    for (const ProductFamily& family : product_families()) {
        EXPECT_NE(std::find(PRODUCT_FORMS.begin(), PRODUCT_FORMS.end(), family.set), PRODUCT_FORMS.end())
            << family.name;
    }
    EXPECT_TRUE(widest_first_down_to_plain(PRODUCT_FORMS));
}

// The chosen family's entry points, with the products small enough to be
// done inline and those just past them.
TEST(ProductKernels, ChosenFamilyMatchesTheTripleLoop) {
    std::mt19937 random(777);
    const Shape shapes[] = {{1, 2, 1},
                            {2, 2, 2},
                            {2, 4, 2},
                            {4, 4, 4},
                            {5, 1, 1},
                            {1, 5, 3},
                            {1, TINY_PRODUCT, 1},
                            {TINY_PRODUCT, 1, 1},
                            {1, 1, TINY_PRODUCT},
                            {2, 2, 5},
                            {1, TINY_PRODUCT + 1, 1},
                            {3, 0, 4},
                            {0, 2, 2},
                            {8, 8, 8},
                            {1, 1000, 1}};
    const auto with = [](const std::int32_t* l, const std::int32_t* r, std::int32_t* o, std::size_t rows,
                         std::size_t inner, std::size_t width) { multiply_accumulate(l, r, o, rows, inner, width); };
    const auto into = [](const std::int32_t* l, const std::int32_t* r, std::int32_t* o, std::size_t rows,
                         std::size_t inner, std::size_t width) { multiply_write(l, r, o, rows, inner, width); };
    for (const Shape& s : shapes) {
        expect_product(with, chosen_product_family.name, s, Into::ADD, random);
        expect_product(into, chosen_product_family.name, s, Into::WRITE, random);
    }
}

// Every shape with a kernel of its own, each way into the output, from
// fresh arrays each time: a kernel of the wrong shape in the table reads or
// writes elements that the guard or the result shows.
TEST(ProductKernels, SmallKernelsMatchTheTripleLoop) {
    std::mt19937 random(4);
    const auto written = [](const std::int32_t* l, const std::int32_t* r, std::int32_t* o, std::size_t rows,
                            std::size_t inner,
                            std::size_t width) { multiply_small(Into::WRITE, l, r, o, rows, inner, width); };
    const auto added = [](const std::int32_t* l, const std::int32_t* r, std::int32_t* o, std::size_t rows,
                          std::size_t inner,
                          std::size_t width) { multiply_small(Into::ADD, l, r, o, rows, inner, width); };
    const auto subtracted = [](const std::int32_t* l, const std::int32_t* r, std::int32_t* o, std::size_t rows,
                               std::size_t inner,
                               std::size_t width) { multiply_small(Into::SUBTRACT, l, r, o, rows, inner, width); };
    for (std::size_t rows = 1; rows <= SMALL_SIDE; ++rows) {
        for (std::size_t inner = 1; inner <= SMALL_SIDE; ++inner) {
            for (std::size_t width = 1; width <= SMALL_SIDE; ++width) {
                const Shape s{rows, inner, width};
                EXPECT_TRUE(is_small_product(rows, inner, width));
                expect_product(written, "small", s, Into::WRITE, random);
                expect_product(added, "small", s, Into::ADD, random);
                expect_product(subtracted, "small", s, Into::SUBTRACT, random);
            }
        }
    }
    for (const Shape& s : {Shape{0, 1, 1}, Shape{1, 0, 1}, Shape{1, 1, 0}, Shape{SMALL_SIDE + 1, 1, 1},
                           Shape{1, SMALL_SIDE + 1, 1}, Shape{1, 1, SMALL_SIDE + 1}}) {
        EXPECT_FALSE(is_small_product(s.rows, s.inner, s.width)) << s.rows << " " << s.inner << " " << s.width;
    }
}

TEST(ProductKernels, ChosenFamilyIsTheWidestSupported) {
    EXPECT_TRUE(instruction_set_supported(chosen_product_family.set));
    for (const ProductFamily& family : product_families()) {
        if (family.set != InstructionSet::PLAIN && instruction_set_supported(family.set)) {
            EXPECT_LE(static_cast<int>(family.set), static_cast<int>(chosen_product_family.set)) << family.name;
        }
    }
    std::printf("chosen product family: %s\n", chosen_product_family.name);
}
