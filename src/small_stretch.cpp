/*
 * Multiplies a running product by the next factors for as long as each step stays small, and
 * reports how many it took and the width reached. The plain loop here and the AVX2 one share a
 * signature, so one function pointer, set at start-up, serves the usual entry point, while the
 * other entry point takes the form from its caller.
 */
#include "small_stretch.hpp"

#include <cstring>

#include "product_small.hpp"
#include "small_stretch_avx2.hpp"

namespace {

// One small kernel a product, the product so far alternating between two
// arrays of the stack.
SmallStretch multiply_small_stretch_plain(const std::int32_t* so_far, std::size_t rows, std::size_t inner,
                                          const Matrix* const* factors, std::size_t count, std::int32_t* out) {
    std::int32_t products[2][SMALL_SIDE * SMALL_SIDE];
    const std::int32_t* product = so_far;
    std::size_t height = inner;
    std::size_t taken = 0;
    for (; taken < count; ++taken) {
        const Matrix& factor = *factors[taken];
        const auto width = static_cast<std::size_t>(factor.cols);
        // Tested before the kernel runs, because the array it writes holds no more than SMALL_SIDE
        // * SMALL_SIDE elements.
        if (!is_small_product(rows, height, width)) {
            break;
        }
        // Factor 0 writes array 0, factor 1 reads that and writes array 1, so no kernel overwrites
        // its own operand.
        std::int32_t* next = products[taken % 2];
        multiply_small<SmallInto::WRITTEN>(product, factor.elements.data(), next, rows, height, width);
        product = next;
        height = width;
    }
    // With no factor taken, out stays untouched and the width returned is inner: the product is
    // still so_far.
    if (taken > 0) {
        std::memcpy(out, product, rows * height * sizeof(std::int32_t));
    }
    return {taken, height};
}

using StretchFunction = SmallStretch (*)(const std::int32_t*, std::size_t, std::size_t, const Matrix* const*,
                                         std::size_t, std::int32_t*);

StretchFunction stretch_function(InstructionSet form) {
    return form == InstructionSet::AVX2 ? multiply_small_stretch_avx2 : multiply_small_stretch_plain;
}

// Chosen once: a stretch is a few products, too few to pay for the choice.
const StretchFunction chosen_stretch = stretch_function(best_instruction_set(SMALL_STRETCH_FORMS));

}  // namespace

SmallStretch multiply_small_stretch(const std::int32_t* so_far, std::size_t rows, std::size_t inner,
                                    const Matrix* const* factors, std::size_t count, std::int32_t* out) {
    return chosen_stretch(so_far, rows, inner, factors, count, out);
}

// The form is not checked here, so AVX2 may be passed only where the processor has it.
SmallStretch multiply_small_stretch_with(InstructionSet form, const std::int32_t* so_far, std::size_t rows,
                                         std::size_t inner, const Matrix* const* factors, std::size_t count,
                                         std::int32_t* out) {
    return stretch_function(form)(so_far, rows, inner, factors, count, out);
}
