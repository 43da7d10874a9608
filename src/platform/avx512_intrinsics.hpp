// The AVX-512 intrinsics, for the files that hold AVX-512 forms. GCC 12 takes
// the undefined upper lanes that some of them start from for uninitialised
// values (-Wuninitialized and -Wmaybe-uninitialized, inside its own header),
// so those warnings are off while the header is read.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// What VECTOR_TARGET compiles an AVX-512 form for: the four extensions that
// instruction_set_supported(InstructionSet::AVX512) checks, with everything
// its AVX2 check covers.
#define AVX512_TARGET "avx512f,avx512bw,avx512dq,avx512vl,avx2,bmi,bmi2,popcnt"
