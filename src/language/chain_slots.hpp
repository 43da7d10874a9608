// A chain as the evaluator reads it: its factors in slots that grow as it is
// read, each long run of one square entry folded into its power, so that a
// long chain's storage grows with its runs rather than its factors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "chain/chain.hpp"
#include "matrix/matrix.hpp"

// A run of one entry folded into its power, which the chain's slots point at.
struct ChainPower {
    const Matrix* base;
    Matrix value;
};

// The runs one chain folded, and the storage that raised them.
struct ChainFolds {
    std::deque<ChainPower> powers;  // never moved while a slot points at one
    ChainRun run;
};

// The factors, borrowed, in the first `length` of the slots, and their
// survey. The slots are kept from chain to chain and only grow, so that the
// reader writes each factor straight into room it has. The folds of a chain
// are made at its first fold and released as the next chain's reading starts
// (release_folds), by which time the chain's value or term has been taken.
struct Chain {
    std::vector<const Matrix*> slots;
    std::size_t length = 0;
    ChainSurvey survey;
    std::unique_ptr<ChainFolds> folds;

    ChainFactors factors() const { return {slots.data(), length}; }
};

// Room for more factors after the first `taken` slots, which are full: a
// chain of CHAIN_FOLDED_FROM factors or more first has its long runs folded
// into their powers, and a power of one entry joined to a power of it just
// before; the slots grow where that left less than half of them free.
// Returns how many slots the chain's factors take now, in order; a fold keeps
// their product. Throws std::bad_alloc where storage runs out.
std::size_t make_room(Chain& chain, std::size_t taken);

// Releases the folds of the chain read before, whose powers no slot needs
// once another chain is read into the slots. Inline: asked at every chain.
inline void release_folds(Chain& chain) {
    if (chain.folds != nullptr) {
        chain.folds.reset();
    }
}

// A chain of fewer factors than this is held as read.
constexpr std::size_t CHAIN_FOLDED_FROM = std::size_t{1} << 16;

// The chain's folded power that `factor` is, or null where it is none.
// Inline: asked of every chain of one factor.
inline Matrix* folded_power(Chain& chain, const Matrix* factor) {
    // The slots point at the powers in the order they were made, so the last
    // slot that is a power is the last one made.
    if (chain.folds == nullptr || chain.folds->powers.empty() || factor != &chain.folds->powers.back().value) {
        return nullptr;
    }
    return &chain.folds->powers.back().value;
}
