// Writing the result, in the number writer the processor allows.
#include "output/output.hpp"

#include "output/matrix_text.hpp"
#include "output/number_writer_avx2.hpp"
#include "output/number_writer_avx512.hpp"
#include "output/number_writer_plain.hpp"
#include "platform/stream_mode.hpp"

namespace {

// SSE2 and SSSE3 have no number writer of their own, so they share the plain one.
NumberWriter number_writer(InstructionSet form) {
    switch (form) {
    case InstructionSet::PLAIN:
    case InstructionSet::SSE2:
    case InstructionSet::SSSE3:
        return write_numbers_plain;
    case InstructionSet::AVX2:
        return write_numbers_avx2;
    case InstructionSet::AVX512:
        return write_numbers_avx512;
    }
    // Reached only by a value no case names; running off the end here would be undefined
    // behaviour.
    return write_numbers_plain;
}

void print_by_writer(NumberWriter write_numbers, std::FILE* out, const Matrix& m) {
    // The mode is kept because it picks the line end and is handed back once the text is written.
    const BinaryMode mode = enter_binary_mode(out);
    write_matrix_text(write_numbers, out, m, line_end_in(mode));
    leave_binary_mode(out, mode);
}

}  // namespace

void print_matrix(std::FILE* out, const Matrix& m) {
    // Chosen on the first call and kept for later ones.
    static const NumberWriter best = number_writer(best_instruction_set(WRITER_FORMS));
    print_by_writer(best, out, m);
}

// Doesn't check `form` against the processor, so the caller must.
void print_matrix_in_form(InstructionSet form, std::FILE* out, const Matrix& m) {
    print_by_writer(number_writer(form), out, m);
}
