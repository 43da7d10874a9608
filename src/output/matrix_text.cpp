// The bracket notation of a matrix, written through large blocks.
#include "output/matrix_text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Output text is assembled in a block of this size and handed to the stream whole.
constexpr std::size_t OUTPUT_BLOCK = 1 << 16;

}  // namespace

void write_matrix_text(NumberWriter write_numbers, std::FILE* out, const Matrix& m, const char* line_end) {
    static char text[OUTPUT_BLOCK];
    char* p = text;
    // Past the limit there may not be room for a ";", an element and "]\r\n".
    char* const limit = text + OUTPUT_BLOCK - 1 - NUMBER_STORE - 3;
    *p++ = '[';
    const std::int32_t* element = m.elements.data();
    for (std::int32_t i = 0; i < m.rows; ++i) {
        if (p > limit) {
            std::fwrite(text, 1, static_cast<std::size_t>(p - text), out);
            p = text;
        }
        if (i > 0) {
            *p++ = ';';
        }
        std::size_t left_in_row = static_cast<std::size_t>(m.cols);
        if (i == 0 && left_in_row > 0) {
            p = format_decimal(p, *element++);
            --left_in_row;
        }
        // Every element but the very first follows a space, also after a ";".
        // Elements go in runs of as many as surely fit before the limit, so
        // that the room is not tested for each.
        while (left_in_row > 0) {
            if (p > limit) {
                std::fwrite(text, 1, static_cast<std::size_t>(p - text), out);
                p = text;
            }
            const std::size_t fits = static_cast<std::size_t>(limit - p) / NUMBER_TEXT + 1;
            const std::size_t run = fits < left_in_row ? fits : left_in_row;
            p = write_numbers(p, element, run);
            element += run;
            left_in_row -= run;
        }
    }
    *p++ = ']';
    const std::size_t line_end_length = std::strlen(line_end);
    std::memcpy(p, line_end, line_end_length);
    p += line_end_length;
    std::fwrite(text, 1, static_cast<std::size_t>(p - text), out);
}
