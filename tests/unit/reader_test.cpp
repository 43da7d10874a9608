#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "input.hpp"
#include "stream_fixture.hpp"

namespace {

// A random whole number below `bound`.
unsigned below(std::mt19937& random, unsigned bound) {
    return static_cast<unsigned>(random() % bound);
}

// A text of numbers, white space, lone signs and characters that stop a
// number, in random order: what a definition's brackets may hold, and worse.
std::string number_corpus(std::mt19937& random, std::size_t tokens) {
    static const char* const separators[] = {" ", "\t", "\n", "\v", "\f", "\r", "  \n\t"};
    static const char* const stoppers[] = {";", "]", "x", "-", "+", "+-", "--", "\xff",
                                           "\xa0", ",", "- ", "+;"};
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
            text += below(random, 2) == 0 ? separators[below(random, sizeof separators / sizeof separators[0])]
                                          : stoppers[below(random, sizeof stoppers / sizeof stoppers[0])];
        } else if (kind < 8) {
            text += separators[below(random, sizeof separators / sizeof separators[0])];
        } else if (kind == 8) {
            text.push_back('\0');
        } else {
            text += stoppers[below(random, sizeof stoppers / sizeof stoppers[0])];
        }
    }
    return text;
}

// What a reader saw: the numbers of each run of conversions, then the
// character that ended the run (consumed to go on), until the end of input.
using Events = std::vector<long long>;
constexpr long long END_OF_RUN = 1LL << 40;

Events read_with_c_library(std::FILE* in) {
    Events events;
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

Events read_with_matcalc(std::FILE* in) {
    Events events;
    for (;;) {
        Elements values;
        read_numbers(in, values);
        events.insert(events.end(), values.begin(), values.end());
        const int stopper = read_char(in);
        events.push_back(END_OF_RUN + stopper);
        if (stopper == EOF) {
            return events;
        }
    }
}

}  // namespace

// The same texts through both readers, with stream buffers of many sizes, so
// that numbers and signs are cut at every position by a refill.
TEST(NumberReader, AgreesWithTheCLibraryConversion) {
    std::mt19937 random(2024);
    for (int round = 0; round < 200; ++round) {
        const std::string text = number_corpus(random, 50 + below(random, 2000));
        const std::size_t buffer_size = round % 4 == 0 ? 4096 : 1 + below(random, 40);
        std::vector<char> ours_buffer(buffer_size);
        std::vector<char> theirs_buffer(buffer_size);
        Stream ours = stream_holding(text);
        Stream theirs = stream_holding(text);
        std::setvbuf(ours.get(), ours_buffer.data(), _IOFBF, buffer_size);
        std::setvbuf(theirs.get(), theirs_buffer.data(), _IOFBF, buffer_size);
        const Events expected = read_with_c_library(theirs.get());
        const Events actual = read_with_matcalc(ours.get());
        std::size_t same = 0;
        while (same < expected.size() && same < actual.size() && expected[same] == actual[same]) {
            ++same;
        }
        ASSERT_TRUE(same == expected.size() && same == actual.size())
            << "round " << round << ", buffer " << buffer_size << ": event " << same << " is "
            << (same < actual.size() ? actual[same] : -1) << ", expected "
            << (same < expected.size() ? expected[same] : -1) << " (events past 2^40 are stopping characters)";
    }
}

// Out of the range, matcalc clamps on every platform (C libraries differ there).
TEST(NumberReader, ClampsToTheNearerBound) {
    Stream in = stream_holding(
        "2147483648 -2147483649 99999999999999999999 -4294967296 000000000002147483647 -2147483648 -0002147483648]");
    Elements values;
    EXPECT_EQ(read_numbers(in.get(), values), 7u);
    EXPECT_EQ(std::vector<std::int32_t>(values.begin(), values.end()),
              (std::vector<std::int32_t>{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MIN}));
    EXPECT_EQ(read_char(in.get()), ']');
}
