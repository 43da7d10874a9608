/*
 * Changes the table and its letter index together, on append and on release.
 */
#include "matrix_table.hpp"

#include <utility>

std::vector<Matrix> matrix_table;

namespace {

constexpr std::int32_t NO_ENTRY = -1;

}  // namespace

std::array<std::int32_t, 256> matrix_table_index = [] {
    std::array<std::int32_t, 256> none{};
    none.fill(NO_ENTRY);
    return none;
}();

void matrix_table_append(Matrix&& m) {
    // The size before the push is the new entry's index: 0 for the first.
    matrix_table_index[static_cast<unsigned char>(m.name)] = static_cast<std::int32_t>(matrix_table.size());
    matrix_table.push_back(std::move(m));
}

void matrix_table_release() {
    // clear() would keep the capacity allocated.
    std::vector<Matrix>().swap(matrix_table);
    matrix_table_index.fill(NO_ENTRY);
}
