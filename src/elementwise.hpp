// Element-wise sums and differences of whole arrays, with 32-bit wrap-around:
// a plain loop, or SSE2 or AVX2 chosen once from what the processor supports.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ElementKernel { PLAIN, SSE2, AVX2 };

// Whether this processor (and its operating system) can run `kernel`.
bool element_kernel_supported(ElementKernel kernel);

// out[i] = a[i] + b[i], or a[i] - b[i], for i below count. `out` may be `a` or
// `b` itself, but must not overlap them otherwise.
void add_arrays(ElementKernel kernel, const std::int32_t* a, const std::int32_t* b, std::int32_t* out,
                std::size_t count);
void subtract_arrays(ElementKernel kernel, const std::int32_t* a, const std::int32_t* b, std::int32_t* out,
                     std::size_t count);

// The fastest kernel this processor supports.
ElementKernel best_element_kernel();

// "plain", "sse2" or "avx2", for tests and benchmarks.
const char* element_kernel_name(ElementKernel kernel);
