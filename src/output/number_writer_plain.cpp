// The plain number writer: decimal text two digits at a time.
#include "output/number_writer_plain.hpp"

alignas(64) constinit const DigitQuads DIGIT_QUADS = digit_quads();

char* write_numbers_plain(char* out, const std::int32_t* elements, std::size_t count) {
    for (const std::int32_t* const end = elements + count; elements != end; ++elements) {
        *out++ = ' ';
        out = format_decimal(out, *elements);
    }
    return out;
}
