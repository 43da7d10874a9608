// The dynamic programme over a chain's groupings: the fewest multiply-adds of
// any grouping and powering of a window of factors, and the steps of that
// grouping, a window at a time onto the product so far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "chain/survey.hpp"

struct ChainStep;

// Chains of up to this many factors may be planned whole, for the fewest
// multiply-adds; longer ones a window at a time. The programme's tables hold
// (window + 1)^2 entries, and its choices are 16-bit: no window is longer.
constexpr std::size_t CHAIN_EXACT_LIMIT = 64;

// Factors per window of a chain planned in windows, at most.
constexpr std::size_t CHAIN_LONGEST_WINDOW = 16;

// Where the window of at most `window` factors from `begin` ends: the chain's
// end, or the last factor of that window after which the product so far has
// a size that can be represented, or (where there is none) its last factor.
std::size_t window_end(ChainFactors factors, std::size_t begin, std::size_t window);

// The programme's tables, kept from chain to chain.
class ChainProgramme {
public:
    // Appends to `steps` the fewest multiply-adds inside each window of at
    // most `window` factors (held to CHAIN_EXACT_LIMIT), each window folded
    // into the product of those before it, and returns their multiply-adds
    // (saturating), or CHAIN_UNREPRESENTABLE. Never more than left to right,
    // since left to right is one of the orders each window weighs. A window
    // ends at its last factor after which the product so far can be
    // represented (window_end), so that wherever each window holds such a
    // point, a window whose factors have a representable grouping gets one.
    std::uint64_t plan_windows(ChainFactors factors, std::size_t window, std::vector<ChainStep>& steps);

private:
    // A factor, or (with no entry) the product of every factor before the
    // window, already formed.
    struct Node {
        std::uint64_t rows;
        std::uint64_t cols;
        const Matrix* entry;
        std::int32_t factor;
        std::uint32_t run;  // how many nodes from this one on are the same entry
    };

    // Nodes first..last of the grouping being read out, and how many of its
    // two halves have been.
    struct Interval {
        std::size_t first;
        std::size_t last;
        int visits;
    };

    void collect_nodes(ChainFactors factors, std::size_t begin, std::size_t end, bool onto_running);
    std::uint64_t fill_tables();
    void emit_from_tables(std::vector<ChainStep>& steps);

    std::vector<Node> nodes_;
    std::vector<std::uint64_t> costs_;   // by i * m + j: the fewest multiply-adds forming nodes i..j
    std::vector<std::int16_t> choices_;  // the same: the split after which they are formed, or a power
    std::vector<Interval> pending_;
};
