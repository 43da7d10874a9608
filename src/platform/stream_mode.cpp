// Standard output's mode on Windows while the result's blocks are written, and
// what kind of file it is.
#include "platform/stream_mode.hpp"

#include <cstdint>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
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

bool writes_to_regular_file(std::FILE* out) {
    const std::intptr_t handle = _get_osfhandle(_fileno(out));
    // -1 for a descriptor that is not open, -2 for one with no handle.
    return handle != -1 && handle != -2 && GetFileType(reinterpret_cast<HANDLE>(handle)) == FILE_TYPE_DISK;
}

#else

BinaryMode enter_binary_mode(std::FILE*) {
    return {-1, false};
}

void leave_binary_mode(std::FILE*, const BinaryMode&) {}

bool writes_to_regular_file(std::FILE* out) {
    // The 64-bit form: a 32-bit fstat fails on a large file or inode number.
    struct stat64 status;
    return fstat64(fileno(out), &status) == 0 && S_ISREG(status.st_mode);
}

#endif

const char* line_end_in(const BinaryMode& mode) {
    return mode.was_text ? "\r\n" : "\n";
}
