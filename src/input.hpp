// Reading characters and numbers from the input stream.
#pragma once

#include <cstddef>
#include <cstdio>
#include <initializer_list>

#include "matrix.hpp"
#include "stream_buffer.hpp"
#include "vector_target.hpp"

// What read_char returns at the end of input (or when the stream cannot be read).
constexpr int INPUT_END = EOF;

// Returns the next byte (0 to 255; a byte of 255 is an ordinary character) or INPUT_END.
// Inline, as skip_blanks is: the expression is read through them a character at a
// time, and a call per character would cost more than the read itself.
inline int read_char(std::FILE* in) {
    return next_char(in);
}

// Reads spaces and tabs and returns the first other character, consumed.
inline int skip_blanks(std::FILE* in) {
    int c = next_char(in);
    while (c == ' ' || c == '\t') {
        c = next_char(in);
    }
    return c;
}

// Reads decimal integers the way repeated "%d" conversions do, appending them to
// `out` until a conversion fails, and returns how many it read. Each conversion
// skips white space (space, \t, \n, \v, \f, \r), takes one optional sign, then
// the digits; values outside the signed 32-bit range clamp to the nearer bound.
// The character that makes a conversion fail is left unread, while a sign read
// before it stays consumed. Uses the widest form of the reader that runs here.
std::size_t read_numbers(std::FILE* in, Elements& out);

// The forms of the number reader, widest first, all alike in what they read:
// many bytes classified at once with AVX2 or SSSE3, or one at a time (PLAIN,
// the scalar reader).
inline constexpr std::initializer_list<InstructionSet> NUMBER_READER_FORMS = {
    InstructionSet::AVX512, InstructionSet::AVX2, InstructionSet::SSSE3, InstructionSet::PLAIN};

// read_numbers with the form `form`, one of NUMBER_READER_FORMS that this
// processor supports.
std::size_t read_numbers_with(InstructionSet form, std::FILE* in, Elements& out);

// Whether this build reads numbers straight out of the C runtime's stream
// buffer; where it does not, every character goes through getc.
bool reads_stream_buffer();

// How many bytes of `in` the number reader sees buffered and not read yet
// (always 0 where it does not read the stream buffer).
std::size_t buffered_byte_count(std::FILE* in);
