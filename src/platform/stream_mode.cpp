// Standard output's mode on Windows while the result's blocks are written.
#include "platform/stream_mode.hpp"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#if defined(_WIN32)

bool switch_text_to_binary(int descriptor) {
    const int old_mode = _setmode(descriptor, _O_BINARY);
    if (old_mode == _O_TEXT) {
        return true;
    }
    if (old_mode != -1) {
        _setmode(descriptor, old_mode);
    }
    return false;
}

BinaryMode enter_binary_mode(std::FILE* out) {
    std::fflush(out);
    const int descriptor = _fileno(out);
    return {descriptor, switch_text_to_binary(descriptor)};
}

void leave_binary_mode(std::FILE* out, const BinaryMode& mode) {
    if (mode.was_text) {
        std::fflush(out);
        _setmode(mode.descriptor, _O_TEXT);
    }
}

#else

BinaryMode enter_binary_mode(std::FILE*) {
    return {-1, false};
}

void leave_binary_mode(std::FILE*, const BinaryMode&) {}

#endif

const char* line_end_in(const BinaryMode& mode) {
    return mode.was_text ? "\r\n" : "\n";
}
