#include "driver.hpp"

#include <new>

#include "definitions.hpp"
#include "evaluator.hpp"
#include "output.hpp"

namespace {

constexpr char ERROR_MESSAGE[] = "Error: Chybny vstup!\n";

int read_definitions(std::FILE* in) {
    for (;;) {
        switch (read_definition_line(in)) {
        case DEFINITION_ADDED:
            break;
        case DEFINITIONS_END:
            return 0;
        default:
            return EXIT_BAD_INPUT;
        }
    }
}

int calculate(std::FILE* in, std::FILE* out) {
    if (read_definitions(in) != 0) {
        return EXIT_BAD_INPUT;
    }
    Value result;
    if (eval_sum(in, result) != 0) {
        return EXIT_BAD_INPUT;
    }
    print_matrix(out, result.matrix());
    // A full disk or a closed stream must not pass for success.
    if (std::fflush(out) != 0 || std::ferror(out)) {
        return EXIT_BAD_INPUT;
    }
    return 0;
}

}  // namespace

int run_matcalc(std::FILE* in, std::FILE* out, std::FILE* err) {
    int status = EXIT_BAD_INPUT;
    try {
        status = calculate(in, out);
    } catch (const std::bad_alloc&) {
        // Storage ran out: the input described more than this machine can hold.
        status = EXIT_BAD_INPUT;
    }
    matrix_table_release();
    if (status != 0) {
        std::fputs(ERROR_MESSAGE, err);
        std::fflush(err);
    }
    return status;
}
