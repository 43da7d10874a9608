// The bracket notation of a matrix, assembled in large blocks.
#pragma once

#include <cstddef>
#include <cstdio>

#include "matrix/matrix.hpp"
#include "output/number_writer_plain.hpp"

// Output text is assembled in a block and handed to the stream whole. A pipe
// holds 64 KiB: a larger block would leave the writer waiting for the reader
// where it could be formatting the next block. A regular file takes larger
// writes faster (256 KiB, which still stays in the processor's cache), but
// the larger block's 64 fresh pages cost about what that gains on 2 MiB of
// text, so only a result with 4 MiB or more still to come when its first
// block fills carries on in it.
constexpr std::size_t OUTPUT_BLOCK = 1 << 16;
constexpr std::size_t FILE_OUTPUT_BLOCK = 1 << 18;
constexpr std::size_t LARGE_TEXT_LEFT = std::size_t{4} << 20;

// Writes the text of `m` ("[1 2; 3 4]") with `write_numbers`, then `line_end`
// ("\n" or "\r\n"), in blocks handed to `out` whole. Write errors are left on
// the stream for the caller to check.
void write_matrix_text(NumberWriter write_numbers, std::FILE* out, const Matrix& m, const char* line_end);
