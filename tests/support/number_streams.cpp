/*
 * Turns what a number reader does with a stream into one list of events that can be compared
 * between readers, and supplies streams whose reads are cut at uneven but repeatable places.
 */
#include "number_streams.hpp"

#include <sys/types.h>

#include <algorithm>
#include <cstring>

NumberEvents read_number_events(InstructionSet reader, std::FILE* in, std::size_t room) {
    NumberEvents events;
    Elements values;
    values.reserve(room);
    for (;;) {
        const std::size_t before = values.size();
        const std::size_t count = read_numbers_in_form(reader, in, values);
        if (count != values.size() - before) {
            events.push_back(MISCOUNTED_RUN);
        }
        events.insert(events.end(), values.begin() + static_cast<std::ptrdiff_t>(before), values.end());
        // The character that stopped the run must be consumed, or the next run would stop at it
        // again without progress. The offset of 2^40 keeps it apart from any 32-bit element.
        const int stopper = read_char(in);
        events.push_back(END_OF_RUN + stopper);
        if (stopper == INPUT_END) {
            return events;
        }
    }
}

#if defined(__GLIBC__)
namespace {

ssize_t read_some(void* cookie, char* buffer, std::size_t size) {
    auto* source = static_cast<ShortReads*>(cookie);
    const std::string& text = *source->text;
    if (source->position >= text.size()) {
        return 0;
    }
    // Never 0, which would mean end of file; longest must not be 0 either. Byte 97 at position 0
    // with seed 0 and longest 4 gives 1 + 679 % 4 = 4.
    const std::size_t chunk =
        1 + (static_cast<unsigned char>(text[source->position]) * 7u + source->position + source->seed * 2654435761u) %
                source->longest;
    const std::size_t count = std::min({chunk, size, text.size() - source->position});
    std::memcpy(buffer, text.data() + source->position, count);
    source->position += count;
    return static_cast<ssize_t>(count);
}

}  // namespace

Stream short_reads_of(const std::string& text, std::size_t longest, ShortReads& source, std::size_t seed) {
    // The stream keeps the address of source, which points at text, so text must outlive the
    // stream as well.
    source = ShortReads{&text, 0, longest, seed};
    return Stream(fopencookie(&source, "r", cookie_io_functions_t{read_some, nullptr, nullptr, nullptr}));
}
#endif
