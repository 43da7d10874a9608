// The table of defined matrices, filled by the definition section and read by
// the evaluator.
#pragma once

#include <vector>

#include "matrix.hpp"

// The defined matrices in definition order, one entry per letter: a letter
// defined again is never appended, since lookups only ever find its first
// definition. Read-only once the definitions end; released by matrix_table_release.
extern std::vector<Matrix> matrix_table;

// The entry named `name` (a character as read, 0 to 255), or nullptr. Constant
// time, whatever stands before it in the table.
const Matrix* matrix_table_find(int name);

// Appends `m`, whose name is not in the table yet; the table takes its elements.
void matrix_table_append(Matrix&& m);

// Releases every entry and the table's storage.
void matrix_table_release();
