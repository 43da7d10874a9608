// The small chain: its plain forms and the form chosen for the processor.
#include "chain/small_chain.hpp"

#include <cstring>

#include "chain/small_chain_avx2.hpp"
#include "product/product_small.hpp"

namespace {

// One small kernel a product, the product so far alternating between two
// arrays of the stack.
SmallPrefix multiply_small_prefix_plain(const std::int32_t* so_far, std::size_t rows, std::size_t inner,
                                        const Matrix* const* factors, std::size_t count, std::int32_t* out) {
    // Two arrays because a kernel reads one product while it writes the next: the target must not
    // be the array that `product` points to.
    std::int32_t products[2][SMALL_SIDE * SMALL_SIDE];
    const std::int32_t* product = so_far;
    // The columns of the product so far, which the next factor's rows must match; `rows` stays the
    // same for the whole chain.
    std::size_t height = inner;
    std::size_t taken = 0;
    for (; taken < count; ++taken) {
        const Matrix& factor = *factors[taken];
        const auto width = static_cast<std::size_t>(factor.cols);
        // Tested before the kernel writes, since `products` has room for SMALL_SIDE * SMALL_SIDE
        // elements and no more. The factor that fails is not counted in `taken`.
        if (!is_small_product(rows, height, width)) {
            break;
        }
        // Factor 0 reads `so_far` and fills products[0], factor 1 reads that and fills
        // products[1], factor 2 goes back to products[0]; `so_far` itself is never written.
        std::int32_t* next = products[taken % 2];
        multiply_small(Into::WRITE, product, factor.elements.data(), next, rows, height, width);
        product = next;
        height = width;
    }
    // With nothing taken, `product` is still `so_far`, whose size was never found to be small, so
    // nothing is copied and `out` keeps its contents. Otherwise the elements lie without gaps: a
    // 2x3 product copies 6 of them.
    if (taken > 0) {
        std::memcpy(out, product, rows * height * sizeof(std::int32_t));
    }
    // With nothing taken, the width returned is `inner` as it was passed in.
    return {taken, height};
}

// The small prefix up to the last factor, then the last product into `out`.
bool multiply_small_chain_plain(const Matrix* const* factors, std::size_t count, Into into, std::int32_t* out) {
    const Matrix& first = *factors[0];
    const auto rows = static_cast<std::size_t>(first.rows);
    std::int32_t product[SMALL_SIDE * SMALL_SIDE];
    const std::int32_t* before_last = first.elements.data();
    std::size_t height = static_cast<std::size_t>(first.cols);
    // The prefix takes the factors strictly between the first and the last: of 4, factors[1] and
    // factors[2]. With 2 there are none, and the first factor's own elements are read in place.
    if (count > 2) {
        const SmallPrefix prefix =
            multiply_small_prefix_plain(before_last, rows, height, factors + 1, count - 2, product);
        // A prefix that stopped early has written at most the local `product`, so the caller still
        // finds `out` as it was and can multiply another way.
        if (prefix.taken != count - 2) {
            return false;
        }
        before_last = product;
        height = prefix.cols;
    }
    const Matrix& last = *factors[count - 1];
    const auto width = static_cast<std::size_t>(last.cols);
    // The prefix did not cover the last product, and for two factors this is the only size test.
    if (!is_small_product(rows, height, width)) {
        return false;
    }
    // `into` applies to this product alone; the ones before it are plain writes into local
    // storage.
    multiply_small(into, before_last, last.elements.data(), out, rows, height, width);
    return true;
}

// Right to left, one small kernel a product, then the first product into `out`.
bool multiply_small_chain_from_right_plain(const Matrix* const* factors, std::size_t count, Into into,
                                           std::int32_t* out) {
    const Matrix& last = *factors[count - 1];
    const auto cols = static_cast<std::size_t>(last.cols);
    std::int32_t products[2][SMALL_SIDE * SMALL_SIDE];
    const std::int32_t* after = last.elements.data();
    auto height = static_cast<std::size_t>(last.rows);
    // The test reads `t` before it is decremented, so the body sees count - 2 down to 1: for 4
    // factors, 2 and then 1; for 2 factors, nothing. factors[0] is left for the product into
    // `out`.
    for (std::size_t t = count - 1; t-- > 1;) {
        const Matrix& factor = *factors[t];
        const auto rows = static_cast<std::size_t>(factor.rows);
        // Here `cols` is fixed by the last factor, and `height` is the row count of the product
        // formed so far.
        if (!is_small_product(rows, height, cols)) {
            return false;
        }
        // `t` falls by one each time, so its parity alternates and the target is never the array
        // `after` points to.
        std::int32_t* next = products[t % 2];
        multiply_small(Into::WRITE, factor.elements.data(), after, next, rows, height, cols);
        after = next;
        height = rows;
    }
    const Matrix& first = *factors[0];
    const auto rows = static_cast<std::size_t>(first.rows);
    // Last point at which the chain can be refused, as `out` is first written just below.
    if (!is_small_product(rows, height, cols)) {
        return false;
    }
    multiply_small(into, first.elements.data(), after, out, rows, height, cols);
    return true;
}

// One form's three entry points, kept together so that prefix and whole chains come from the same
// form.
struct SmallChainForm {
    SmallPrefix (*prefix)(const std::int32_t*, std::size_t, std::size_t, const Matrix* const*, std::size_t,
                          std::int32_t*);
    bool (*chain)(const Matrix* const*, std::size_t, Into, std::int32_t*);
    bool (*chain_from_right)(const Matrix* const*, std::size_t, Into, std::int32_t*);
};

// Any form other than AVX2 gets the plain functions. The initialisers are positional and must
// follow the order of the members.
SmallChainForm small_chain_form(InstructionSet form) {
    return form == InstructionSet::AVX2 ? SmallChainForm{multiply_small_prefix_avx2, multiply_small_chain_avx2,
                                                         multiply_small_chain_from_right_avx2}
                                        : SmallChainForm{multiply_small_prefix_plain, multiply_small_chain_plain,
                                                         multiply_small_chain_from_right_plain};
}

// Chosen once: a small chain is a few products, too few to pay for the choice.
const SmallChainForm chosen_form = small_chain_form(best_instruction_set(SMALL_CHAIN_FORMS));

}  // namespace

SmallPrefix multiply_small_prefix(const std::int32_t* so_far, std::size_t rows, std::size_t inner,
                                  const Matrix* const* factors, std::size_t count, std::int32_t* out) {
    return chosen_form.prefix(so_far, rows, inner, factors, count, out);
}

bool multiply_small_chain(const Matrix* const* factors, std::size_t count, Into into, std::int32_t* out) {
    return chosen_form.chain(factors, count, into, out);
}

bool multiply_small_chain_from_right(const Matrix* const* factors, std::size_t count, Into into, std::int32_t* out) {
    return chosen_form.chain_from_right(factors, count, into, out);
}

// Looks the form up on each call and ignores `chosen_form`. Nothing here tests that the processor
// supports `form`; the caller must have done so.
SmallPrefix multiply_small_prefix_in_form(InstructionSet form, const std::int32_t* so_far, std::size_t rows,
                                          std::size_t inner, const Matrix* const* factors, std::size_t count,
                                          std::int32_t* out) {
    return small_chain_form(form).prefix(so_far, rows, inner, factors, count, out);
}

bool multiply_small_chain_in_form(InstructionSet form, const Matrix* const* factors, std::size_t count, Into into,
                                  std::int32_t* out) {
    return small_chain_form(form).chain(factors, count, into, out);
}

bool multiply_small_chain_from_right_in_form(InstructionSet form, const Matrix* const* factors, std::size_t count,
                                             Into into, std::int32_t* out) {
    return small_chain_form(form).chain_from_right(factors, count, into, out);
}
