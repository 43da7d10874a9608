// Compiling a function for one instruction set, to be called only after a
// check of the processor (the processor_has_ functions below): the
// executables still run on any i686 processor. On 32-bit Windows the stack is
// only guaranteed 4-byte alignment, so such functions realign it for their
// vector spills.
#pragma once

// VECTOR_TARGET_FLATTENED also inlines everything the function calls into it:
// templates written once for several instruction sets, and the operations
// they call, become code of the function's set alone.
#if defined(_WIN32)
#define VECTOR_TARGET(isa) __attribute__((target(isa), force_align_arg_pointer))
#define VECTOR_TARGET_FLATTENED(isa) __attribute__((target(isa), flatten, force_align_arg_pointer))
#else
#define VECTOR_TARGET(isa) __attribute__((target(isa)))
#define VECTOR_TARGET_FLATTENED(isa) __attribute__((target(isa), flatten))
#endif

// Whether this processor, and its operating system for the AVX registers, can
// run code compiled for SSE2 or for AVX2.
inline bool processor_has_sse2() {
    return __builtin_cpu_supports("sse2");
}

inline bool processor_has_ssse3() {
    return __builtin_cpu_supports("ssse3");
}

inline bool processor_has_avx2() {
    return __builtin_cpu_supports("avx2");
}

// The bit instructions that come with AVX2 on every processor so far, but have
// flags of their own: BMI, BMI2 and POPCNT.
inline bool processor_has_bit_operations() {
    return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}
