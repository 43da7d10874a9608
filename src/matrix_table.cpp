#include "matrix_table.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

std::vector<Matrix> matrix_table;

namespace {

constexpr std::int32_t NO_ENTRY = -1;

// The index of each letter's entry, by the letter's byte value. Indices rather
// than pointers, because the table's storage moves as it grows.
std::array<std::int32_t, 256> entry_index = [] {
    std::array<std::int32_t, 256> none{};
    none.fill(NO_ENTRY);
    return none;
}();

}  // namespace

const Matrix* matrix_table_find(int name) {
    if (name < 0 || name > 255) {
        return nullptr;
    }
    const std::int32_t index = entry_index[static_cast<std::size_t>(name)];
    return index == NO_ENTRY ? nullptr : &matrix_table[static_cast<std::size_t>(index)];
}

void matrix_table_append(Matrix&& m) {
    entry_index[static_cast<unsigned char>(m.name)] = static_cast<std::int32_t>(matrix_table.size());
    matrix_table.push_back(std::move(m));
}

void matrix_table_release() {
    std::vector<Matrix>().swap(matrix_table);
    entry_index.fill(NO_ENTRY);
}
