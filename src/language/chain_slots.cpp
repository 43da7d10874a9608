// The slots of a chain being read: their growth, and the folding of long runs
// of one square entry into their powers.
#include "language/chain_slots.hpp"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "chain/chain.hpp"

namespace {

// Room for this many factors is made at a chain's first, and doubled as needed.
constexpr std::size_t FIRST_SLOTS = 16;

// A run is folded where it has at least this many factors and this many times
// its entry's side. Any order that multiplies through such a run a factor at
// a time takes at least side^2 multiply-adds for each of its k factors; the
// power takes at most 62 products of side^3 (k is below 2^31), so the fold is
// never worse than such an order, and a chain too short to save much is left
// as it is.
constexpr std::size_t SHORTEST_FOLDED_RUN = 8192;
constexpr std::size_t FOLDED_RUN_PER_SIDE = 64;
constexpr std::uint32_t MOST_FOLDED_EXPONENT = (std::uint32_t{1} << 31) - 1;

bool folds(const Matrix& entry, std::size_t run) {
    const auto side = static_cast<std::size_t>(entry.rows);
    return run >= SHORTEST_FOLDED_RUN && entry.rows == entry.cols && run / FOLDED_RUN_PER_SIDE >= side;
}

// Whether the first `taken` slots may hold a run long enough to fold: each
// such run covers a whole block of half its shortest length, whose slots are
// then one entry. Sixteen of each block's slots tell most chains without one.
bool may_fold(const std::vector<const Matrix*>& slots, std::size_t taken) {
    constexpr std::size_t BLOCK = SHORTEST_FOLDED_RUN / 2;
    constexpr std::size_t STEP = BLOCK / 16;
    for (std::size_t begin = 0; begin + BLOCK <= taken; begin += BLOCK) {
        bool same = true;
        for (std::size_t at = begin + STEP - 1; same && at < begin + BLOCK; at += STEP) {
            same = slots[at] == slots[begin];
        }
        if (same) {
            return true;
        }
    }
    return false;
}

// entry^run into the chain's slots from `kept`, joined to the power of entry
// just before it where there is one; returns the slots taken.
std::size_t fold_run(Chain& chain, const Matrix* entry, std::size_t run, std::size_t kept) {
    Matrix power;
    multiply_power(*entry, static_cast<std::uint32_t>(run), chain.folds->run, power);
    Matrix* before = kept > 0 ? folded_power(chain, chain.slots[kept - 1]) : nullptr;
    if (before != nullptr && chain.folds->powers.back().base == entry) {
        Matrix joined;
        multiply(*before, power, joined);
        *before = std::move(joined);
        return kept;
    }
    chain.folds->powers.push_back({entry, std::move(power)});
    chain.slots[kept] = &chain.folds->powers.back().value;
    return kept + 1;
}

// Folds every run of the first `taken` slots that `folds`, compacting them;
// returns the slots taken.
std::size_t fold_runs(Chain& chain, std::size_t taken) {
    std::vector<const Matrix*>& slots = chain.slots;
    std::size_t kept = 0;
    for (std::size_t t = 0; t < taken;) {
        const Matrix* entry = slots[t];
        std::size_t run = 1;
        while (t + run < taken && slots[t + run] == entry) {
            ++run;
        }
        if (folds(*entry, run)) {
            // In pieces whose exponents multiply_power takes, below 2^31 (a
            // 64-bit build's slots may hold a longer run); each piece joins
            // the power before it.
            for (std::size_t rest = run; rest > 0;) {
                const std::size_t piece = std::min<std::size_t>(rest, MOST_FOLDED_EXPONENT);
                kept = fold_run(chain, entry, piece, kept);
                rest -= piece;
            }
        } else {
            // Nothing moves before the first fold.
            if (kept != t) {
                std::fill_n(slots.begin() + static_cast<std::ptrdiff_t>(kept), run, entry);
            }
            kept += run;
        }
        t += run;
    }
    return kept;
}

}  // namespace

std::size_t make_room(Chain& chain, std::size_t taken) {
    std::vector<const Matrix*>& slots = chain.slots;
    if (taken >= CHAIN_FOLDED_FROM && may_fold(slots, taken)) {
        if (chain.folds == nullptr) {
            chain.folds = std::make_unique<ChainFolds>();
        }
        taken = fold_runs(chain, taken);
        if (taken <= slots.size() / 2) {
            return taken;
        }
    }
    // Where twice as many cannot be had, fewer more are taken, halving what
    // is added down to FIRST_SLOTS, so that a long chain may fill the address
    // space rather than stop at the last power of two that fits. The slots
    // stay as they were when even that fails, or when they cannot grow at all.
    const std::size_t size = slots.size();
    const std::size_t most = slots.max_size();
    if (size == most) {
        throw std::bad_alloc();
    }
    std::size_t grown = std::max(FIRST_SLOTS, size < most - size ? 2 * size : most);
    for (;;) {
        try {
            // Exactly that many: resize alone would double whatever it was asked.
            slots.reserve(grown);
            slots.resize(grown);
            return taken;
        } catch (const std::bad_alloc&) {
            if (grown - size <= FIRST_SLOTS) {
                throw;
            }
            grown = size + (grown - size) / 2;
        }
    }
}
