// The table of defined matrices.
#include "language/matrix_table.hpp"

#include <utility>

std::vector<Matrix> matrix_table;

std::array<const Matrix*, MATRIX_NAMES> matrix_table_index{};

void matrix_table_append(Matrix&& m) {
    matrix_table.reserve(MATRIX_NAMES);
    matrix_table.push_back(std::move(m));
    matrix_table_index[static_cast<unsigned char>(matrix_table.back().name)] = &matrix_table.back();
}

void matrix_table_release() {
    // Swapping with an empty vector frees the capacity, which clear() would keep; the index is
    // then nulled so that no lookup returns a dangling pointer.
    std::vector<Matrix>().swap(matrix_table);
    matrix_table_index.fill(nullptr);
}
