// The bytes of an input stream that its C runtime has buffered and not handed
// out yet. Numbers are read straight out of that buffer where the platform's
// FILE shows it: the buffer is filled through next_char alone (the runtime's
// refill, or on Windows matcalc's own text-mode refill of a file or a pipe), so
// every read still goes through the stream, its text-mode translation
// included, and no read waits for more input than one character.
// Where FILE is opaque the run is always empty and every character goes
// through getc.
#pragma once

#include <cstddef>
#include <cstdio>

#include "platform/text_mode_input.hpp"

struct ByteRun {
    const unsigned char* begin;
    const unsigned char* end;
};

#if defined(__GLIBC__)

constexpr bool READS_STREAM_BUFFER = true;

// The bytes filled and not read yet.
inline ByteRun buffered_bytes(std::FILE* in) {
    return {reinterpret_cast<const unsigned char*>(in->_IO_read_ptr),
            reinterpret_cast<const unsigned char*>(in->_IO_read_end)};
}

// Marks the first `count` of them as read.
inline void consume_bytes(std::FILE* in, std::size_t count) {
    in->_IO_read_ptr += count;
}

// The next character, or EOF, through the runtime (which refills the buffer).
inline int next_char(std::FILE* in) {
    return getc_unlocked(in);
}

#elif defined(__MINGW32__) && !defined(_UCRT)

// mingw-w64 on msvcrt.dll, whose FILE shows its buffer; the UCRT's FILE is opaque.
constexpr bool READS_STREAM_BUFFER = true;

inline ByteRun buffered_bytes(std::FILE* in) {
    const auto* begin = reinterpret_cast<const unsigned char*>(in->_ptr);
    return {begin, begin + (in->_cnt > 0 ? in->_cnt : 0)};
}

inline void consume_bytes(std::FILE* in, std::size_t count) {
    in->_ptr += count;
    in->_cnt -= static_cast<int>(count);
}

// Refills go through refill_stream: on a stream in matcalc's own text mode
// (platform/text_mode_input.hpp) it translates what it reads into this buffer.
inline int next_char(std::FILE* in) {
    if (in->_cnt > 0) {
        --in->_cnt;
        return static_cast<unsigned char>(*in->_ptr++);
    }
    return refill_stream(in);
}

#else

constexpr bool READS_STREAM_BUFFER = false;

inline ByteRun buffered_bytes(std::FILE*) {
    return {nullptr, nullptr};
}

inline void consume_bytes(std::FILE*, std::size_t) {}

inline int next_char(std::FILE* in) {
    return std::getc(in);
}

#endif
