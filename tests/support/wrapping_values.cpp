/*
 * Draws test elements from a short list of edge values, mixed with arbitrary ones.
 */
#include "wrapping_values.hpp"

std::vector<std::int32_t> wrapping_values(std::size_t count, std::mt19937& random) {
    static const std::int32_t edges[] = {INT32_MIN, INT32_MIN + 1, -65536,        -1,       0, 1,
                                         65535,     65536,         INT32_MAX - 1, INT32_MAX};
    std::vector<std::int32_t> values(count);
    for (std::int32_t& value : values) {
        // One draw picks the kind and a second the value, so a given generator state repeats the
        // same array.
        value = random() % 3 == 0 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(random()))
                                  : edges[static_cast<std::size_t>(random() % (sizeof edges / sizeof edges[0]))];
    }
    return values;
}
