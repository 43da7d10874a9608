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
// before it stays consumed.
std::size_t read_numbers(std::FILE* in, Elements& out);
