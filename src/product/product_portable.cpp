// The AVX-512 family's product kernels on plain arrays, for every processor.
#include "product/product_portable.hpp"

#include "kernels/product_ops_portable.hpp"
#include "kernels/product_shape.hpp"

namespace {

// The attribute here is flatten alone, with no instruction set named as in the SSE2 and AVX
// families, which is what lets these methods run on any processor the program is built for.
PRODUCT_METHODS(Portable16Methods, Portable16, __attribute__((flatten)));

}  // namespace

void multiply_accumulate_portable(const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                                  std::size_t rows, std::size_t inner, std::size_t width) {
    multiply_by_shape<Portable16Methods, Into::ADD>(left, right, out, rows, inner, width);
}

// Needs no clearing pass before it, because Into::WRITE makes the old contents of `out`
// irrelevant.
void multiply_write_portable(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                             std::size_t inner, std::size_t width) {
    multiply_by_shape<Portable16Methods, Into::WRITE>(left, right, out, rows, inner, width);
}
