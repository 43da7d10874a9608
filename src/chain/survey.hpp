// What a chain's factors tell about it before any planning: the sum of their
// element counts and the largest size, gathered as the chain is read or in a
// pass of its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "matrix/matrix.hpp"

// The factors of a chain, borrowed table entries, in order.
using ChainFactors = std::span<const Matrix* const>;

// A chain's survey, a SurveyTally either way it is gathered. Whether every
// factor is square follows: no element count of a chain whose sizes are at
// most `largest` exceeds largest^2, so the counts reach n times that only
// where every size is `largest`.
struct ChainSurvey {
    std::uint64_t counts = 0;   // the factors' element counts, summed
    std::uint32_t largest = 0;  // the largest row or column count
};

// A survey being gathered a factor at a time, its sum of counts in two 32-bit
// halves: a 32-bit build's reading loop keeps them in registers, where a
// 64-bit sum left it none for anything else.
struct SurveyTally {
    std::uint32_t counts_low = 0;
    std::uint32_t counts_high = 0;
    std::uint32_t largest = 0;
};

// The tally before any factor, of a chain that starts with `first`.
inline SurveyTally tally_start(const Matrix& first) {
    return {0, 0, static_cast<std::uint32_t>(first.rows)};
}

// Adjacent shapes fit, so a factor's rows are the columns before it: only
// its columns can be a new largest size.
inline void note_factor(SurveyTally& tally, const Matrix& factor) {
    const auto cols = static_cast<std::uint32_t>(factor.cols);
    // An element count is at most 2^31: the product stays in 32 bits.
    const std::uint32_t count = static_cast<std::uint32_t>(factor.rows) * cols;
    tally.counts_low += count;
    tally.counts_high += tally.counts_low < count;
    tally.largest = std::max(tally.largest, cols);
}

inline ChainSurvey survey_of(const SurveyTally& tally) {
    return {static_cast<std::uint64_t>(tally.counts_high) << 32 | tally.counts_low, tally.largest};
}

// The tally of a chain of at least one factor, in one pass.
inline SurveyTally tally_chain(ChainFactors factors) {
    SurveyTally tally = tally_start(*factors.front());
    for (const Matrix* f : factors) {
        note_factor(tally, *f);
    }
    return tally;
}

inline ChainSurvey survey_chain(ChainFactors factors) {
    return survey_of(tally_chain(factors));
}
