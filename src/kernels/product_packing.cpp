// The packed product's panels: how much of each factor one block copies; and
// the zeros that the tiles' sums start from where a product is written.
#include "kernels/product_packing.hpp"

#include <cstdint>
#include <vector>

std::int32_t* panel_storage(std::size_t count) {
    constexpr std::size_t ALIGNMENT = 64 / sizeof(std::int32_t);
    static std::vector<std::int32_t> storage;
    if (storage.size() < count + ALIGNMENT) {
        storage.resize(count + ALIGNMENT);
    }
    const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
    return storage.data() + (ALIGNMENT - address / sizeof(std::int32_t) % ALIGNMENT) % ALIGNMENT;
}

const std::int32_t ZERO_TILE[ZERO_TILE_ROWS * ZERO_TILE_WIDTH] = {};
