#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "forms.hpp"
#include "matrix/elementwise.hpp"
#include "wrapping_values.hpp"

namespace {

std::int32_t wrapped(std::int32_t a, std::int32_t b, bool subtract) {
    const auto x = static_cast<std::uint32_t>(a);
    const auto y = static_cast<std::uint32_t>(b);
    return static_cast<std::int32_t>(subtract ? x - y : x + y);
}

enum class Into { FRESH, FIRST, SECOND };

// Every kernel, adding and subtracting, into a fresh array or in place over
// either operand, on counts around the vector widths and on arrays starting
// one element past an aligned one; the element after the end stays untouched.
TEST(ElementKernels, EveryKernelWrapsLikeTheScalarSumInEveryPlace) {
    std::mt19937 random(3);
    for (const InstructionSet kernel : forms_run_here("sums", ELEMENTWISE_FORMS)) {
        for (std::size_t count = 0; count <= 40; ++count) {
            for (const bool subtract : {false, true}) {
                for (const Into into : {Into::FRESH, Into::FIRST, Into::SECOND}) {
                    SCOPED_TRACE(testing::Message()
                                 << instruction_set_name(kernel) << " count " << count
                                 << (subtract ? " subtract" : " add") << " into " << static_cast<int>(into));
                    std::vector<std::int32_t> a = wrapping_values(count + 2, random);
                    std::vector<std::int32_t> b = wrapping_values(count + 2, random);
                    std::vector<std::int32_t> fresh = wrapping_values(count + 2, random);
                    std::vector<std::int32_t> expected = into == Into::FIRST ? a : into == Into::SECOND ? b : fresh;
                    for (std::size_t i = 1; i <= count; ++i) {
                        expected[i] = wrapped(a[i], b[i], subtract);
                    }
                    std::int32_t* out = into == Into::FIRST ? a.data() : into == Into::SECOND ? b.data() : fresh.data();
                    (subtract ? subtract_arrays : add_arrays)(kernel, a.data() + 1, b.data() + 1, out + 1, count);
                    const std::vector<std::int32_t>& result = into == Into::FIRST    ? a
                                                              : into == Into::SECOND ? b
                                                                                     : fresh;
                    EXPECT_EQ(result, expected);
                }
            }
        }
    }
}

// Long arrays, which the widest form takes from a 64-byte boundary of the
// output on: counts around where it starts doing so, every offset of the
// output from such a boundary (and of the operands, which move with it or
// not), in place and not; the elements around the range stay untouched.
TEST(ElementKernels, LongArraysAtEveryAlignment) {
    std::mt19937 random(5);
    for (const InstructionSet kernel : forms_run_here("sums", ELEMENTWISE_FORMS)) {
        for (const std::size_t count : {255u, 256u, 257u, 271u, 272u, 273u, 1000u}) {
            for (std::size_t offset = 0; offset < 17; ++offset) {
                for (const bool subtract : {false, true}) {
                    for (const Into into : {Into::FRESH, Into::FIRST, Into::SECOND}) {
                        SCOPED_TRACE(testing::Message()
                                     << instruction_set_name(kernel) << " count " << count << " offset " << offset
                                     << (subtract ? " subtract" : " add") << " into " << static_cast<int>(into));
                        std::vector<std::int32_t> a = wrapping_values(count + 34, random);
                        std::vector<std::int32_t> b = wrapping_values(count + 34, random);
                        std::vector<std::int32_t> fresh = wrapping_values(count + 34, random);
                        // The fresh output sits at another offset than the operands.
                        const std::size_t out_offset = into == Into::FRESH ? (offset * 7) % 17 : offset;
                        std::vector<std::int32_t> expected = into == Into::FIRST ? a : into == Into::SECOND ? b : fresh;
                        for (std::size_t i = 0; i < count; ++i) {
                            expected[out_offset + i] = wrapped(a[offset + i], b[offset + i], subtract);
                        }
                        std::vector<std::int32_t>& result = into == Into::FIRST ? a : into == Into::SECOND ? b : fresh;
                        (subtract ? subtract_arrays : add_arrays)(kernel, a.data() + offset, b.data() + offset,
                                                                  result.data() + out_offset, count);
                        EXPECT_EQ(result, expected);
                    }
                }
            }
        }
    }
}

// matrix.cpp takes the first form that runs here: the widest, and at worst the
// plain loop, which runs anywhere.
TEST(ElementKernels, FormsAreListedWidestFirstDownToThePlainLoop) {
    EXPECT_TRUE(widest_first_down_to_plain(ELEMENTWISE_FORMS));
}

}  // namespace
