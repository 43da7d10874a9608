// Reading characters and numbers from the input stream.
#pragma once

#include <cstddef>
#include <cstdio>

#include "matrix.hpp"

// What read_char returns at the end of input (or when the stream cannot be read).
constexpr int INPUT_END = EOF;

// Returns the next byte (0 to 255; a byte of 255 is an ordinary character) or INPUT_END.
int read_char(std::FILE* in);

// Reads spaces and tabs and returns the first other character, consumed.
int skip_blanks(std::FILE* in);

// Reads decimal integers the way repeated "%d" conversions do, appending them to
// `out` until a conversion fails, and returns how many it read. Each conversion
// skips white space (space, \t, \n, \v, \f, \r), takes one optional sign, then
// the digits; values outside the signed 32-bit range clamp to the nearer bound.
// The character that makes a conversion fail is left unread, while a sign read
// before it stays consumed. Uses the fastest reader this processor supports.
std::size_t read_numbers(std::FILE* in, Elements& out);

// The ways of reading the numbers already in the stream's buffer: one at a
// time, or many bytes classified at once with SSSE3 or AVX2 (all alike in what they read).
enum class NumberReader { SCALAR, SSSE3, AVX2 };

// Whether this processor (and its operating system) can run `reader`.
bool reader_supported(NumberReader reader);

// The fastest reader this processor supports.
NumberReader best_reader();

// The name of `reader`, for messages and figures ("scalar", "SSSE3", "AVX2").
const char* reader_name(NumberReader reader);

// read_numbers with the given reader, which must be supported.
std::size_t read_numbers_with(NumberReader reader, std::FILE* in, Elements& out);

// Whether this build reads numbers straight out of the C runtime's stream
// buffer; where it does not, every character goes through getc.
bool reads_stream_buffer();

// How many bytes of `in` the number reader sees buffered and not read yet
// (always 0 where it does not read the stream buffer).
std::size_t buffered_byte_count(std::FILE* in);
