// The bracket notation of a matrix, written through large blocks.
#include "output/matrix_text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/stream_mode.hpp"

namespace {

// Past a block's limit there may not be room for a ";", an element and "]\r\n".
constexpr std::size_t ROOM_AT_LIMIT = 1 + NUMBER_STORE + 3;

struct TextBlock {
    char* start;
    char* limit;
    bool destination_checked;
};

// The larger block, made the first time a large result goes to a file. A
// static array of its size would spread the program's other static data over
// more pages, each one a page fault at every start.
char* file_block() {
    static const std::unique_ptr<char[]> block(new (std::nothrow) char[FILE_OUTPUT_BLOCK]);
    return block.get();
}

// Whether the text still to come, at the length a number has had so far, is
// large. Rows without columns are all separators, however many.
bool large_text_left(std::size_t text_so_far, std::size_t numbers_so_far, std::size_t numbers_left) {
    return numbers_so_far > 0 &&
           std::uint64_t{text_so_far} * numbers_left >= std::uint64_t{LARGE_TEXT_LEFT} * numbers_so_far;
}

// Called where `p` is past the block's limit, with `numbers_so_far` numbers in
// blocks and `numbers_left` after them; returns where the text goes on. The
// block is handed to `out` and the next one starts over it, but where the
// first block fills with a large text still to come and `out` is a regular
// file, the text carries on in the larger block instead (so the small results
// never look at their destination).
char* make_room(TextBlock& block, char* p, std::size_t numbers_so_far, std::size_t numbers_left, std::FILE* out) {
    const std::size_t held = static_cast<std::size_t>(p - block.start);
    if (!block.destination_checked) {
        block.destination_checked = true;
        char* const larger =
            large_text_left(held, numbers_so_far, numbers_left) && writes_to_regular_file(out) ? file_block() : nullptr;
        if (larger != nullptr) {
            std::memcpy(larger, block.start, held);
            block = {larger, larger + FILE_OUTPUT_BLOCK - ROOM_AT_LIMIT, true};
            return larger + held;
        }
    }
    std::fwrite(block.start, 1, held, out);
    return block.start;
}

}  // namespace

void write_matrix_text(NumberWriter write_numbers, std::FILE* out, const Matrix& m, const char* line_end) {
    static char first_block[OUTPUT_BLOCK];
    TextBlock block{first_block, first_block + OUTPUT_BLOCK - ROOM_AT_LIMIT, false};
    char* p = block.start;
    *p++ = '[';
    const std::int32_t* const first = m.elements.data();
    const std::int32_t* const last = first + m.elements.size();
    const std::int32_t* element = first;
    for (std::int32_t i = 0; i < m.rows; ++i) {
        if (p > block.limit) {
            p = make_room(block, p, static_cast<std::size_t>(element - first), static_cast<std::size_t>(last - element),
                          out);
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
            if (p > block.limit) {
                p = make_room(block, p, static_cast<std::size_t>(element - first),
                              static_cast<std::size_t>(last - element), out);
            }
            const std::size_t fits = static_cast<std::size_t>(block.limit - p) / NUMBER_TEXT + 1;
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
    std::fwrite(block.start, 1, static_cast<std::size_t>(p - block.start), out);
}
