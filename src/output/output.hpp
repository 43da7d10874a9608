// Writing the result: a matrix in bracket notation.
#pragma once

#include <cstdio>
#include <initializer_list>

#include "matrix/matrix.hpp"
#include "platform/vector_target.hpp"

// The forms of the number writer, widest first, all alike in what they write:
// the digits of several numbers at once with AVX-512 or AVX2, or digit pair by
// digit pair (PLAIN).
inline constexpr std::initializer_list<InstructionSet> WRITER_FORMS = {InstructionSet::AVX512, InstructionSet::AVX2,
                                                                       InstructionSet::PLAIN};

// Writes `m` in bracket notation ("[1 2; 3 4]") and a line break, with the
// widest form of the writer that runs here. Write errors are left on the
// stream for the caller to check.
void print_matrix(std::FILE* out, const Matrix& m);

// The same with the form `form`, one of WRITER_FORMS that this processor supports.
void print_matrix_in_form(InstructionSet form, std::FILE* out, const Matrix& m);
