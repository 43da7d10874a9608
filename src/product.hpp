// Matrix product kernels: the same wrap-around product computed by a plain
// loop or with SSE2 or AVX2, chosen once from what the processor supports.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ProductKernel { PLAIN, SSE2, AVX2 };

// Whether this processor (and its operating system) can run `kernel`.
bool product_kernel_supported(ProductKernel kernel);

// The fastest kernel this processor supports.
ProductKernel best_product_kernel();

// "plain", "sse2" or "avx2", for figures and test messages.
const char* product_kernel_name(ProductKernel kernel);

// out += left * right for row-major arrays: left is rows x inner, right is
// inner x width, out is rows x width, and overlaps neither. Sums wrap around
// in 32 bits.
void multiply_with(ProductKernel kernel, const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                   std::size_t rows, std::size_t inner, std::size_t width);

// out = left * right, whatever `out` held. Cheaper than clearing `out` and
// adding into it: the vector kernels start their sums from zero (on small
// products a cleared output read back at once costs a third of the work, on
// large ones a pass over the output).
void multiply_into(ProductKernel kernel, const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                   std::size_t rows, std::size_t inner, std::size_t width);
