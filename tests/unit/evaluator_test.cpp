#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "chain_oracles.hpp"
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

namespace {

// A 2x2 square, a 2x2 square, a 10x10 square and a row and a column of 10.
std::string fold_definitions() {
    std::string text = "A = [2 -1; 3 5]\nB = [1 2; 3 4]\nT = [";
    for (int i = 0; i < 100; ++i) {
        text += std::to_string((i * 37) % 11 - 5) + (i == 99 ? "]\n" : i % 10 == 9 ? "; " : " ");
    }
    return text + "U = [1 2 3 4 5 6 7 8 9 10]\nV = [1; -1; 2; -2; 3; -3; 4; -4; 5; -5]\n\n";
}

// A run of one letter in a chain.
struct Run {
    char letter;
    int count;
};

std::string chain_text(const std::vector<Run>& runs) {
    std::string text;
    for (const Run& run : runs) {
        for (int i = 0; i < run.count; ++i) {
            text += text.empty() ? "" : "*";
            text += run.letter;
        }
    }
    return text;
}

// The chain multiplied out left to right, from the table's entries.
Matrix chain_product(const std::vector<Run>& runs) {
    std::vector<const Matrix*> factors;
    for (const Run& run : runs) {
        factors.insert(factors.end(), static_cast<std::size_t>(run.count), matrix_table_find(run.letter));
    }
    return left_to_right_product(factors);
}

// A chain's runs, and whether reading it folds any.
struct FoldCase {
    std::vector<Run> runs;
    bool folds;
};

// Nine runs of one letter one factor too short to fold, between single factors.
std::vector<Run> runs_just_too_short() {
    std::vector<Run> runs = {{'A', 8191}};
    for (int k = 0; k < 8; ++k) {
        runs.push_back({'B', 1});
        runs.push_back({'A', 8191});
    }
    return runs;
}

const std::vector<FoldCase> FOLD_CASES = {
    {{{'A', 70000}}, true},                                                // one run, folded and joined across folds
    {runs_just_too_short(), false},                                        // runs just too short
    {{{'A', 5000}, {'B', 1}, {'A', 70000}, {'B', 3}, {'A', 8192}}, true},  // runs of two letters
    {{{'U', 1}, {'T', 70000}, {'V', 1}}, true},                            // a 10x10 run between a row and a column
};

}  // namespace

// A chain of 2^16 factors or more has its long runs folded into powers as it
// is read: its value stays the chain multiplied out, and its slots hold the
// runs rather than the factors.
TEST(Evaluator, LongRunsFoldedAsReadKeepTheChainsValue) {
    for (const FoldCase& c : FOLD_CASES) {
        const std::string expression = chain_text(c.runs);
        const std::string text = fold_definitions() + expression + "\n";
        BufferedStream in(text, text.size() + 1);
        read_definitions(in.stream.get());
        const Matrix expected = chain_product(c.runs);
        Value value;
        ASSERT_EQ(eval_sum(in.stream.get(), value), EVAL_OK) << c.runs.size() << " runs";
        EXPECT_TRUE(same_matrix(value.matrix(), expected)) << c.runs.size() << " runs";
        BufferedStream again(expression + "\n", expression.size() + 2);
        Chain chain;
        ASSERT_EQ(eval_product(again.stream.get(), chain), EVAL_END);
        EXPECT_EQ(chain.folds != nullptr && !chain.folds->powers.empty(), c.folds) << c.runs.size() << " runs";
        EXPECT_EQ(chain.length < CHAIN_FOLDED_FROM, c.folds) << c.runs.size() << " runs";
        const ChainSurvey survey = survey_chain(chain.factors());
        EXPECT_EQ(chain.survey.counts, survey.counts);
        EXPECT_EQ(chain.survey.largest, survey.largest);
        matrix_table_release();
    }
}

// A folded chain as a sum's first term (its power moves into the sum, the
// chain's storage serving the next term), as a later term, and as the whole
// value.
TEST(Evaluator, FoldedChainsAsTermsOfASum) {
    const std::string run = chain_text({{'A', 70000}});
    const std::string text = fold_definitions() + run + " + B*B - " + run + "*B + " + run + "\n";
    BufferedStream in(text, text.size() + 1);
    read_definitions(in.stream.get());
    const Matrix power = chain_product({{'A', 70000}});
    const Matrix square = chain_product({{'B', 2}});
    const Matrix times_b = chain_product({{'A', 70000}, {'B', 1}});
    Matrix expected;
    added(power, square, expected);
    subtracted(expected, times_b, expected);
    added(expected, power, expected);
    Value value;
    ASSERT_EQ(eval_sum(in.stream.get(), value), EVAL_OK);
    EXPECT_TRUE(same_matrix(value.matrix(), expected));
    // Each chain's folds hold its own powers alone, however many came before.
    const std::string terms = run + " + " + run + "*B + " + run + "\n";
    BufferedStream again(terms, terms.size() + 1);
    Chain chain;
    for (const EvalCode next : {EVAL_PLUS, EVAL_PLUS, EVAL_END}) {
        ASSERT_EQ(eval_product(again.stream.get(), chain), next);
        ASSERT_NE(chain.folds, nullptr);
        EXPECT_EQ(chain.folds->powers.size(), 1u);
    }
    matrix_table_release();
}
