// The definition section, read line by line into the matrix table.
#include "language/definitions.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "input/input.hpp"
#include "language/matrix_table.hpp"
#include "matrix/matrix.hpp"

using enum DefinitionOutcome;

namespace {

bool is_name(int c) {
    return c >= 'A' && c <= 'Z';
}

// rows := row { ";" row } "]", every row as long as the first, which must not
// be empty. row := { number }. A matrix too large to hold ends the run from
// the element storage (std::bad_alloc).
DefinitionOutcome read_rows(std::FILE* in, Matrix& m) {
    const std::size_t cols = read_numbers(in, m.elements);
    // A first row without numbers leaves no column count to divide by.
    if (cols == 0) {
        return DEFINITION_MALFORMED;
    }
    for (;;) {
        switch (skip_blanks(in)) {
        case ']':
            m.cols = static_cast<std::int32_t>(cols);
            m.rows = static_cast<std::int32_t>(m.elements.size() / cols);
            return DEFINITION_ADDED;
        case ';':
            if (read_numbers(in, m.elements) != cols) {
                return DEFINITION_MALFORMED;
            }
            break;
        default:
            return DEFINITION_MALFORMED;
        }
    }
}

// A redefinition is read and checked in full but never kept: its numbers go
// into one storage that the next redefinition reads into again, so that a run
// of them costs no allocation each, and a run of large ones no fresh pages
// each. Large storage is released where a new definition or the end of the
// definitions comes, so that what they need later can have its memory.
constexpr std::size_t REUSED_ELEMENTS_MOST = std::size_t{1} << 16;

Matrix& redefinition_storage() {
    static Matrix storage;
    return storage;
}

void release_redefinition_storage_if_large() {
    Matrix& m = redefinition_storage();
    if (m.elements.capacity() > REUSED_ELEMENTS_MOST) {
        m = Matrix{};
    }
}

// The rows after "[" and the line's end into `m`, whose elements go first.
DefinitionOutcome read_matrix(std::FILE* in, Matrix& m) {
    m.elements.resize(0);
    if (read_rows(in, m) != DEFINITION_ADDED || skip_blanks(in) != '\n') {
        return DEFINITION_MALFORMED;
    }
    return DEFINITION_ADDED;
}

}  // namespace

// line := blanks ( "\n" | name blanks "=" blanks "[" rows blanks "\n" )
DefinitionOutcome read_definition_line(std::FILE* in) {
    const int first = skip_blanks(in);
    if (first == '\n') {
        release_redefinition_storage_if_large();
        return DEFINITIONS_END;
    }
    if (!is_name(first) || skip_blanks(in) != '=' || skip_blanks(in) != '[') {
        return DEFINITION_MALFORMED;
    }
    if (matrix_table_find(first) != nullptr) {
        return read_matrix(in, redefinition_storage());
    }
    release_redefinition_storage_if_large();
    Matrix m;
    const DefinitionOutcome outcome = read_matrix(in, m);
    if (outcome == DEFINITION_ADDED) {
        m.name = static_cast<char>(first);
        matrix_table_append(std::move(m));
    }
    return outcome;
}
