// Writing the result: a matrix in bracket notation.
#pragma once

#include <cstdio>

#include "matrix.hpp"

// Number writers: the same decimal text produced digit pair by digit pair, or
// the digits of four numbers at once with AVX2 (eight at once, in half the
// room, while they are all below 10^6 in magnitude). (An SSE2 form, without the
// byte shuffle that squeezes out the zeros ahead, was slower than the plain
// writer on both builds.)
enum class WriterKernel { PLAIN, AVX2 };

// Whether this processor (and its operating system) can run `kernel`.
bool kernel_supported(WriterKernel kernel);

// The fastest writer this processor supports.
WriterKernel best_writer_kernel();

// Writes `m` in bracket notation ("[1 2; 3 4]") and a line break, with the best
// writer. Write errors are left on the stream for the caller to check.
void print_matrix(std::FILE* out, const Matrix& m);

// The same with the writer `kernel`, which the processor must support.
void print_matrix_with(WriterKernel kernel, std::FILE* out, const Matrix& m);
