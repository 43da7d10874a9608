#include <gtest/gtest.h>

#include <string>

#include "definitions.hpp"
#include "evaluator.hpp"
#include "matrix_table.hpp"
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

TEST_F(DefinitionsTest, ElementBufferKeepsReadingOrderWhileGrowingPastEight) {
    std::string text = "M = [";
    std::vector<std::int32_t> expected;
    for (int row = 0; row < 7; ++row) {
        text += row > 0 ? ";" : "";
        for (int col = 0; col < 9; ++col) {
            const int value = row * 100 + col;
            text += ' ';
            text += std::to_string(value);
            expected.push_back(value);
        }
    }
    ASSERT_EQ(read_all(text + "]\n\n"), DEFINITIONS_END);
    ASSERT_EQ(matrix_table.size(), 1u);
    EXPECT_EQ(matrix_table[0].rows, 7);
    EXPECT_EQ(matrix_table[0].cols, 9);
    EXPECT_EQ(values(matrix_table[0].elements), expected);
}

TEST_F(DefinitionsTest, ReadOperandFindsTheFirstEntryOfItsName) {
    ASSERT_EQ(read_all("A = [1 2]\nA = [3]\n\n"), DEFINITIONS_END);
    Stream in = stream_holding(" \tA\nA");
    const Matrix* entry = nullptr;
    ASSERT_EQ(read_operand(in.get(), entry), EvalCode::EVAL_OK);
    EXPECT_EQ(entry, &matrix_table[0]);
    // Only blanks are skipped before a name, never a line break.
    EXPECT_EQ(read_operand(in.get(), entry), EvalCode::EVAL_FAIL);
}

TEST_F(DefinitionsTest, AMalformedLineAddsNothing) {
    EXPECT_EQ(read_all("A = [1]\nB = [1 2; 3]\nC = [3]\n\n"), DEFINITION_MALFORMED);
    ASSERT_EQ(matrix_table.size(), 1u);
    EXPECT_EQ(matrix_table[0].name, 'A');
}
