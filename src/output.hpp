// Writing the result: a matrix in bracket notation.
#pragma once

#include <cstdio>

#include "matrix.hpp"

// Writes `m` in bracket notation ("[1 2; 3 4]") and a line break. Write errors
// are left on the stream for the caller to check.
void print_matrix(std::FILE* out, const Matrix& m);
