// The product kernels of the AVX-512 family on plain arrays of 16 lanes, for
// tests on any processor, one entry point each way a product meets its output.
#pragma once

#include <cstddef>
#include <cstdint>

// out += left * right, and out = left * right whatever it held, for row-major
// arrays (left rows x inner, right inner x width); sums wrap around.
void multiply_accumulate_portable(const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                                  std::size_t rows, std::size_t inner, std::size_t width);
void multiply_write_portable(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                             std::size_t inner, std::size_t width);
