// The product kernels in SSE2, built from the SSE2 operation set.
#include "product/product_sse2.hpp"

#include "kernels/product_ops_sse2.hpp"
#include "kernels/product_shape.hpp"

namespace {

// The methods are built with "sse2" as their target, so a caller must have established that the
// processor supports it before entering either function below.
PRODUCT_METHODS(Sse2Methods, Sse2, VECTOR_TARGET_FLATTENED("sse2"));

}  // namespace

void multiply_accumulate_sse2(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                              std::size_t inner, std::size_t width) {
    multiply_by_shape<Sse2Methods, Into::ADD>(left, right, out, rows, inner, width);
}

// Adding or overwriting is a template argument, so it is settled when compiled and costs no test
// at run time.
void multiply_write_sse2(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                         std::size_t inner, std::size_t width) {
    multiply_by_shape<Sse2Methods, Into::WRITE>(left, right, out, rows, inner, width);
}
