// Streams that cut a text into short reads, and what the number readers see in
// them, shared by the unit tests and the fuzz target.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "input/input.hpp"
#include "stream_fixture.hpp"

// What a reader saw: the numbers of each run of conversions, then the
// character that ended the run (consumed to go on, offset by END_OF_RUN),
// until the end of input.
using NumberEvents = std::vector<long long>;
constexpr long long END_OF_RUN = 1LL << 40;

// A run whose count returned differs from the numbers it appended: no value a
// reader can append.
constexpr long long MISCOUNTED_RUN = -(END_OF_RUN + 1);

// Repeated conversions by `reader` from `in` into one array, as the rows of a
// definition are read, which starts with room for `room` elements.
NumberEvents read_number_events(InstructionSet reader, std::FILE* in, std::size_t room = 0);

#if defined(__GLIBC__)
// A stream that hands out `text` in reads of 1 to `longest` bytes, the sizes
// drawn from the text itself and `seed`, so that every stream of one text and
// seed is cut alike, another seed cuts it elsewhere, and the buffer ends
// anywhere: inside white space, after a sign, inside digits.
struct ShortReads {
    const std::string* text;
    std::size_t position;
    std::size_t longest;
    std::size_t seed;
};

// `source` must outlive the stream.
Stream short_reads_of(const std::string& text, std::size_t longest, ShortReads& source, std::size_t seed = 0);
#endif
