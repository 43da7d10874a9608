// The dynamic programme over a chain's groupings, a window at a time.
#include "chain/programme.hpp"

#include <algorithm>

#include "chain/costs.hpp"
#include "chain/plan.hpp"

namespace {

using Kind = ChainStep::Kind;

constexpr std::int16_t POWER_CHOICE = -1;

}  // namespace

// The nodes of factors [begin, end), after the product of those before `begin`
// when `onto_running`.
void ChainProgramme::collect_nodes(ChainFactors factors, std::size_t begin, std::size_t end, bool onto_running) {
    std::vector<Node>& nodes = nodes_;
    nodes.clear();
    if (onto_running) {
        nodes.push_back({rows_of(factors.front()), rows_of(factors[begin]), nullptr, -1, 1});
    }
    for (std::size_t t = begin; t < end; ++t) {
        nodes.push_back({rows_of(factors[t]), cols_of(factors[t]), factors[t], static_cast<std::int32_t>(t), 1});
    }
    for (std::size_t t = nodes.size() - 1; t-- > 0;) {
        if (nodes[t].entry != nullptr && nodes[t].entry == nodes[t + 1].entry) {
            nodes[t].run = nodes[t + 1].run + 1;
        }
    }
}

// The classic dynamic programme over groupings: cost(i, j) is the fewest
// multiply-adds that form nodes i..j, by splitting them in two or, inside a
// run of one entry, by repeated squaring. Ties keep the split nearest the
// right end, so that an order which does not matter stays left to right.
std::uint64_t ChainProgramme::fill_tables() {
    const std::vector<Node>& nodes = nodes_;
    const std::size_t m = nodes.size();
    costs_.assign(m * m, 0);
    choices_.assign(m * m, 0);
    for (std::size_t length = 2; length <= m; ++length) {
        for (std::size_t i = 0; i + length <= m; ++i) {
            const std::size_t j = i + length - 1;
            std::uint64_t best = CHAIN_UNREPRESENTABLE;
            auto choice = static_cast<std::int16_t>(j - 1);
            if (representable(nodes[i].rows, nodes[j].cols)) {
                const std::uint64_t outer = nodes[i].rows * nodes[j].cols;
                for (std::size_t s = j; s-- > i;) {
                    const std::uint64_t c = saturating_add(saturating_add(costs_[i * m + s], costs_[(s + 1) * m + j]),
                                                           outer * nodes[s].cols);
                    if (c < best) {
                        best = c;
                        choice = static_cast<std::int16_t>(s);
                    }
                }
                if (nodes[i].run >= length) {
                    const std::uint64_t c = power_cost(nodes[i].rows, static_cast<std::uint32_t>(length));
                    if (c < best) {
                        best = c;
                        choice = POWER_CHOICE;
                    }
                }
            }
            costs_[i * m + j] = best;
            choices_[i * m + j] = choice;
        }
    }
    return costs_[m - 1];
}

// The tables' grouping in post-order, from an explicit stack of intervals.
void ChainProgramme::emit_from_tables(std::vector<ChainStep>& steps) {
    const std::vector<Node>& nodes = nodes_;
    const std::size_t m = nodes.size();
    pending_.clear();
    pending_.push_back({0, m - 1, 0});
    while (!pending_.empty()) {
        Interval& top = pending_.back();
        const std::size_t i = top.first;
        const std::size_t j = top.last;
        const std::int16_t choice = choices_[i * m + j];
        if (i == j) {
            if (nodes[i].entry != nullptr) {
                steps.push_back({Kind::FACTOR, nodes[i].factor, 0});
            }
            pending_.pop_back();
        } else if (choice == POWER_CHOICE) {
            steps.push_back({Kind::POWER, nodes[i].factor, static_cast<std::int32_t>(j - i + 1)});
            pending_.pop_back();
        } else if (top.visits == 0) {
            top.visits = 1;
            pending_.push_back({i, static_cast<std::size_t>(choice), 0});
        } else if (top.visits == 1) {
            top.visits = 2;
            pending_.push_back({static_cast<std::size_t>(choice) + 1, j, 0});
        } else {
            steps.push_back({Kind::MULTIPLY, 0, 0});
            pending_.pop_back();
        }
    }
}

std::size_t window_end(ChainFactors factors, std::size_t begin, std::size_t window) {
    const std::size_t n = factors.size();
    const std::size_t longest = std::min(n, begin + window);
    if (longest == n) {
        return n;
    }
    const std::uint64_t rows = rows_of(factors.front());
    for (std::size_t end = longest; end > begin; --end) {
        if (representable(rows, cols_of(factors[end - 1]))) {
            return end;
        }
    }
    return longest;
}

std::uint64_t ChainProgramme::plan_windows(ChainFactors factors, std::size_t window, std::vector<ChainStep>& steps) {
    window = std::min(window, CHAIN_EXACT_LIMIT);
    // Tables for the longest window from the start: a sum whose chains grow
    // from term to term does not grow them again and again.
    const std::size_t most_nodes = std::max(window, CHAIN_LONGEST_WINDOW) + 1;
    nodes_.reserve(most_nodes);
    costs_.reserve(most_nodes * most_nodes);
    choices_.reserve(most_nodes * most_nodes);
    pending_.reserve(2 * most_nodes);
    std::uint64_t cost = 0;
    for (std::size_t begin = 0; begin < factors.size();) {
        const std::size_t end = window_end(factors, begin, window);
        collect_nodes(factors, begin, end, begin > 0);
        cost = saturating_add(cost, fill_tables());
        emit_from_tables(steps);
        begin = end;
    }
    return cost;
}
