#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "input/input.hpp"
#include "language/definitions.hpp"
#include "language/evaluator.hpp"
#include "language/matrix_table.hpp"
#include "number_streams.hpp"
#include "stream_fixture.hpp"

using enum EvalCode;
using enum DefinitionOutcome;
using namespace std::string_literals;

namespace {

// A 1x2 row, a 2x1 column and a 2x2 square.
const std::string DEFINITIONS = "A = [1 2]\nB = [3; 4]\nC = [5 6; 7 8]\n\n";

// What an expression gave, and what it left unread in the stream.
struct Outcome {
    EvalCode code;
    std::vector<std::int32_t> elements;
    std::string rest;

    bool operator==(const Outcome&) const = default;
};

std::string rest_of(std::FILE* in) {
    std::string rest;
    for (int c = read_char(in); c != INPUT_END; c = read_char(in)) {
        rest.push_back(static_cast<char>(c));
    }
    return rest;
}

void read_definitions(std::FILE* in) {
    DefinitionOutcome outcome = DEFINITION_ADDED;
    while (outcome == DEFINITION_ADDED) {
        outcome = read_definition_line(in);
    }
    ASSERT_EQ(outcome, DEFINITIONS_END);
}

Outcome evaluate(std::FILE* in) {
    read_definitions(in);
    Value value;
    const EvalCode code = eval_sum(in, value);
    Outcome outcome{code, {}, rest_of(in)};
    if (code == EVAL_OK) {
        outcome.elements.assign(value.matrix().elements.begin(), value.matrix().elements.end());
    }
    matrix_table_release();
    return outcome;
}

// `text` in a stream whose buffer holds `size` bytes, so that a refill falls
// between any two characters of the expression.
const std::size_t BUFFER_SIZES[] = {2, 3, 4, 7, 64};

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) {
        all += text;
    }
    return all;
}

// The expressions, each with what its evaluation leaves unread: a failure is
// found at the character that causes it, and nothing after that is read.
struct Case {
    std::string expression;
    EvalCode code;
    const char* rest;
};

const Case CASES[] = {
    {"A*B\n", EVAL_OK, ""},
    {"A*B", EVAL_OK, ""},
    {" \tA\t*  B  \n \n\t+ A*C*B\n", EVAL_OK, ""},
    {"C*C*C - C\t*C\n+C\n", EVAL_OK, ""},
    {"B*A*C*C*B*A - B*A*C*C\n-C*C*C*C*C*C*C*C*C*C*C*C*C*C*C*C*C*C*C*C*C\n", EVAL_OK, ""},
    {"A*C*C*B+A*B-A*C*C*C*C*C*C*B\n", EVAL_OK, ""},
    {"A*A+B\n", EVAL_FAIL, "+B\n"},
    {"A*C*C*C*A*B\n", EVAL_FAIL, "*B\n"},
    {"A*C*C*C*D*C*B\n", EVAL_FAIL, "*C*B\n"},
    {"A*C*C*C \t*C*C*C*B\n", EVAL_OK, ""},
    {"A*" + repeated("C*", 36) + "B-A*B\n", EVAL_OK, ""},
    {"A*B+D*B\n", EVAL_FAIL, "*B\n"},
    {"A*\nB\n", EVAL_FAIL, "B\n"},
    {"A*B+\n", EVAL_FAIL, ""},
    {"A*B\xff+A*B\n", EVAL_FAIL, "+A*B\n"},
    {"A*B *\xff", EVAL_FAIL, ""},
    {"A*B \0+A*B\n"s, EVAL_FAIL, "+A*B\n"},
    {"A*B+C\n", EVAL_FAIL, ""},
    {"A*B C\n", EVAL_FAIL, "\n"},
    {"", EVAL_FAIL, ""},
};

}  // namespace

// Every expression, read through buffers of a few bytes (and on glibc through
// reads of 1 to 3 bytes), gives the outcome and leaves unread what the whole
// text in one buffer gives and leaves.
TEST(Evaluator, OutcomeAndWhatIsLeftUnreadDoNotDependOnWhereTheBufferEnds) {
    for (const Case& c : CASES) {
        const std::string& expression = c.expression;
        const std::string text = DEFINITIONS + expression;
        BufferedStream whole(text, text.size() + 1);
        const Outcome expected = evaluate(whole.stream.get());
        EXPECT_EQ(expected.code, c.code) << expression;
        EXPECT_EQ(expected.rest, c.rest) << expression;
        for (const std::size_t size : BUFFER_SIZES) {
            BufferedStream cut(text, size);
            EXPECT_EQ(evaluate(cut.stream.get()), expected) << expression << ", buffer of " << size;
        }
#if defined(__GLIBC__)
        for (const std::size_t longest : {1u, 2u, 3u}) {
            ShortReads source{};
            Stream in = short_reads_of(text, longest, source);
            EXPECT_EQ(evaluate(in.get()), expected) << expression << ", reads of up to " << longest;
        }
#endif
    }
}

// A chain hands back the stream right after the operator that ends it.
TEST(Evaluator, ChainLeavesTheStreamAfterItsOperator) {
    const std::string text = DEFINITIONS + "A*C*B*A \t+ C*C\n";
    for (const std::size_t size : BUFFER_SIZES) {
        BufferedStream in(text, size);
        read_definitions(in.stream.get());
        Chain chain;
        EXPECT_EQ(eval_product(in.stream.get(), chain), EVAL_PLUS) << "buffer of " << size;
        const ChainFactors factors = chain.factors();
        EXPECT_EQ(std::vector<const Matrix*>(factors.begin(), factors.end()),
                  (std::vector<const Matrix*>{matrix_table_find('A'), matrix_table_find('C'), matrix_table_find('B'),
                                              matrix_table_find('A')}));
        const ChainSurvey survey = survey_chain(factors);
        EXPECT_EQ(chain.survey.counts, survey.counts);
        EXPECT_EQ(chain.survey.largest, survey.largest);
        EXPECT_EQ(rest_of(in.stream.get()), " C*C\n") << "buffer of " << size;
        matrix_table_release();
    }
}
