// Reading characters and numbers from the input stream.
#pragma once

#include <cstddef>
#include <cstdio>
#include <initializer_list>

#include "matrix/matrix.hpp"
#include "platform/stream_buffer.hpp"
#include "platform/vector_target.hpp"

// What read_char returns at the end of input (or when the stream cannot be read).
constexpr int INPUT_END = EOF;

// Returns the next byte (0 to 255; a byte of 255 is an ordinary character) or INPUT_END.
inline int read_char(std::FILE* in) {
    return next_char(in);
}

// A reader of the bytes `in` has buffered, through a position of its own that
// can stay in a register: the expression is read a character at a time, and a
// store to the stream for each would cost more than the character. At the
// buffer's end it reads one character through the runtime, as getc does, so it
// never waits for more input than that. The stream is behind the cursor until
// sync_cursor, which the cursor's end of life calls too; nothing else may read
// the stream while a cursor is alive.
struct InputCursor {
    explicit InputCursor(std::FILE* stream);
    ~InputCursor();
    InputCursor(const InputCursor&) = delete;
    InputCursor& operator=(const InputCursor&) = delete;

    std::FILE* in;
    const unsigned char* next;
    const unsigned char* end;
};

// Takes what the runtime has buffered at the cursor's stream.
inline void take_buffered_bytes(InputCursor& cursor) {
    const ByteRun run = buffered_bytes(cursor.in);
    cursor.next = run.begin;
    cursor.end = run.end;
}

// Marks every byte the cursor has handed out as read in its stream.
inline void sync_cursor(InputCursor& cursor) {
    consume_bytes(cursor.in, static_cast<std::size_t>(cursor.next - buffered_bytes(cursor.in).begin));
}

inline InputCursor::InputCursor(std::FILE* stream) : in(stream), next(nullptr), end(nullptr) {
    take_buffered_bytes(*this);
}

inline InputCursor::~InputCursor() {
    sync_cursor(*this);
}

// read_char through the cursor.
inline int read_char(InputCursor& cursor) {
    if (cursor.next != cursor.end) {
        return *cursor.next++;
    }
    // The runtime refills its buffer, and the cursor goes on in what it buffered.
    sync_cursor(cursor);
    const int c = next_char(cursor.in);
    take_buffered_bytes(cursor);
    return c;
}

// Reads spaces and tabs and returns the first other character, consumed.
inline int skip_blanks(InputCursor& cursor) {
    int c = read_char(cursor);
    while (c == ' ' || c == '\t') {
        c = read_char(cursor);
    }
    return c;
}

inline int skip_blanks(std::FILE* in) {
    InputCursor cursor(in);
    return skip_blanks(cursor);
}

// Reads decimal integers the way repeated "%d" conversions do, appending them to
// `out` until a conversion fails, and returns how many it read. Each conversion
// skips white space (space, \t, \n, \v, \f, \r), takes one optional sign, then
// the digits; values outside the signed 32-bit range clamp to the nearer bound.
// The character that makes a conversion fail is left unread, while a sign read
// before it stays consumed. Uses the widest form of the reader that runs here.
std::size_t read_numbers(std::FILE* in, Elements& out);

// The forms of the number reader, widest first, all alike in what they read:
// many bytes classified at once with AVX2 or SSSE3, or one at a time (PLAIN,
// the scalar reader).
inline constexpr std::initializer_list<InstructionSet> NUMBER_READER_FORMS = {
    InstructionSet::AVX512, InstructionSet::AVX2, InstructionSet::SSSE3, InstructionSet::PLAIN};

// read_numbers with the form `form`, one of NUMBER_READER_FORMS that this
// processor supports.
std::size_t read_numbers_in_form(InstructionSet form, std::FILE* in, Elements& out);

// Whether this build reads numbers straight out of the C runtime's stream
// buffer; where it does not, every character goes through getc.
bool reads_stream_buffer();

// How many bytes of `in` the number reader sees buffered and not read yet
// (always 0 where it does not read the stream buffer).
std::size_t buffered_byte_count(std::FILE* in);
