// The program's run: definitions, one expression, the result or the one error message.
#pragma once

#include <cstdio>

constexpr int EXIT_BAD_INPUT = 100;

// Reads the whole input from `in`, writes the result to `out` or the error
// message to `err`, and returns the exit status (0 or EXIT_BAD_INPUT). The
// matrix table is empty again when it returns.
int run_matcalc(std::FILE* in, std::FILE* out, std::FILE* err);
