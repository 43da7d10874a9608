// Products whose every size is between 1 and 4: a kernel for each shape and
// each way into the output, in the tables that multiply_small reads.
#include "product/product_small.hpp"

#include <utility>

namespace {

// One row of out at a time. The right factor's elements are read once a row
// rather than kept: on 32-bit x86 there are too few registers to keep them,
// and the reads hit the same cache line.
template <Into INTO, std::size_t INNER, std::size_t WIDTH>
void small_kernel(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows) {
    for (std::size_t i = 0; i < rows; ++i) {
        const std::int32_t* left_row = left + i * INNER;
        std::int32_t* out_row = out + i * WIDTH;
        std::uint32_t sums[WIDTH];
        for (std::size_t j = 0; j < WIDTH; ++j) {
            sums[j] = static_cast<std::uint32_t>(left_row[0]) * static_cast<std::uint32_t>(right[j]);
        }
        for (std::size_t k = 1; k < INNER; ++k) {
            const auto factor = static_cast<std::uint32_t>(left_row[k]);
            for (std::size_t j = 0; j < WIDTH; ++j) {
                sums[j] += factor * static_cast<std::uint32_t>(right[k * WIDTH + j]);
            }
        }
        for (std::size_t j = 0; j < WIDTH; ++j) {
            const auto old = static_cast<std::uint32_t>(out_row[j]);
            const std::uint32_t value = INTO == Into::WRITE ? sums[j]
                                        : INTO == Into::ADD ? old + sums[j]
                                                            : old - sums[j];
            out_row[j] = static_cast<std::int32_t>(value);
        }
    }
}

template <Into INTO, std::size_t... SHAPES>
constexpr SmallKernels small_kernels(std::index_sequence<SHAPES...>) {
    return {{small_kernel<INTO, SHAPES / SMALL_SIDE + 1, SHAPES % SMALL_SIDE + 1>...}};
}

constexpr auto EVERY_SHAPE = std::make_index_sequence<SMALL_SIDE * SMALL_SIDE>();

}  // namespace

const SmallKernels SMALL_WRITTEN = small_kernels<Into::WRITE>(EVERY_SHAPE);
const SmallKernels SMALL_ADDED = small_kernels<Into::ADD>(EVERY_SHAPE);
const SmallKernels SMALL_SUBTRACTED = small_kernels<Into::SUBTRACT>(EVERY_SHAPE);
