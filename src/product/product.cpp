// Matrix products: the family chosen for the processor and the entry points that reach it.
#include "product/product.hpp"

#include <cstddef>
#include <cstdint>

#include "kernels/product_scalar.hpp"
#include "platform/vector_target.hpp"
#include "product/product_avx2.hpp"
#include "product/product_avx512.hpp"
#include "product/product_portable.hpp"
#include "product/product_sse2.hpp"

namespace {

void multiply_accumulate_plain(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                               std::size_t inner, std::size_t width) {
    multiply_plain(left, right, out, rows, inner, width);
}

void multiply_write_plain(const std::int32_t* left, const std::int32_t* right, std::int32_t* out, std::size_t rows,
                          std::size_t inner, std::size_t width) {
    // multiply_plain adds into `out`, so the old contents must be cleared first or they would end
    // up in the result.
    clear_elements(out, rows * width);
    multiply_plain(left, right, out, rows, inner, width);
}

// product_family picks rows by position, so inserting or moving a row here means changing its
// indices too. The portable16 row shares PLAIN with the first one, so a lookup by set never
// returns it; it is reached through product_families.
const ProductFamily FAMILIES[] = {
    {"plain", InstructionSet::PLAIN, nullptr, multiply_accumulate_plain, multiply_write_plain},
    {"portable16", InstructionSet::PLAIN, &AVX512_CONFIG, multiply_accumulate_portable, multiply_write_portable},
    {"sse2", InstructionSet::SSE2, &SSE2_CONFIG, multiply_accumulate_sse2, multiply_write_sse2},
    {"avx2", InstructionSet::AVX2, &AVX2_CONFIG, multiply_accumulate_avx2, multiply_write_avx2},
    {"avx512", InstructionSet::AVX512, &AVX512_CONFIG, multiply_accumulate_avx512, multiply_write_avx512},
};

const ProductFamily& fastest_family() {
    return product_family(best_instruction_set({InstructionSet::AVX512, InstructionSet::AVX2, InstructionSet::SSE2}));
}

}  // namespace

std::span<const ProductFamily> product_families() {
    return FAMILIES;
}

const ProductFamily& product_family(InstructionSet set) {
    switch (set) {
    case InstructionSet::PLAIN:
        return FAMILIES[0];
    case InstructionSet::SSE2:
    case InstructionSet::SSSE3:
        return FAMILIES[2];
    case InstructionSet::AVX2:
        return FAMILIES[3];
    case InstructionSet::AVX512:
        return FAMILIES[4];
    }
    // Reached by a value that no case names; the plain loop needs no vector instructions.
    return FAMILIES[0];
}

// Bound during static initialization, so an initializer in another source file must not count on
// it being ready.
const ProductFamily& chosen_product_family = fastest_family();

// The caller must know that the processor runs `set`, as nothing is checked here. Unlike the
// overloads without a set, this one sends small and tiny products to the family too: 2 x 2 times 2
// x 2 with AVX2 runs the kernel in FAMILIES[3], not multiply_small.
void multiply_accumulate(InstructionSet set, const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                         std::size_t rows, std::size_t inner, std::size_t width) {
    product_family(set).accumulate(left, right, out, rows, inner, width);
}

void multiply_write(InstructionSet set, const std::int32_t* left, const std::int32_t* right, std::int32_t* out,
                    std::size_t rows, std::size_t inner, std::size_t width) {
    product_family(set).write(left, right, out, rows, inner, width);
}
