// Compiling a function for one instruction set, to be called only after a
// check of the processor (__builtin_cpu_supports): the executables still run
// on any i686 processor. On 32-bit Windows the stack is only guaranteed 4-byte
// alignment, so such functions realign it for their vector spills.
#pragma once

#if defined(_WIN32)
#define VECTOR_TARGET(isa) __attribute__((target(isa), force_align_arg_pointer))
#else
#define VECTOR_TARGET(isa) __attribute__((target(isa)))
#endif
