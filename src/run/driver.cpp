// The program's run: definitions, the expression, the result or the error message.
#include "run/driver.hpp"

#include <new>
#include <stdexcept>

#include "language/definitions.hpp"
#include "language/evaluator.hpp"
#include "language/matrix_table.hpp"
#include "output/output.hpp"

namespace {

constexpr char ERROR_MESSAGE[] = "Error: Chybny vstup!\n";

DefinitionOutcome read_definitions(std::FILE* in) {
    DefinitionOutcome outcome = DefinitionOutcome::DEFINITION_ADDED;
    while (outcome == DefinitionOutcome::DEFINITION_ADDED) {
        outcome = read_definition_line(in);
    }
    return outcome;
}

// The run up to the flushed result; false on any failure of the input or of
// the write. Storage running out arrives as std::bad_alloc, or as
// std::length_error where a container is asked for more than its size type
// allows.
bool calculate(std::FILE* in, std::FILE* out) {
    if (read_definitions(in) != DefinitionOutcome::DEFINITIONS_END) {
        return false;
    }
    Value result;
    if (eval_sum(in, result) != EvalCode::EVAL_OK) {
        return false;
    }
    print_matrix(out, result.matrix());
    // A full disk or a closed stream must not pass for success.
    return std::fflush(out) == 0 && !std::ferror(out);
}

}  // namespace

int run_matcalc(std::FILE* in, std::FILE* out, std::FILE* err) {
    bool calculated = false;
    try {
        calculated = calculate(in, out);
    } catch (const std::bad_alloc&) {
        // The input described more than this machine can hold.
        calculated = false;
    } catch (const std::length_error&) {
        // The same, found by a container before it asked for the storage.
        calculated = false;
    }
    matrix_table_release();
    if (!calculated) {
        std::fputs(ERROR_MESSAGE, err);
        std::fflush(err);
        return EXIT_BAD_INPUT;
    }
    return 0;
}
