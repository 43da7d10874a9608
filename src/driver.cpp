#include "driver.hpp"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <new>

#include "definitions.hpp"
#include "evaluator.hpp"

namespace {

constexpr char ERROR_MESSAGE[] = "Error: Chybny vstup!\n";

// Collects output text and hands it to the stream in large blocks.
class OutputBuffer {
public:
    explicit OutputBuffer(std::FILE* out) : out_(out) {}
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;
    ~OutputBuffer() { flush(); }

    void put(char c) {
        if (used_ == sizeof(text_)) {
            flush();
        }
        text_[used_++] = c;
    }

    void put_number(std::int32_t value) {
        if (sizeof(text_) - used_ < MAX_NUMBER_LENGTH) {
            flush();
        }
        used_ = static_cast<std::size_t>(std::to_chars(text_ + used_, text_ + sizeof(text_), value).ptr - text_);
    }

private:
    static constexpr std::size_t MAX_NUMBER_LENGTH = 11;  // "-2147483648"

    void flush() {
        std::fwrite(text_, 1, used_, out_);
        used_ = 0;
    }

    std::FILE* out_;
    std::size_t used_ = 0;
    char text_[1 << 16];
};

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
    Matrix result;
    if (eval_sum(in, result) != 0) {
        return EXIT_BAD_INPUT;
    }
    print_matrix(out, result);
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

void print_matrix(std::FILE* out, const Matrix& m) {
    OutputBuffer text(out);
    text.put('[');
    for (std::int32_t i = 0; i < m.rows; ++i) {
        if (i > 0) {
            text.put(';');
        }
        for (std::int32_t j = 0; j < m.cols; ++j) {
            if (i > 0 || j > 0) {
                text.put(' ');
            }
            text.put_number(m.elements[static_cast<std::size_t>(i) * static_cast<std::size_t>(m.cols) + static_cast<std::size_t>(j)]);
        }
    }
    text.put(']');
    text.put('\n');
}
