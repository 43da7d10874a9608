#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "output.hpp"
#include "stream_fixture.hpp"

namespace {

std::string printed(const Matrix& m) {
    Stream out = empty_stream();
    print_matrix(out.get(), m);
    return contents_of(out.get());
}

Matrix shaped(std::int32_t rows, std::int32_t cols, std::vector<std::int32_t> elements) {
    Matrix m;
    m.rows = rows;
    m.cols = cols;
    m.elements.resize(elements.size());
    std::copy(elements.begin(), elements.end(), m.elements.data());
    return m;
}

}  // namespace

// The input cannot produce these shapes, but the output format covers them.
TEST(PrintMatrix, RowsWithoutColumnsPrintOnlyTheirSeparators) {
    EXPECT_EQ(printed(shaped(2, 0, {})), "[;]\n");
    EXPECT_EQ(printed(shaped(3, 0, {})), "[;;]\n");
    EXPECT_EQ(printed(shaped(1, 0, {})), "[]\n");
}

TEST(PrintMatrix, NoRowsPrintsEmptyBrackets) {
    EXPECT_EQ(printed(shaped(0, 0, {})), "[]\n");
    EXPECT_EQ(printed(shaped(0, 5, {})), "[]\n");
}

// The text is assembled in blocks; numbers must not be cut where one block ends.
TEST(PrintMatrix, OutputLongerThanOneBlockIsWhole) {
    const std::int32_t cols = 20000;
    std::vector<std::int32_t> elements;
    std::string expected = "[";
    for (std::int32_t j = 0; j < cols; ++j) {
        const std::int32_t value = j % 2 == 0 ? -2147483647 - 1 : j;
        elements.push_back(value);
        if (j > 0) {
            expected += ' ';
        }
        expected += std::to_string(value);
    }
    expected += "]\n";
    EXPECT_EQ(printed(shaped(1, cols, elements)), expected);
}

// Every length from 1 to 10 digits, at the powers of ten and just below them.
TEST(PrintMatrix, NumbersPrintAsTheCLibraryPrintsThem) {
    std::vector<std::int32_t> values = {0, INT32_MIN, INT32_MAX, INT32_MIN + 1, -1};
    for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
        for (const std::int64_t v : {power - 1, power, power + 1, -power + 1, -power, -power - 1}) {
            values.push_back(static_cast<std::int32_t>(v));
        }
    }
    std::string expected = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "%s%d", i > 0 ? " " : "", values[i]);
        expected += text;
    }
    expected += "]\n";
    EXPECT_EQ(printed(shaped(1, static_cast<std::int32_t>(values.size()), values)), expected);
}
