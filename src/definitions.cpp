#include "definitions.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "evaluator.hpp"
#include "input.hpp"

std::vector<Matrix> matrix_table;

namespace {

bool is_name(int c) {
    return c >= 'A' && c <= 'Z';
}

// Room grows 8, 16, 32, ... so that appending stays amortised constant.
void make_room_for_one_more(std::vector<Matrix>& v) {
    if (v.size() == v.capacity()) {
        v.reserve(v.capacity() == 0 ? 8 : 2 * v.capacity());
    }
}

// rows := row { ";" row } "]", every row as long as the first, which must not be empty.
bool read_rows(std::FILE* in, Matrix& m) {
    // row := { number }; a matrix too large to hold ends the run from the
    // element storage (std::bad_alloc).
    m.elements.reserve(8);
    const std::size_t cols = read_numbers(in, m.elements);
    // A first row without numbers leaves no column count to divide by.
    if (cols == 0) {
        return false;
    }
    for (;;) {
        switch (skip_blanks(in)) {
        case ']':
            m.cols = static_cast<std::int32_t>(cols);
            m.rows = static_cast<std::int32_t>(m.elements.size() / cols);
            return true;
        case ';':
            if (read_numbers(in, m.elements) != cols) {
                return false;
            }
            break;
        default:
            return false;
        }
    }
}

}  // namespace

int read_definition_line(std::FILE* in) {
    const int first = skip_blanks(in);
    if (first == '\n') {
        return DEFINITIONS_END;
    }
    if (!is_name(first)) {
        return DEFINITION_MALFORMED;
    }
    if (skip_blanks(in) != '=' || skip_blanks(in) != '[') {
        return DEFINITION_MALFORMED;
    }
    Matrix m;
    m.name = static_cast<char>(first);
    if (!read_rows(in, m) || skip_blanks(in) != '\n') {
        return DEFINITION_MALFORMED;
    }
    matrix_table_append(std::move(m));
    return DEFINITION_ADDED;
}

void matrix_table_append(Matrix&& m) {
    make_room_for_one_more(matrix_table);
    matrix_table.push_back(std::move(m));
}

void matrix_table_release() {
    std::vector<Matrix>().swap(matrix_table);
}

int read_operand(std::FILE* in, const Matrix*& entry) {
    const int name = skip_blanks(in);
    for (const Matrix& candidate : matrix_table) {
        if (static_cast<unsigned char>(candidate.name) == name) {
            entry = &candidate;
            return 0;
        }
    }
    return EVAL_FAIL;
}
