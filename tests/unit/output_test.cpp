#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "forms.hpp"
#include "output/output.hpp"
#include "platform/stream_mode.hpp"
#include "stream_fixture.hpp"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

std::string printed(const Matrix& m) {
    Stream out = empty_stream();
    print_matrix(out.get(), m);
    return contents_of(out.get());
}

std::string printed_in_form(InstructionSet kernel, const Matrix& m) {
    Stream out = empty_stream();
    print_matrix_in_form(kernel, out.get(), m);
    return contents_of(out.get());
}

Matrix shaped(std::int32_t rows, std::int32_t cols, const std::vector<std::int32_t>& elements) {
    Matrix m;
    m.rows = rows;
    m.cols = cols;
    m.elements.resize(elements.size());
    std::copy(elements.begin(), elements.end(), m.elements.data());
    return m;
}

// The bracket notation built with the C library's "%d".
std::string reference_text(const Matrix& m) {
    std::string text = "[";
    for (std::int32_t i = 0; i < m.rows; ++i) {
        if (i > 0) {
            text += ';';
        }
        for (std::int32_t j = 0; j < m.cols; ++j) {
            char number[16];
            std::snprintf(number, sizeof number, "%s%d", i + j > 0 ? " " : "",
                          m.elements[static_cast<std::size_t>(i) * static_cast<std::size_t>(m.cols) +
                                     static_cast<std::size_t>(j)]);
            text += number;
        }
    }
    return text + "]\n";
}

// The forms of the writer this processor runs.
std::vector<InstructionSet> supported_writers() {
    return forms_run_here("writer", WRITER_FORMS);
}

// Every writer this processor runs must print `m` as the C library does.
void expect_every_kernel_prints(const Matrix& m) {
    const std::string expected = reference_text(m);
    for (const InstructionSet kernel : supported_writers()) {
        const std::string got = printed_in_form(kernel, m);
        ASSERT_EQ(got.size(), expected.size()) << instruction_set_name(kernel) << ", " << m.rows << "x" << m.cols;
        const auto at =
            static_cast<std::size_t>(std::mismatch(got.begin(), got.end(), expected.begin()).first - got.begin());
        ASSERT_EQ(at, got.size()) << instruction_set_name(kernel) << ", " << m.rows << "x" << m.cols << ": \""
                                  << got.substr(at < 20 ? 0 : at - 20, 40) << "\" where \""
                                  << expected.substr(at < 20 ? 0 : at - 20, 40) << "\" was expected";
    }
}

// 0, the bounds, every power of ten and its neighbours, then `random_count`
// values of every length from 1 to 10 digits, of either sign.
std::vector<std::int32_t> numbers_of_every_length(std::size_t random_count, std::mt19937& random) {
    std::vector<std::int32_t> values = {0, INT32_MIN, INT32_MAX, INT32_MIN + 1, INT32_MAX - 1, -1};
    for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
        for (const std::int64_t v : {power - 1, power, power + 1, -power + 1, -power, -power - 1}) {
            values.push_back(static_cast<std::int32_t>(v));
        }
    }
    for (std::size_t i = 0; i < random_count; ++i) {
        const std::int64_t low = i % 10 == 0 ? 0 : 1;
        std::int64_t high = 9;
        for (std::size_t digits = i % 10; digits > 0; --digits) {
            high = high * 10 + 9;
        }
        const std::int64_t start = low == 0 ? 0 : (high + 1) / 10;
        const std::int64_t magnitude =
            std::uniform_int_distribution<std::int64_t>(start, std::min<std::int64_t>(high, INT32_MAX))(random);
        values.push_back(static_cast<std::int32_t>(random() % 2 == 0 ? magnitude : -magnitude));
    }
    return values;
}

}  // namespace

// The input cannot produce these shapes, but the output format covers them:
// rows without columns print only their separators, and no rows print "[]".
TEST(PrintMatrix, EmptyShapesPrintOnlyTheirSeparators) {
    struct EmptyShape {
        std::int32_t rows, cols;
        std::string text;
    };
    const EmptyShape shapes[] = {{0, 0, "[]\n"},  {0, 5, "[]\n"},   {1, 0, "[]\n"},
                                 {2, 0, "[;]\n"}, {3, 0, "[;;]\n"}, {70000, 0, "[" + std::string(69999, ';') + "]\n"}};
    for (const EmptyShape& shape : shapes) {
        for (const InstructionSet kernel : supported_writers()) {
            EXPECT_EQ(printed_in_form(kernel, shaped(shape.rows, shape.cols, {})), shape.text)
                << instruction_set_name(kernel) << ", " << shape.rows << "x" << shape.cols;
        }
    }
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

// print_matrix takes the first form that runs here: the widest, and at worst
// the plain writer, which runs anywhere.
TEST(WriterKernels, FormsAreListedWidestFirstDownToThePlainWriter) {
    EXPECT_TRUE(widest_first_down_to_plain(WRITER_FORMS));
}

// The vector writers take numbers four or eight at a time and leave the rest
// of a row to the plain one: every value in every position of a group of
// eight, rows of every length modulo eight and around sixteen, and each value
// once as the very first element.
TEST(WriterKernels, EveryKernelPrintsNumbersAsTheCLibraryDoes) {
    std::mt19937 random(11);
    const std::vector<std::int32_t> values = numbers_of_every_length(4000, random);
    for (const std::int32_t cols : {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 15, 16, 17, 24, 64, 1001}) {
        std::vector<std::int32_t> elements;
        for (std::size_t shift = 0; shift < 8; ++shift) {
            elements.insert(elements.end(), values.begin() + static_cast<std::ptrdiff_t>(shift), values.end());
        }
        const auto rows = static_cast<std::int32_t>(elements.size() / static_cast<std::size_t>(cols));
        elements.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
        expect_every_kernel_prints(shaped(rows, cols, elements));
    }
    for (const std::int32_t first : numbers_of_every_length(0, random)) {
        expect_every_kernel_prints(shaped(1, 5, {first, first, -7, first, 0}));
    }
}

// Numbers of nine and ten digits whose last eight hold every group of four
// digits in both places, each leading pair from 1 to 20 and either sign:
// the writers take the last eight digits as two such groups.
TEST(WriterKernels, EveryGroupOfFourLastDigitsPrintsAsTheCLibraryDoes) {
    std::vector<std::int32_t> elements;
    for (std::int32_t group = 0; group < 10000; ++group) {
        const std::int32_t magnitude = (group % 20 + 1) * 100000000 + group * 10000 + (9999 - group);
        elements.push_back(group % 2 == 0 ? magnitude : -magnitude);
    }
    expect_every_kernel_prints(shaped(10, 1000, elements));
}

// Runs of numbers all below 10^6 in magnitude take a shorter layout in the
// vector writers: such runs at row lengths around their steps of eight and
// sixteen and their choice of 256, and one number of 10^6 or more at each
// place among short ones.
TEST(WriterKernels, ShortNumbersPrintAsTheCLibraryDoes) {
    std::mt19937 random(17);
    std::vector<std::int32_t> values;
    for (const std::int32_t value : numbers_of_every_length(4000, random)) {
        if (value > -1000000 && value < 1000000) {
            values.push_back(value);
        }
    }
    for (const std::int32_t cols : {7, 8, 9, 15, 16, 17, 24, 33, 255, 256, 257, 1001}) {
        const auto rows = static_cast<std::int32_t>(values.size() / static_cast<std::size_t>(cols));
        std::vector<std::int32_t> elements(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rows * cols));
        expect_every_kernel_prints(shaped(rows, cols, elements));
    }
    for (const std::int32_t longer : {1000000, -1000000, 99999999, INT32_MIN}) {
        for (std::size_t at = 0; at < 17; ++at) {
            std::vector<std::int32_t> elements(values.begin(), values.begin() + 300);
            elements[at] = longer;
            expect_every_kernel_prints(shaped(1, 300, elements));
        }
    }
}

// Blocks end wherever the text reaches their limit: after numbers of every
// length, after a ";", in the middle of a group of four. Each first element
// shifts the text by one more byte, so the ends fall at every offset.
TEST(WriterKernels, TextIsWholeAcrossBlockEnds) {
    std::mt19937 random(5);
    const std::vector<std::int32_t> values = numbers_of_every_length(100, random);
    for (std::int64_t wide_first = 0; wide_first <= INT32_MAX; wide_first = wide_first * 10 + 9) {
        const auto first = static_cast<std::int32_t>(wide_first);
        for (const auto& [rows, cols] : {std::pair{1, 30000}, {3, 9001}, {30000, 1}, {15000, 2}, {6000, 5}}) {
            std::vector<std::int32_t> elements(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
            for (std::size_t i = 0; i < elements.size(); ++i) {
                elements[i] = values[(i * 7 + static_cast<std::size_t>(first)) % values.size()];
            }
            elements[0] = -first;
            expect_every_kernel_prints(shaped(rows, cols, elements));
        }
    }
}

// A result of several MiB going to a file carries on in a larger block from
// where its first block filled: the text already in that block moves along,
// and the larger blocks' ends fall anywhere too. The test streams are files.
TEST(WriterKernels, LargeResultIsWholeInTheLargerBlocks) {
    std::mt19937 random(7);
    const std::vector<std::int32_t> values = numbers_of_every_length(1000, random);
    for (const auto& [rows, cols] : {std::pair{1, 700001}, {700001, 1}, {1001, 701}}) {
        std::vector<std::int32_t> elements(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
        for (std::size_t i = 0; i < elements.size(); ++i) {
            // Ten digits mostly, so that the text is well past 4 MiB.
            elements[i] = i % 3 == 0 ? values[i % values.size()] : static_cast<std::int32_t>(i * 2654435761u);
        }
        expect_every_kernel_prints(shaped(rows, cols, elements));
    }
}

// Only a result going to a regular file takes the larger blocks; one going to
// a pipe keeps the blocks a pipe holds.
TEST(PrintMatrix, RegularFilesAreToldFromPipes) {
    Stream file = empty_stream();
    EXPECT_TRUE(writes_to_regular_file(file.get()));
    int ends[2];
#if defined(_WIN32)
    ASSERT_EQ(_pipe(ends, 1 << 16, _O_BINARY), 0);
    Stream pipe_end(_fdopen(ends[1], "wb"));
#else
    ASSERT_EQ(pipe(ends), 0);
    Stream pipe_end(fdopen(ends[1], "wb"));
#endif
    ASSERT_TRUE(pipe_end);
    EXPECT_FALSE(writes_to_regular_file(pipe_end.get()));
    pipe_end.reset();
#if defined(_WIN32)
    _close(ends[0]);
#else
    close(ends[0]);
#endif
}

// Text written before and after the result keeps the stream's own line ends:
// on Windows a text-mode stream turns each line feed into "\r\n", and the
// result must end in the same "\r\n" although it leaves in binary mode.
TEST(PrintMatrix, LineEndsFollowTheStreamsMode) {
    Stream out = empty_stream();
#if defined(_WIN32)
    const int descriptor = _fileno(out.get());
    ASSERT_NE(_setmode(descriptor, _O_TEXT), -1);
    const std::string line_end = "\r\n";
#else
    const std::string line_end = "\n";
#endif
    std::vector<std::int32_t> elements(40000);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        elements[i] = static_cast<std::int32_t>(i * 2654435761u);
    }
    const Matrix m = shaped(200, 200, elements);
    std::fputs("before\n", out.get());
    print_matrix(out.get(), m);
    std::fputs("after\n", out.get());
    std::fflush(out.get());
#if defined(_WIN32)
    // Read back in binary mode, as the bytes are on disk; the stream was
    // still in text mode.
    EXPECT_EQ(_setmode(descriptor, _O_BINARY), _O_TEXT);
#endif
    std::string result = reference_text(m);
    result.pop_back();
    EXPECT_EQ(contents_of(out.get()), "before" + line_end + result + line_end + "after" + line_end);
}
