#include <gtest/gtest.h>

#include <string>

#include "language/definitions.hpp"
#include "language/matrix_table.hpp"
#include "stream_fixture.hpp"

using enum DefinitionOutcome;

namespace {

std::vector<std::int32_t> values(const Elements& elements) {
    return {elements.begin(), elements.end()};
}

class DefinitionsTest : public ::testing::Test {
protected:
    void TearDown() override { matrix_table_release(); }

    // Reads definition lines until one is not added; returns that outcome.
    static DefinitionOutcome read_all(const std::string& text) {
        Stream in = stream_holding(text);
        DefinitionOutcome outcome = DEFINITION_ADDED;
        while (outcome == DEFINITION_ADDED) {
            outcome = read_definition_line(in.get());
        }
        return outcome;
    }
};

}  // namespace

// 40 definitions: the 26 letters, then 14 of them again. The table grows past
// 8 entries without losing order, and a redefinition leaves no entry behind.
TEST_F(DefinitionsTest, TableKeepsTheFirstDefinitionOfEachLetterInOrder) {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += static_cast<char>('A' + i % 26);
        text += " = [";
        text += std::to_string(i);
        text += " ";
        text += std::to_string(-i);
        text += "]\n";
    }
    ASSERT_EQ(read_all(text + "\n"), DEFINITIONS_END);
    ASSERT_EQ(matrix_table.size(), 26u);
    for (int i = 0; i < 26; ++i) {
        const Matrix& entry = matrix_table[static_cast<std::size_t>(i)];
        EXPECT_EQ(entry.name, static_cast<char>('A' + i));
        EXPECT_EQ(entry.rows, 1);
        EXPECT_EQ(entry.cols, 2);
        EXPECT_EQ(values(entry.elements), (std::vector<std::int32_t>{i, -i}));
        EXPECT_EQ(matrix_table_find('A' + i), &entry);
    }
}
