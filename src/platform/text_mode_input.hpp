// The Windows runtime's text-mode reading of standard input, done by matcalc
// itself for files and pipes: the stream is put in binary mode before its first
// read, and its buffer is refilled with raw bytes translated in place.
//
// Microsoft documents the translation in the C runtime reference, on the pages
// "_read", "_setmode", "Translation Mode Constants" (_O_TEXT) and "Text and
// Binary Mode File I/O": a CR LF pair reads as one LF, and a Ctrl-Z (byte 26)
// ends the input. The pages leave out what the translation here keeps as the
// runtime does it: a CR that no LF follows stays a CR; a CR that ends what one
// read returned is decided by the byte after it, wherever the reads' edges fall;
// a Ctrl-Z ends the input for good, on a pipe too, and no later byte is read;
// and the size of the stream's buffer, which is the read's size (set by main).
#pragma once

#include <cstddef>
#include <cstdio>
#include <initializer_list>

#include "platform/vector_target.hpp"

// What a block of raw bytes became, translated at its start.
struct TextBlock {
    std::size_t length;  // bytes of text at the block's start
    bool ends_in_cr;     // its last byte was a CR, left out of `length`: the byte after it decides it
    bool ends_input;     // it held a Ctrl-Z: the text ends after `length` bytes, for good
};

// Translates the `count` raw bytes at `bytes` in place: CR LF becomes LF, any
// other CR stays, and the first Ctrl-Z ends the text. Nothing past the Ctrl-Z
// is looked at, and a CR just before it stays a CR.
TextBlock translate_text_block(unsigned char* bytes, std::size_t count);

// The forms of the translation, widest first: 16 bytes at a time with SSE2,
// or one at a time.
inline constexpr std::initializer_list<InstructionSet> TEXT_MODE_FORMS = {InstructionSet::SSE2, InstructionSet::PLAIN};

// translate_text_block in `form`, one of TEXT_MODE_FORMS that this processor supports.
TextBlock translate_text_block_in_form(InstructionSet form, unsigned char* bytes, std::size_t count);

// On the Windows build, where `in` reads a file or a pipe in the runtime's text
// mode through a buffer of its own (set by setvbuf), puts it in binary mode and
// makes matcalc's refills of it translate as that text mode would; a console,
// anything else, and every other platform keep the runtime's reading. Call it
// before the first read of `in`, for one stream only; from then on its buffer
// is refilled through next_char (platform/stream_buffer.hpp) alone, as the
// runtime's own refill would read raw bytes.
void take_over_text_mode(std::FILE* in);

// The next character of `in` once its buffer is empty, or EOF: the refill of a
// stream taken over by take_over_text_mode, the runtime's for any other.
int refill_stream(std::FILE* in);
