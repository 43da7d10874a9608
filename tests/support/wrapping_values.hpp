// Element values for the kernels' tests: mostly at or near the 32-bit bounds,
// where a wrong carry or a sum that does not wrap shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// `count` values, two in three from the bounds and their neighbours (and
// 2^16's, where a split multiply carries), the rest any 32-bit value.
std::vector<std::int32_t> wrapping_values(std::size_t count, std::mt19937& random);
