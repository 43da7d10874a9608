// Helpers the bench programs share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// The median of `values` (taken by value: it is sorted), the mean of the middle
// two for an even count; at least one value.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
