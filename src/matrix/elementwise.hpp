// Element-wise sums and differences of whole arrays, with 32-bit wrap-around.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "platform/vector_target.hpp"

// The forms of the sums, widest first: AVX-512, AVX2 and SSE2 vectors, or a plain loop.
inline constexpr std::initializer_list<InstructionSet> ELEMENTWISE_FORMS = {
    InstructionSet::AVX512, InstructionSet::AVX2, InstructionSet::SSE2, InstructionSet::PLAIN};

// out[i] = a[i] + b[i], or a[i] - b[i], for i below count, with the form
// `form`, one of ELEMENTWISE_FORMS that this processor supports. `out` may be
// `a` or `b` itself, but must not overlap them otherwise.
void add_arrays(InstructionSet form, const std::int32_t* a, const std::int32_t* b, std::int32_t* out,
                std::size_t count);
void subtract_arrays(InstructionSet form, const std::int32_t* a, const std::int32_t* b, std::int32_t* out,
                     std::size_t count);
