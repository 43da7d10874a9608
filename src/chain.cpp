#include "chain.hpp"

#include <algorithm>
#include <new>
#include <utility>

namespace {

using Kind = ChainStep::Kind;

constexpr std::uint64_t INFINITE = CHAIN_UNREPRESENTABLE;

// Factors per window of a long chain: small enough that planning a window
// costs little beside multiplying it.
constexpr std::size_t LONG_WINDOW = 16;

// A^2 and A^3 take as many products by squaring as by A * A * A, so only
// longer runs become powers where the order does not matter otherwise.
constexpr std::uint32_t SHORTEST_POWER_RUN = 4;

// The storage of a small intermediate is kept for the next product: a long
// chain of small factors would otherwise allocate for every one of them.
constexpr std::size_t SPARE_ELEMENTS = std::size_t{1} << 14;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > INFINITE - b ? INFINITE : a + b;
}

std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) {
    return a != 0 && b > INFINITE / a ? INFINITE : a * b;
}

// Counts are at most 2^31, so the product of two cannot wrap.
bool representable(std::uint64_t rows, std::uint64_t cols) {
    return rows * cols <= max_element_count();
}

// rows x inner times inner x cols; once the result is representable the
// three counts multiply to less than 2^62.
std::uint64_t product_cost(std::uint64_t rows, std::uint64_t inner, std::uint64_t cols) {
    return representable(rows, cols) ? rows * cols * inner : INFINITE;
}

// Products that raising to the k-th power by repeated squaring takes: one
// squaring per bit below the highest, one multiplication per further set bit.
std::uint64_t power_products(std::uint32_t k) {
    const auto squarings = static_cast<std::uint64_t>(31 - __builtin_clz(k));
    return squarings + static_cast<std::uint64_t>(__builtin_popcount(k)) - 1;
}

std::uint64_t power_cost(std::uint64_t side, std::uint32_t k) {
    return saturating_multiply(power_products(k), side * side * side);
}

// One operand of a window's product: a factor of the chain, or (first, with no
// entry) the product of everything before the window, already on the stack.
struct Node {
    std::uint64_t rows;
    std::uint64_t cols;
    const Matrix* entry;
    std::int32_t factor;
    std::uint32_t run;  // how many nodes from this one on are the same entry
};

constexpr std::int16_t POWER_CHOICE = -1;

// Plans the chain a window at a time; the tables are kept between windows.
class Planner {
public:
    // Appends the steps for factors [begin, end) to `steps`, as a product of its
    // own or, when `onto_running`, folded into the product of the factors before
    // `begin`. Returns the window's multiply-adds, or INFINITE.
    std::uint64_t plan_window(const std::vector<const Matrix*>& factors, std::size_t begin, std::size_t end,
                              bool onto_running, std::vector<ChainStep>& steps) {
        collect_nodes(factors, begin, end, onto_running);
        if (is_uniform()) {
            return plan_uniform(steps);
        }
        const std::uint64_t cost = fill_tables();
        emit_from_tables(steps);
        return cost;
    }

private:
    void collect_nodes(const std::vector<const Matrix*>& factors, std::size_t begin, std::size_t end,
                       bool onto_running) {
        nodes_.clear();
        if (onto_running) {
            nodes_.push_back({static_cast<std::uint64_t>(factors.front()->rows),
                              static_cast<std::uint64_t>(factors[begin]->rows), nullptr, -1, 1});
        }
        for (std::size_t t = begin; t < end; ++t) {
            nodes_.push_back({static_cast<std::uint64_t>(factors[t]->rows),
                              static_cast<std::uint64_t>(factors[t]->cols), factors[t],
                              static_cast<std::int32_t>(t), 1});
        }
        for (std::size_t t = nodes_.size() - 1; t-- > 0;) {
            if (nodes_[t].entry != nullptr && nodes_[t].entry == nodes_[t + 1].entry) {
                nodes_[t].run = nodes_[t + 1].run + 1;
            }
        }
    }

    // Every node square and of one size: every grouping then takes the same
    // products, and only powers of runs can save any.
    bool is_uniform() const {
        const std::uint64_t side = nodes_.front().rows;
        return std::all_of(nodes_.begin(), nodes_.end(),
                           [side](const Node& n) { return n.rows == side && n.cols == side; });
    }

    // Left to right, with each run long enough raised to its power first.
    std::uint64_t plan_uniform(std::vector<ChainStep>& steps) const {
        const std::uint64_t side = nodes_.front().rows;
        std::uint64_t cost = 0;
        for (std::size_t t = 0; t < nodes_.size();) {
            const Node& n = nodes_[t];
            std::size_t taken = 1;
            if (n.run >= SHORTEST_POWER_RUN) {
                steps.push_back({Kind::POWER, n.factor, static_cast<std::int32_t>(n.run)});
                cost = saturating_add(cost, power_cost(side, n.run));
                taken = n.run;
            } else if (n.entry != nullptr) {
                steps.push_back({Kind::FACTOR, n.factor, 0});
            }
            if (t > 0) {
                steps.push_back({Kind::MULTIPLY, 0, 0});
                cost = saturating_add(cost, side * side * side);
            }
            t += taken;
        }
        return cost;
    }

    // The classic dynamic programme over groupings: cost(i, j) is the fewest
    // multiply-adds that form nodes i..j, by splitting them in two or, inside
    // a run of one entry, by repeated squaring. Ties keep the split nearest the
    // right end, so that an order which does not matter stays left to right.
    std::uint64_t fill_tables() {
        const std::size_t m = nodes_.size();
        cost_.assign(m * m, 0);
        choice_.assign(m * m, 0);
        for (std::size_t length = 2; length <= m; ++length) {
            for (std::size_t i = 0; i + length <= m; ++i) {
                const std::size_t j = i + length - 1;
                std::uint64_t best = INFINITE;
                std::int16_t choice = static_cast<std::int16_t>(j - 1);
                if (representable(nodes_[i].rows, nodes_[j].cols)) {
                    for (std::size_t s = j; s-- > i;) {
                        const std::uint64_t c = saturating_add(
                            saturating_add(cost_[i * m + s], cost_[(s + 1) * m + j]),
                            nodes_[i].rows * nodes_[j].cols * nodes_[s].cols);
                        if (c < best) {
                            best = c;
                            choice = static_cast<std::int16_t>(s);
                        }
                    }
                    if (nodes_[i].run >= length) {
                        const std::uint64_t c = power_cost(nodes_[i].rows, static_cast<std::uint32_t>(length));
                        if (c < best) {
                            best = c;
                            choice = POWER_CHOICE;
                        }
                    }
                }
                cost_[i * m + j] = best;
                choice_[i * m + j] = choice;
            }
        }
        return cost_[m - 1];
    }

    // The tables' grouping in post-order, from an explicit stack of intervals.
    void emit_from_tables(std::vector<ChainStep>& steps) {
        const std::size_t m = nodes_.size();
        pending_.clear();
        pending_.push_back({0, m - 1, 0});
        while (!pending_.empty()) {
            PendingInterval& top = pending_.back();
            const std::size_t i = top.first;
            const std::size_t j = top.last;
            const std::int16_t choice = choice_[i * m + j];
            if (i == j) {
                if (nodes_[i].entry != nullptr) {
                    steps.push_back({Kind::FACTOR, nodes_[i].factor, 0});
                }
                pending_.pop_back();
            } else if (choice == POWER_CHOICE) {
                steps.push_back({Kind::POWER, nodes_[i].factor, static_cast<std::int32_t>(j - i + 1)});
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

    struct PendingInterval {
        std::size_t first;
        std::size_t last;
        int visits;
    };

    std::vector<Node> nodes_;
    std::vector<std::uint64_t> cost_;
    std::vector<std::int16_t> choice_;
    std::vector<PendingInterval> pending_;
};

// Whether factors [begin, end), folded into the product so far when
// `onto_running`, are all square of one size with no run long enough to
// square: every order then takes the same products, and left to right needs
// no plan at all.
bool needs_no_plan(const std::vector<const Matrix*>& factors, std::size_t begin, std::size_t end,
                   bool onto_running) {
    const std::int32_t side = factors[begin]->rows;
    if (onto_running && factors.front()->rows != side) {
        return false;
    }
    std::uint32_t run = 0;
    for (std::size_t t = begin; t < end; ++t) {
        const Matrix* f = factors[t];
        run = t > begin && f == factors[t - 1] ? run + 1 : 1;
        if (f->rows != side || f->cols != side || run >= SHORTEST_POWER_RUN) {
            return false;
        }
    }
    return true;
}

// The windows of a chain of n factors: the whole chain when it is short.
std::size_t window_size(std::size_t n) {
    return n <= CHAIN_EXACT_LIMIT ? n : LONG_WINDOW;
}

Value borrowed(const Matrix* entry) {
    Value v;
    v.entry = entry;
    return v;
}

// Keeps the storage of a used intermediate if it is small, for the next product.
void recycle(Value& used, Matrix& spare) {
    const std::size_t size = used.own.elements.size();
    if (used.entry == nullptr && size <= SPARE_ELEMENTS && size >= spare.elements.size()) {
        spare = std::move(used.own);
    }
}

Value product_of(const Value& left, const Value& right, Matrix& spare) {
    Value product;
    product.own = std::move(spare);
    spare = Matrix();
    multiply(left.matrix(), right.matrix(), product.own);
    return product;
}

// entry^k (k at least 2) by repeated squaring: `square` runs through
// entry^(2^b), and the result gathers those of the set bits of k.
Value power_of(const Matrix* entry, std::uint32_t k, Matrix& spare) {
    Value square = borrowed(entry);
    Value result;
    bool have_result = false;
    for (;;) {
        const bool take = (k & 1u) != 0;
        k >>= 1;
        if (take && have_result) {
            Value next = product_of(result, square, spare);
            recycle(result, spare);
            result = std::move(next);
        }
        if (k == 0) {
            if (take && !have_result) {
                result = std::move(square);
            }
            break;
        }
        Value next = product_of(square, square, spare);
        if (take && !have_result) {
            result = std::move(square);
            have_result = true;
        } else {
            recycle(square, spare);
        }
        square = std::move(next);
    }
    return result;
}

// Multiplies the value on top of the stack by `factor` in place: the product
// goes to the spare and the two trade storage, so that a left-to-right stretch
// of a chain allocates nothing once both have room.
void multiply_top_by(Value& top, const Matrix& factor, Matrix& spare) {
    multiply(top.matrix(), factor, spare);
    std::swap(top.own, spare);
    top.entry = nullptr;
    if (spare.elements.size() > SPARE_ELEMENTS) {
        spare = Matrix();
    }
}

void run_steps(const std::vector<const Matrix*>& factors, const std::vector<ChainStep>& steps,
               std::vector<Value>& stack, Matrix& spare) {
    for (std::size_t s = 0; s < steps.size(); ++s) {
        const ChainStep& step = steps[s];
        switch (step.kind) {
        case Kind::FACTOR: {
            const Matrix* factor = factors[static_cast<std::size_t>(step.factor)];
            if (s + 1 < steps.size() && steps[s + 1].kind == Kind::MULTIPLY) {
                multiply_top_by(stack.back(), *factor, spare);
                ++s;
            } else {
                stack.push_back(borrowed(factor));
            }
            break;
        }
        case Kind::POWER:
            stack.push_back(power_of(factors[static_cast<std::size_t>(step.factor)],
                                     static_cast<std::uint32_t>(step.exponent), spare));
            break;
        case Kind::MULTIPLY: {
            Value right = std::move(stack.back());
            stack.pop_back();
            Value left = std::move(stack.back());
            stack.pop_back();
            Value product = product_of(left, right, spare);
            recycle(left, spare);
            recycle(right, spare);
            stack.push_back(std::move(product));
            break;
        }
        }
    }
}

}  // namespace

std::vector<ChainStep> plan_chain(const std::vector<const Matrix*>& factors) {
    Planner planner;
    std::vector<ChainStep> steps;
    const std::size_t window = window_size(factors.size());
    for (std::size_t begin = 0; begin < factors.size(); begin += window) {
        const std::size_t end = std::min(factors.size(), begin + window);
        planner.plan_window(factors, begin, end, begin > 0, steps);
    }
    return steps;
}

std::uint64_t chain_cost(const std::vector<const Matrix*>& factors, const std::vector<ChainStep>& plan) {
    struct Shape {
        std::uint64_t rows;
        std::uint64_t cols;
    };
    std::vector<Shape> stack;
    std::uint64_t cost = 0;
    for (const ChainStep& step : plan) {
        const auto side = [&] { return static_cast<std::uint64_t>(factors[static_cast<std::size_t>(step.factor)]->rows); };
        switch (step.kind) {
        case Kind::FACTOR: {
            const Matrix& f = *factors[static_cast<std::size_t>(step.factor)];
            stack.push_back({static_cast<std::uint64_t>(f.rows), static_cast<std::uint64_t>(f.cols)});
            break;
        }
        case Kind::POWER:
            cost = saturating_add(cost, power_cost(side(), static_cast<std::uint32_t>(step.exponent)));
            stack.push_back({side(), side()});
            break;
        case Kind::MULTIPLY: {
            const Shape right = stack.back();
            stack.pop_back();
            const Shape left = stack.back();
            const std::uint64_t c = product_cost(left.rows, left.cols, right.cols);
            if (c == INFINITE) {
                return CHAIN_UNREPRESENTABLE;
            }
            cost = saturating_add(cost, c);
            stack.back() = {left.rows, right.cols};
            break;
        }
        }
    }
    return cost;
}

namespace {

// Runs the whole plan of the chain, window by window, leaving its value on
// `stack`; with `hold_last_product`, the chain's very last product is left
// undone, its two factors on top of the stack.
void run_chain(const std::vector<const Matrix*>& factors, bool hold_last_product, std::vector<Value>& stack) {
    Planner planner;
    std::vector<ChainStep> steps;
    Matrix spare;
    const std::size_t window = window_size(factors.size());
    for (std::size_t begin = 0; begin < factors.size(); begin += window) {
        const std::size_t end = std::min(factors.size(), begin + window);
        const bool last_window = end == factors.size();
        if (needs_no_plan(factors, begin, end, begin > 0)) {
            for (std::size_t t = begin; t < end; ++t) {
                if (stack.empty() || (last_window && hold_last_product && t + 1 == end)) {
                    stack.push_back(borrowed(factors[t]));
                } else {
                    multiply_top_by(stack.back(), *factors[t], spare);
                }
            }
            continue;
        }
        steps.clear();
        // No order of this window keeps its products representable: the run
        // fails before any of its work is done.
        if (planner.plan_window(factors, begin, end, begin > 0, steps) == INFINITE) {
            throw std::bad_alloc();
        }
        if (last_window && hold_last_product && steps.back().kind == Kind::MULTIPLY) {
            steps.pop_back();
        }
        run_steps(factors, steps, stack, spare);
    }
}

}  // namespace

void multiply_chain(const std::vector<const Matrix*>& factors, Matrix& out) {
    std::vector<Value> stack;
    run_chain(factors, false, stack);
    out = std::move(stack.back().own);
}

void add_chain_to(const std::vector<const Matrix*>& factors, bool subtract, Matrix& sum) {
    std::vector<Value> stack;
    run_chain(factors, true, stack);
    if (stack.size() == 1) {
        // The chain ended in a power: there is no product left to add into the sum.
        (subtract ? subtracted : added)(sum, stack.back().own, sum);
        return;
    }
    multiply_add(stack[stack.size() - 2].matrix(), stack.back().matrix(), subtract, sum);
}
