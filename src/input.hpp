// Reading characters and numbers from the input stream, one at a time.
#pragma once

#include <cstdint>
#include <cstdio>

// What read_char returns at the end of input (or when the stream cannot be read).
constexpr int INPUT_END = EOF;

// Returns the next byte (0 to 255; a byte of 255 is an ordinary character) or INPUT_END.
int read_char(std::FILE* in);

// Reads spaces and tabs and returns the first other character, consumed.
int skip_blanks(std::FILE* in);

// Reads one decimal integer the way the "%d" conversion does: skips white space
// (space, \t, \n, \v, \f, \r), takes one optional sign, then the digits. Values
// outside the signed 32-bit range clamp to the nearer bound. Returns false when
// no digit follows; the character that stopped the number is left unread, while
// a sign read before it stays consumed.
bool read_number(std::FILE* in, std::int32_t& value);
