// The instruction sets that matcalc's vector code is written for, the one
// check of the processor that says which of them can run here, and the
// attribute that compiles a function for one of them. Vector code is called
// only after that check, so the executables still run on any i686 processor.
// On 32-bit Windows the stack is only guaranteed 4-byte alignment, so such
// functions realign it for their vector spills.
#pragma once

#include <initializer_list>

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

// Each set includes the ones before it. AVX2 here also means the bit
// instructions that came with it (BMI, BMI2, POPCNT), and AVX512 the
// foundation with its byte, word, doubleword and vector-length extensions
// (F, BW, DQ, VL), as every AVX-512 processor so far has them together.
enum class InstructionSet { PLAIN, SSE2, SSSE3, AVX2, AVX512 };

// Whether this processor, and its operating system for the wider registers
// (the OSXSAVE bit and the state that XGETBV reports enabled), can run code
// compiled for `set`. Read from the processor once.
bool instruction_set_supported(InstructionSet set);

// The first of `forms` that this processor supports, or PLAIN where none is:
// a module lists the forms it has, widest first.
InstructionSet best_instruction_set(std::initializer_list<InstructionSet> forms);

// "plain", "sse2", "ssse3", "avx2" or "avx512", for tests and figures.
const char* instruction_set_name(InstructionSet set);
