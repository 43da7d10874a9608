// The bracket notation of a matrix, assembled in large blocks.
#pragma once

#include <cstdio>

#include "matrix/matrix.hpp"
#include "output/number_writer_plain.hpp"

// Writes the text of `m` ("[1 2; 3 4]") with `write_numbers`, then `line_end`
// ("\n" or "\r\n"), in blocks handed to `out` whole. Write errors are left on
// the stream for the caller to check.
void write_matrix_text(NumberWriter write_numbers, std::FILE* out, const Matrix& m, const char* line_end);
