// The definition section: the table of named matrices and the reader that fills it.
#pragma once

#include <cstdio>
#include <vector>

#include "matrix.hpp"

// Every defined matrix, in definition order; a letter may appear more than once
// and lookups find its first entry. Filled by the definition section, read-only
// afterwards, released by matrix_table_release.
extern std::vector<Matrix> matrix_table;

// Outcomes of read_definition_line.
constexpr int DEFINITION_ADDED = 1;
constexpr int DEFINITIONS_END = 0;
constexpr int DEFINITION_MALFORMED = -1;

// Reads one line of the definition section: `name = [rows]`, or an empty or
// blank-only line that ends the section. Appends the matrix it defines.
int read_definition_line(std::FILE* in);

// Appends `m` as the last entry; the table takes its elements.
void matrix_table_append(Matrix&& m);

// Releases every entry and the table's storage.
void matrix_table_release();

// Reads a matrix name after spaces and tabs and points `entry` at the first
// table entry of that name, which the caller only reads. Returns 0, or
// EVAL_FAIL (leaving `entry` untouched) when the character read is no defined name.
int read_operand(std::FILE* in, const Matrix*& entry);
