// The product kernels in SSE2, called only where the processor has it, one
// entry point each way a product meets its output.
#pragma once

#include <cstddef>
#include <cstdint>

// out += left * right, and out = left * right whatever it held, for row-major
// arrays (left rows x inner, right inner x width); sums wrap around.
void multiply_accumulate_sse2(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                              std::size_t inner, std::size_t width);
void multiply_write_sse2(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                         std::size_t inner, std::size_t width);
