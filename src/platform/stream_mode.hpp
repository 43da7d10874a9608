// The result's blocks leave in binary mode on Windows: a text-mode stream
// would scan every block for line feeds and pass it on in small pieces. The
// text then ends in the "\r\n" text mode would have written. Elsewhere the
// mode changes nothing and nothing is done. Where the blocks go (a file or a
// pipe) decides their size.
#pragma once

#include <cstdio>

struct BinaryMode {
    int descriptor;
    bool was_text;  // the stream was in text mode and is in binary mode until leave_binary_mode
};

#if defined(_WIN32)
// Puts a descriptor in text mode in binary mode and returns true; one in any
// other mode stays in it (false). Nothing is flushed: the caller's stream
// holds nothing in the old mode, or has been flushed.
bool switch_text_to_binary(int descriptor);
#endif

// Flushes what is pending in the old mode and puts a text-mode `out` in binary
// mode; a stream in any other mode stays in it.
BinaryMode enter_binary_mode(std::FILE* out);

// The line end to write in the mode entered: "\r\n" where a text-mode stream
// was put in binary mode, "\n" otherwise.
const char* line_end_in(const BinaryMode& mode);

// Flushes the text written in binary mode and puts the stream back in text mode.
void leave_binary_mode(std::FILE* out, const BinaryMode& mode);

// Whether `out` writes to a regular file (on Windows a disk file), not a pipe,
// a console or a device.
bool writes_to_regular_file(std::FILE* out);
