// The table of defined matrices, filled by the definition section and read by
// the evaluator.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "matrix.hpp"

// The defined matrices in definition order, one entry per letter: a letter
// defined again is never appended, since lookups only ever find its first
// definition. Read-only once the definitions end; released by matrix_table_release.
extern std::vector<Matrix> matrix_table;

// The index in matrix_table of each letter's entry, by the letter's byte value,
// or a negative number where the letter has none. Indices rather than pointers,
// because the table's storage moves as it grows. Written by matrix_table_append
// and matrix_table_release alone.
extern std::array<std::int32_t, 256> matrix_table_index;

// The entry named `name` (a character as read, 0 to 255, or INPUT_END), or
// nullptr. Constant time, whatever stands before it in the table; inline,
// because the evaluator looks up every factor it reads.
inline const Matrix* matrix_table_find(int name) {
    if (static_cast<unsigned>(name) >= matrix_table_index.size()) {
        return nullptr;
    }
    const std::int32_t index = matrix_table_index[static_cast<unsigned>(name)];
    return index < 0 ? nullptr : &matrix_table[static_cast<std::size_t>(index)];
}

// Appends `m`, whose name is not in the table yet; the table takes its elements.
void matrix_table_append(Matrix&& m);

// Releases every entry and the table's storage.
void matrix_table_release();
