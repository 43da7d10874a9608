// The text-mode translation of raw input bytes, and the Windows refill that uses it.
#include "platform/text_mode_input.hpp"

#include <emmintrin.h>

#if defined(__MINGW32__) && !defined(_UCRT)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/stream_mode.hpp"
#endif

namespace {

constexpr unsigned char CR = '\r';
constexpr unsigned char LF = '\n';
constexpr unsigned char CTRL_Z = 26;

// Translates from `from` on, writing at `to` (at most `from`), one byte at a time.
TextBlock translate_bytes(unsigned char* block, unsigned char* to, const unsigned char* from,
                          const unsigned char* end) {
    for (; from != end; ++from) {
        const unsigned char c = *from;
        if (c == CTRL_Z) {
            return {static_cast<std::size_t>(to - block), false, true};
        }
        if (c == CR) {
            if (from + 1 == end) {
                return {static_cast<std::size_t>(to - block), true, false};
            }
            if (from[1] == LF) {
                continue;
            }
        }
        *to++ = c;
    }
    return {static_cast<std::size_t>(to - block), false, false};
}

// One step of without_dropped: the bytes whose count has the bit SHIFT move down by SHIFT.
template <int SHIFT>
VECTOR_TARGET("sse2")
void move_down(__m128i& bytes, __m128i& before) {
    const __m128i bit = _mm_set1_epi8(SHIFT);
    const __m128i moving = _mm_cmpeq_epi8(_mm_and_si128(before, bit), bit);
    bytes = _mm_or_si128(_mm_andnot_si128(moving, bytes), _mm_srli_si128(_mm_and_si128(moving, bytes), SHIFT));
    before = _mm_or_si128(_mm_andnot_si128(moving, before), _mm_srli_si128(_mm_and_si128(moving, before), SHIFT));
}

// The 16 bytes of `bytes` without those flagged in `dropped` (0xFF each), packed
// to the front: each kept byte moves down by the count of dropped bytes before
// it, in steps of 1, 2, 4 and 8 taken by that count's bits, lowest first, so
// that no moving byte lands on one that stays.
VECTOR_TARGET("sse2")
__m128i without_dropped(__m128i bytes, __m128i dropped) {
    __m128i before = _mm_and_si128(dropped, _mm_set1_epi8(1));
    before = _mm_add_epi8(before, _mm_slli_si128(before, 1));
    before = _mm_add_epi8(before, _mm_slli_si128(before, 2));
    before = _mm_add_epi8(before, _mm_slli_si128(before, 4));
    before = _mm_add_epi8(before, _mm_slli_si128(before, 8));
    // The count up to a kept byte is the count before it; dropped bytes are
    // cleared, stay in place and are overwritten or left behind the text.
    before = _mm_andnot_si128(dropped, before);
    bytes = _mm_andnot_si128(dropped, bytes);
    move_down<1>(bytes, before);
    move_down<2>(bytes, before);
    move_down<4>(bytes, before);
    move_down<8>(bytes, before);
    return bytes;
}

// The CRs and Ctrl-Zs among 16 bytes, flagged 0xFF each.
VECTOR_TARGET("sse2")
__m128i stops_in(__m128i bytes) {
    return _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(CR))),
                        _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(CTRL_Z))));
}

// Up to the first CR or Ctrl-Z the text is the raw bytes where they lie, so
// that stretch, usually the whole block, is only looked at, 64 bytes at a time:
// their least byte tells whether any is a control character (in numbers, a line
// feed a row at most), and only then are they searched for a CR or a Ctrl-Z.
// From there each store writes 16 bytes where at most as many were read, so the
// text never overtakes the raw bytes still to be read; the byte after each 16
// decides a CR at their end, and the last 16 bytes and any Ctrl-Z go one at a
// time.
VECTOR_TARGET_FLATTENED("sse2")
TextBlock translate_sse2(unsigned char* block, std::size_t count) {
    const unsigned char* from = block;
    const unsigned char* const end = block + count;
    const __m128i cr = _mm_set1_epi8(static_cast<char>(CR));
    const __m128i lf = _mm_set1_epi8(static_cast<char>(LF));
    const __m128i ctrl_z = _mm_set1_epi8(static_cast<char>(CTRL_Z));
    const __m128i past_stops = _mm_set1_epi8(static_cast<char>(CTRL_Z + 1));
    while (end - from > 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 48));
        const __m128i least = _mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d));
        const bool all_past_stops = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(least, past_stops), least)) == 0xFFFF;
        if (!all_past_stops && _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(stops_in(a), stops_in(b)),
                                                              _mm_or_si128(stops_in(c), stops_in(d)))) != 0) {
            break;
        }
        from += 64;
    }
    unsigned char* to = block + (from - block);
    while (end - from > 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i is_cr = _mm_cmpeq_epi8(bytes, cr);
        const __m128i is_ctrl_z = _mm_cmpeq_epi8(bytes, ctrl_z);
        if (_mm_movemask_epi8(_mm_or_si128(is_cr, is_ctrl_z)) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
            from += 16;
            to += 16;
            continue;
        }
        if (_mm_movemask_epi8(is_ctrl_z) != 0) {
            break;
        }
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 1));
        const __m128i dropped = _mm_and_si128(is_cr, _mm_cmpeq_epi8(next, lf));
        const unsigned dropped_bits = static_cast<unsigned>(_mm_movemask_epi8(dropped));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), without_dropped(bytes, dropped));
        from += 16;
        to += 16 - __builtin_popcount(dropped_bits);
    }
    return translate_bytes(block, to, from, end);
}

#if defined(__MINGW32__) && !defined(_UCRT)

// The stream taken over, and what its last refill left undecided.
struct TakenOver {
    std::FILE* stream = nullptr;
    bool cr_held = false;  // the last raw byte read was a CR not handed out yet
    bool ended = false;    // a Ctrl-Z was read
};

TakenOver taken_over;

// What the runtime's refill does with a read of 0 (the end) or less (an error).
int stream_ends(std::FILE* in, int got) {
    in->_flag |= got == 0 ? _IOEOF : _IOERR;
    in->_cnt = 0;
    return EOF;
}

// Hands out the first of `length` bytes of text at the buffer's start, as the
// runtime's refill does, and leaves the rest buffered.
int hand_out(std::FILE* in, std::size_t length) {
    in->_ptr = in->_base + 1;
    in->_cnt = static_cast<int>(length) - 1;
    return static_cast<unsigned char>(in->_base[0]);
}

// Reads raw bytes into the stream's own buffer, after a held CR put back at its
// start, until some text comes of them. A read waits only where the runtime's
// would: at the buffer's end the runtime reads ahead one byte after a CR,
// and here the next read does, when the reader asks for it.
int refill_taken_over(std::FILE* in) {
    auto* const buffer = reinterpret_cast<unsigned char*>(in->_base);
    for (;;) {
        if (taken_over.ended) {
            return stream_ends(in, 0);
        }
        const unsigned held = taken_over.cr_held ? 1 : 0;
        if (held != 0) {
            buffer[0] = CR;
        }
        const int got = _read(_fileno(in), buffer + held, static_cast<unsigned>(in->_bufsiz) - held);
        if (got <= 0) {
            if (held != 0) {
                // A CR that nothing follows stays a CR.
                taken_over.cr_held = false;
                return hand_out(in, 1);
            }
            return stream_ends(in, got);
        }
        const TextBlock text = translate_text_block(buffer, held + static_cast<unsigned>(got));
        taken_over.cr_held = text.ends_in_cr;
        taken_over.ended = text.ends_input;
        if (text.length != 0) {
            return hand_out(in, text.length);
        }
    }
}

#endif

}  // namespace

TextBlock translate_text_block_in_form(InstructionSet form, unsigned char* bytes, std::size_t count) {
    if (form == InstructionSet::PLAIN) {
        return translate_bytes(bytes, bytes, bytes, bytes + count);
    }
    return translate_sse2(bytes, count);
}

TextBlock translate_text_block(unsigned char* bytes, std::size_t count) {
    static const InstructionSet form = best_instruction_set(TEXT_MODE_FORMS);
    return translate_text_block_in_form(form, bytes, count);
}

#if defined(__MINGW32__) && !defined(_UCRT)

void take_over_text_mode(std::FILE* in) {
    const int descriptor = _fileno(in);
    const DWORD type = GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)));
    if ((type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) || in->_base == nullptr || in->_bufsiz < 2 ||
        taken_over.stream != nullptr) {
        return;
    }
    if (switch_text_to_binary(descriptor)) {
        taken_over.stream = in;
    }
}

int refill_stream(std::FILE* in) {
    if (in == taken_over.stream) {
        return refill_taken_over(in);
    }
    return _getc_nolock(in);
}

#else

void take_over_text_mode(std::FILE*) {}

int refill_stream(std::FILE* in) {
    return std::getc(in);
}

#endif
