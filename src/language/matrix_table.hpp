// The table of defined matrices, filled by the definition section and read by
// the evaluator.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "matrix/matrix.hpp"

// The defined matrices in definition order, one entry per letter: a letter
// defined again is never appended, since lookups only ever find its first
// definition. Read-only once the definitions end; released by matrix_table_release.
extern std::vector<Matrix> matrix_table;

// The number of names an entry may have: one per byte value.
constexpr std::size_t MATRIX_NAMES = 256;

// Each letter's entry, by the letter's byte value, or nullptr where the letter
// has none. The table has room for an entry of every name from its first
// append on, so its entries never move. Written by matrix_table_append and
// matrix_table_release alone.
extern std::array<const Matrix*, MATRIX_NAMES> matrix_table_index;

// The entry named `name` (a character as read, 0 to 255, or INPUT_END), or
// nullptr. Constant time, whatever stands before it in the table; inline,
// because the evaluator looks up every factor it reads.
inline const Matrix* matrix_table_find(int name) {
    return static_cast<unsigned>(name) < MATRIX_NAMES ? matrix_table_index[static_cast<unsigned>(name)] : nullptr;
}

// Appends `m`, whose name is not in the table yet; the table takes its elements.
void matrix_table_append(Matrix&& m);

// Releases every entry and the table's storage.
void matrix_table_release();
