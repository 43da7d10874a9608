#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "forms.hpp"
#include "input/input.hpp"
#include "number_streams.hpp"
#include "stream_fixture.hpp"

namespace {

// A random whole number below `bound`.
unsigned below(std::mt19937& random, unsigned bound) {
    return static_cast<unsigned>(random() % bound);
}

template <typename T, std::size_t N>
const T& pick(std::mt19937& random, const T (&choices)[N]) {
    return choices[below(random, N)];
}

const char* const SEPARATORS[] = {" ", "\t", "\n", "\v", "\f", "\r", "  \n\t"};
const char* const STOPPERS[] = {";", "]", "x", "-", "+", "+-", "--", "\xff", "\xa0", ",", "- ", "+;"};

// A text of numbers, white space, lone signs and characters that stop a
// number, in random order: what a definition's brackets may hold, and worse.
std::string number_corpus(std::mt19937& random, std::size_t tokens) {
    std::string text;
    for (std::size_t t = 0; t < tokens; ++t) {
        const unsigned kind = below(random, 10);
        if (kind < 5) {
            const unsigned sign = below(random, 3);
            text += sign == 0 ? "" : sign == 1 ? "-" : "+";
            text += std::string(below(random, 4) == 0 ? below(random, 4) : 0, '0');
            // Magnitudes below 10^9 and up to 2147483647, where every C library
            // converts alike, also when a sign before them has been consumed.
            const unsigned digits = 1 + below(random, 9);
            std::uint32_t limit = 1;
            for (unsigned d = 0; d < digits; ++d) {
                limit *= 10;
            }
            text += below(random, 50) == 0 ? std::string("2147483647") : std::to_string(below(random, limit));
            // Two numbers must not run together into one out of that range.
            text += below(random, 2) == 0 ? pick(random, SEPARATORS) : pick(random, STOPPERS);
        } else if (kind < 8) {
            text += pick(random, SEPARATORS);
        } else if (kind == 8) {
            text.push_back('\0');
        } else {
            text += pick(random, STOPPERS);
        }
    }
    return text;
}

// Mostly full-range numbers in long clean stretches, which the vector readers
// take many at a time, broken now and then (how often depends on `rough`) by
// what they must leave alone: values at and past the bounds, leading zeros
// and long digit runs, lone signs, stoppers, NUL and high bytes, long white space.
std::string full_range_corpus(std::mt19937& random, std::size_t bytes, unsigned rough) {
    static const char* const edge_values[] = {
        "2147483647",  "2147483648",  "2147483649",  "2147483646",           "4294967295",  "4294967296",
        "4294967297",  "9999999999",  "10000000000", "21474836470",          "21999999999", "1000000000",
        "999999999",   "0",           "00",          "99999999999999999999", "-0",          "+0",
        "-2147483648", "-2147483649", "-4294967296", "+2147483648"};
    static const char* const breaks[] = {";",    "]",    "x",    "-", "+",    "--", "+-", "- ", "+ ", "-;", ";-1",
                                         "\xff", "\x80", "\xa0", ",", "\x1a", "[",  "=",  ":",  "/",  "*",  "."};
    std::string text;
    while (text.size() < bytes) {
        const unsigned kind = below(random, 1000);
        if (kind < rough) {
            text += pick(random, breaks);
        } else if (kind < 2 * rough) {
            text += pick(random, edge_values);
        } else if (kind < 2 * rough + rough / 4 + 1) {
            text.push_back('\0');
        } else if (kind < 2 * rough + rough / 2 + 2) {
            // Leading zeros, sometimes more than a vector reader's chunk holds.
            text += below(random, 2) == 0 ? "-" : "";
            text += std::string(below(random, 8) == 0 ? 500 + below(random, 200) : 1 + below(random, 40), '0');
            text += below(random, 2) == 0 ? pick(random, edge_values) : std::to_string(below(random, 100000));
        } else if (kind < 2 * rough + rough / 2 + 4) {
            text += std::string(below(random, 8) == 0 ? 600 : 1 + below(random, 80), pick(random, SEPARATORS)[0]);
        } else {
            const auto value = static_cast<std::int32_t>(random());
            text += value >= 0 && below(random, 8) == 0 ? "+" : "";
            text += std::to_string(value);
        }
        // Numbers run together only where a sign or stopper parts them.
        text += below(random, 16) == 0 ? pick(random, SEPARATORS) : below(random, 64) == 0 ? "-" : " ";
    }
    return text;
}

// What "%d" reads, as NumberEvents.
NumberEvents read_with_c_library(std::FILE* in) {
    NumberEvents events;
    for (;;) {
        int value = 0;
        while (std::fscanf(in, "%d", &value) == 1) {
            events.push_back(value);
        }
        const int stopper = std::getc(in);
        events.push_back(END_OF_RUN + stopper);
        if (stopper == EOF) {
            return events;
        }
    }
}

// Where two event lists first differ, for the failure message.
std::string first_difference(const NumberEvents& expected, const NumberEvents& actual) {
    std::size_t same = 0;
    while (same < expected.size() && same < actual.size() && expected[same] == actual[same]) {
        ++same;
    }
    if (same == expected.size() && same == actual.size()) {
        return "";
    }
    return "event " + std::to_string(same) + " is " + (same < actual.size() ? std::to_string(actual[same]) : "none") +
           ", expected " + (same < expected.size() ? std::to_string(expected[same]) : "none") +
           " (events past 2^40 are stopping characters, MISCOUNTED_RUN a run that miscounted)";
}

// The forms of the reader this processor runs; PLAIN is the scalar reader.
std::vector<InstructionSet> supported_readers() {
    return forms_run_here("reader", NUMBER_READER_FORMS);
}

}  // namespace

// The same texts through the C library and every reader, with stream buffers
// of many sizes, so that numbers and signs are cut at every position by a refill.
TEST(NumberReader, AgreesWithTheCLibraryConversion) {
    std::mt19937 random(2024);
    for (int round = 0; round < 200; ++round) {
        const std::string text = number_corpus(random, 50 + below(random, 2000));
        const std::size_t buffer_size = round % 4 == 0 ? 4096 : 1 + below(random, 40);
        BufferedStream theirs(text, buffer_size);
        const NumberEvents expected = read_with_c_library(theirs.stream.get());
        for (const InstructionSet reader : supported_readers()) {
            BufferedStream ours(text, buffer_size);
            const std::string difference =
                first_difference(expected, read_number_events(reader, ours.stream.get(), 1024));
            ASSERT_EQ(difference, "") << instruction_set_name(reader) << ", round " << round << ", buffer "
                                      << buffer_size;
        }
    }
}

// Full-range values, bounds and every kind of interruption, read by every
// reader however the input is cut into reads, give what the scalar reader
// gives when it sees the whole text in one buffer.
TEST(NumberReader, EveryReaderAgreesWithTheScalarReaderHoweverTheInputIsCut) {
    static const std::size_t buffer_sizes[] = {1, 2, 3, 7, 16, 47, 48, 49, 64, 100, 511, 512, 513, 4096, 1 << 16};
    std::mt19937 random(7);
    for (int round = 0; round < 24; ++round) {
        const unsigned rough = round % 3 == 0 ? 1 : round % 3 == 1 ? 10 : 100;
        const std::string text = full_range_corpus(random, 4000 + below(random, 20000), rough);
        BufferedStream whole(text, text.size() + 1);
        const NumberEvents expected = read_number_events(InstructionSet::PLAIN, whole.stream.get());
        for (const InstructionSet reader : supported_readers()) {
            for (const std::size_t buffer_size : buffer_sizes) {
                const std::size_t room = below(random, 2) == 0 ? 0 : 1 << 16;
                BufferedStream cut(text, buffer_size);
                const std::string difference =
                    first_difference(expected, read_number_events(reader, cut.stream.get(), room));
                ASSERT_EQ(difference, "")
                    << instruction_set_name(reader) << ", round " << round << ", buffer " << buffer_size;
            }
#if defined(__GLIBC__)
            for (const unsigned longest : {1u, 5u, 50u, 700u, 5000u}) {
                ShortReads source{};
                Stream cut = short_reads_of(text, longest, source, static_cast<std::size_t>(round) * 10u + longest);
                const std::string difference =
                    first_difference(expected, read_number_events(reader, cut.get(), 1 << 16));
                ASSERT_EQ(difference, "")
                    << instruction_set_name(reader) << ", round " << round << ", reads up to " << longest;
            }
#endif
        }
    }
}

// Full-range numbers and white space of every kind, as a large definition
// holds them: text the vector readers take whole, `bytes` long.
std::string clean_numbers(std::mt19937& random, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
        text += std::to_string(static_cast<std::int32_t>(random()));
        text += pick(random, SEPARATORS);
    }
    return text;
}

// What breaks the vector readers' simple case: stoppers, signs without digits,
// bytes outside ASCII, runs of digits past ten and past a chunk, clamped values,
// white space that fills a chunk with the sign of the next number at its end.
const std::string INTERRUPTIONS[] = {";",
                                     "-",
                                     "+",
                                     "+ ",
                                     "-;",
                                     "+-7",
                                     "\xff",
                                     std::string(1, '\0'),
                                     "\n\r\t\v\f ",
                                     "2147483648",
                                     "-99999999999",
                                     "-00000000000000002147483648",
                                     std::string(600, '0') + "42",
                                     std::string(511, ' ') + "+",
                                     std::string(511, '\n') + "-"};

// Writes `text` to a file of its own at `path`, byte for byte.
void write_file(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// Each interruption at every offset from the start of a conversion through a
// chunk of the vector readers (512 bytes in blocks of 32) and past its end:
// every place in a block, a sign on either side of a block edge, a run cut by
// the end of a chunk. Every variant starts after a "]", which ends the
// conversions before it, so that a conversion starts at the variant's first
// byte; the interruption lands inside numbers, before them and in white space.
TEST(NumberReader, EveryInterruptionAtEveryOffset) {
    std::mt19937 random(11);
    const std::string base = clean_numbers(random, 800);
    for (const std::string& interruption : INTERRUPTIONS) {
        std::string text;
        for (std::size_t offset = 0; offset <= 600; ++offset) {
            text.push_back(']');
            text.append(base, 0, offset).append(interruption).append(base, offset);
        }
        BufferedStream whole(text, text.size() + 1);
        const NumberEvents expected = read_number_events(InstructionSet::PLAIN, whole.stream.get());
        for (const InstructionSet reader : supported_readers()) {
            for (const std::size_t buffer_size : {text.size() + 1, std::size_t{4096}, std::size_t{777}}) {
                BufferedStream cut(text, buffer_size);
                const std::string difference =
                    first_difference(expected, read_number_events(reader, cut.stream.get(), 1 << 20));
                ASSERT_EQ(difference, "") << instruction_set_name(reader) << ", interruption "
                                          << testing::PrintToString(interruption) << ", buffer " << buffer_size;
            }
        }
    }
}

// Numbers of one digit count each, as densely as they come: one byte of
// white space between them, signs on none, some or all of them. A block of 32
// bytes of one-digit numbers holds 32 run edges, the most there can be, and
// every count from 1 to 10 digits puts the edges at other places in the
// blocks; each text starts at every offset within a block.
TEST(NumberReader, DenseNumbersOfEveryDigitCount) {
    struct Signs {
        const char* name;
        unsigned one_in;  // a sign on one number in this many; 0 for none
    };
    static const Signs signs[] = {{"none", 0}, {"some", 3}, {"all", 1}};
    std::mt19937 random(19);
    for (unsigned digits = 1; digits <= 10; ++digits) {
        for (const Signs& sign : signs) {
            std::string numbers;
            while (numbers.size() < 3000) {
                if (sign.one_in != 0 && below(random, sign.one_in) == 0) {
                    numbers += below(random, 2) == 0 ? "-" : "+";
                }
                numbers.push_back(static_cast<char>('1' + below(random, 9)));
                for (unsigned d = 1; d < digits; ++d) {
                    numbers.push_back(static_cast<char>('0' + below(random, 10)));
                }
                numbers += pick(random, SEPARATORS)[0];
            }
            for (std::size_t offset = 0; offset < 32; ++offset) {
                const std::string text = std::string(offset, ' ') + numbers + "]";
                BufferedStream whole(text, text.size() + 1);
                const NumberEvents expected = read_number_events(InstructionSet::PLAIN, whole.stream.get());
                for (const InstructionSet reader : supported_readers()) {
                    BufferedStream cut(text, offset % 2 == 0 ? text.size() + 1 : 4096);
                    const std::string difference =
                        first_difference(expected, read_number_events(reader, cut.stream.get(), 1 << 16));
                    ASSERT_EQ(difference, "") << instruction_set_name(reader) << ", " << digits << " digits, signs "
                                              << sign.name << ", offset " << offset;
                }
            }
        }
    }
}

// A stream opened in text mode: on Windows it hands out "\r\n" as "\n" and ends
// at a Ctrl-Z, and its buffer already holds what it hands out; elsewhere text
// mode changes nothing. Either way every reader reads what "%d" reads there.
TEST(NumberReader, TextModeStreamsReadAsTheCLibraryReadsThem) {
    std::mt19937 random(3);
    std::string text;
    for (int line = 0; line < 400; ++line) {
        text += clean_numbers(random, 60) + (line % 50 == 7 ? "\r" : "") + "\r\n";
    }
    text.push_back('\x1a');
    text += clean_numbers(random, 200);
    const std::string path = testing::TempDir() + "matcalc_reader_text_mode.txt";
    write_file(path, text);
    const auto open_text = [&path] {
        Stream in(std::fopen(path.c_str(), "r"));
        std::setvbuf(in.get(), nullptr, _IOFBF, 1 << 16);
        return in;
    };
    const NumberEvents expected = read_with_c_library(open_text().get());
#if defined(_WIN32)
    // There the Ctrl-Z ends the text.
    EXPECT_LT(expected.size(), read_with_c_library(stream_holding(text).get()).size());
#endif
    for (const InstructionSet reader : supported_readers()) {
        EXPECT_EQ(first_difference(expected, read_number_events(reader, open_text().get(), 1 << 16)), "")
            << instruction_set_name(reader);
    }
    std::remove(path.c_str());
}

// Out of the range, matcalc clamps on every platform (C libraries differ there),
// also where leading zeros make a number longer than any vector.
TEST(NumberReader, ClampsToTheNearerBound) {
    const std::string zeros(700, '0');
    const std::string text =
        "2147483648 -2147483649 99999999999999999999 -4294967296 000000000002147483647 "
        "-2147483648 -0002147483648 4294967297 21474836470 -" +
        zeros + "2147483648 +" + zeros + "7 " + std::string(100, ' ') + "]";
    const std::vector<std::int32_t> expected = {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN,
                                                INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, 7};
    for (const InstructionSet reader : supported_readers()) {
        // The same line many times over, so that the vector readers see it whole.
        std::string lines;
        for (int i = 0; i < 20; ++i) {
            lines += text.substr(0, text.size() - 1) + " ";
        }
        lines += "]";
        Stream in = stream_holding(lines);
        Elements values;
        values.reserve(1 << 12);
        EXPECT_EQ(read_numbers_in_form(reader, in.get(), values), 20 * expected.size()) << instruction_set_name(reader);
        for (std::size_t i = 0; i < values.size(); ++i) {
            ASSERT_EQ(values[i], expected[i % expected.size()]) << instruction_set_name(reader) << ", number " << i;
        }
        EXPECT_EQ(read_char(in.get()), ']') << instruction_set_name(reader);
    }
}

// read_numbers takes the first form that runs here: the widest, as they are
// listed widest first, and at worst the scalar reader, which runs anywhere.
TEST(NumberReader, FormsAreListedWidestFirstDownToTheScalarReader) {
    EXPECT_TRUE(widest_first_down_to_plain(NUMBER_READER_FORMS));
}

// Where the C runtime shows its stream buffer (glibc and msvcrt, as the build
// says), numbers must be read straight out of it: a reader that falls back to
// a call per character still passes every other test, only slowly. Standard
// input is set up as matcalc sets it up: text mode, a 64 KiB buffer.
TEST(NumberReader, ReadsStraightOutOfTheStreamBuffer) {
#if defined(MATCALC_STREAM_BUFFER_RUNTIME)
    ASSERT_TRUE(reads_stream_buffer());
#endif
    if (!reads_stream_buffer()) {
        EXPECT_EQ(buffered_byte_count(stream_holding("12 3").get()), 0u);
        GTEST_SKIP() << "this C runtime's FILE is opaque";
    }
    std::mt19937 random(5);
    const std::string numbers = clean_numbers(random, 3000);
    const std::string text = "12 -3 +45 6789 " + numbers + ";tail";
    const std::string path = testing::TempDir() + "matcalc_reader_stdin.txt";
    write_file(path, text);
    ASSERT_NE(std::freopen(path.c_str(), "r", stdin), nullptr) << path;
    static char input_buffer[1 << 16];
    std::setvbuf(stdin, input_buffer, _IOFBF, sizeof input_buffer);
    EXPECT_EQ(buffered_byte_count(stdin), 0u);
    EXPECT_EQ(read_char(stdin), '1');
    EXPECT_EQ(buffered_byte_count(stdin), text.size() - 1);
    Elements values;
    const std::size_t count = read_numbers(stdin, values);
    ASSERT_GT(count, 4u);
    EXPECT_EQ(std::vector<std::int32_t>(values.begin(), values.begin() + 4),
              (std::vector<std::int32_t>{2, -3, 45, 6789}));
    EXPECT_EQ(buffered_byte_count(stdin), std::strlen(";tail"));
    EXPECT_EQ(read_char(stdin), ';');
    std::fclose(stdin);
    std::remove(path.c_str());
}
