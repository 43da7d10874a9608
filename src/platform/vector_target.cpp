// Which instruction sets this processor and its operating system allow.
#include "platform/vector_target.hpp"

#include <cpuid.h>

#include <cstdint>

namespace {

struct Registers {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// A leaf the processor doesn't report gives all zeros, so every feature bit tested in the result
// reads as absent.
Registers cpuid(unsigned leaf, unsigned subleaf) {
    Registers r;
    if (__get_cpuid_count(leaf, subleaf, &r.eax, &r.ebx, &r.ecx, &r.edx) == 0) {
        return Registers();
    }
    return r;
}

// The state components the operating system saves on a task switch. The
// instruction is spelled out, since compiling for it would need a target of
// its own; it is only reached once OSXSAVE says it exists.
std::uint64_t enabled_state() {
    unsigned low = 0;
    unsigned high = 0;
    // ECX = 0 picks the register to read; its 64 bits come back split, the high half in EDX and
    // the low half in EAX.
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

bool has(unsigned word, int bit) {
    return ((word >> bit) & 1u) != 0;
}

constexpr std::uint64_t SSE_AND_AVX_STATE = 0x6;  // XMM and YMM registers
// 0xe6 is 0x6 with bits 5, 6 and 7 added, so this state includes the AVX one.
constexpr std::uint64_t AVX512_STATE = 0xe6;      // and the opmasks, ZMM0-15's upper halves, ZMM16-31

struct Support {
    bool sse2 = false;
    bool ssse3 = false;
    bool avx2 = false;
    bool avx512 = false;
};

// Each set also requires the narrower one before it, so an early return leaves the wider sets
// false.
Support read_support() {
    Support s;
    const Registers basic = cpuid(0, 0);
    if (basic.eax < 1) {
        return s;
    }
    const Registers features = cpuid(1, 0);
    s.sse2 = has(features.edx, 26);
    s.ssse3 = s.sse2 && has(features.ecx, 9);
    const bool osxsave = has(features.ecx, 27);
    const bool avx = has(features.ecx, 28);
    // Leaf 7 must exist before it is queried, and enabled_state would fault as an invalid
    // instruction without OSXSAVE.
    if (basic.eax < 7 || !osxsave || !avx) {
        return s;
    }
    const std::uint64_t state = enabled_state();
    const Registers extended = cpuid(7, 0);
    const bool popcnt = has(features.ecx, 23);
    const bool bmi = has(extended.ebx, 3) && has(extended.ebx, 8);
    // The masked state is compared with the whole mask because every component is needed: a state
    // of 0x3 gives 0x2, not 0x6, and AVX2 stays off.
    s.avx2 = s.ssse3 && (state & SSE_AND_AVX_STATE) == SSE_AND_AVX_STATE && has(extended.ebx, 5) && bmi && popcnt;
    const bool f = has(extended.ebx, 16);
    const bool dq = has(extended.ebx, 17);
    const bool bw = has(extended.ebx, 30);
    const bool vl = has(extended.ebx, 31);
    s.avx512 = s.avx2 && (state & AVX512_STATE) == AVX512_STATE && f && dq && bw && vl;
    return s;
}

}  // namespace

bool instruction_set_supported(InstructionSet set) {
    // Detected once, on the first call; later calls reuse the result.
    static const Support support = read_support();
    switch (set) {
    case InstructionSet::PLAIN:
        return true;
    case InstructionSet::SSE2:
        return support.sse2;
    case InstructionSet::SSSE3:
        return support.ssse3;
    case InstructionSet::AVX2:
        return support.avx2;
    case InstructionSet::AVX512:
        return support.avx512;
    }
    return false;
}

// The first supported entry wins, so callers list the widest form first. PLAIN is the answer for
// an empty list too, even where the list doesn't name it.
InstructionSet best_instruction_set(std::initializer_list<InstructionSet> forms) {
    for (const InstructionSet set : forms) {
        if (instruction_set_supported(set)) {
            return set;
        }
    }
    return InstructionSet::PLAIN;
}

const char* instruction_set_name(InstructionSet set) {
    switch (set) {
    case InstructionSet::PLAIN:
        return "plain";
    case InstructionSet::SSE2:
        return "sse2";
    case InstructionSet::SSSE3:
        return "ssse3";
    case InstructionSet::AVX2:
        return "avx2";
    case InstructionSet::AVX512:
        return "avx512";
    }
    return "?";
}
