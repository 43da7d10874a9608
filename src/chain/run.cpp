// The run of a chain's plan on a stack of operands: intermediates in slots
// reused as they are released, powers by repeated squaring, and the straight
// orders' products so far in the two running matrices.
#include "chain/run.hpp"

#include <new>
#include <utility>

#include "chain/small_chain.hpp"
#include "product/product.hpp"

namespace {

using Kind = ChainStep::Kind;
using Operand = ChainRun::Operand;

// The storage a slot starts with: every product of factors up to 8x8; and
// the slots there is room for from the start.
constexpr std::size_t SLOT_ELEMENTS = 64;
constexpr std::size_t SLOTS = 8;

const Matrix& value_of(const Operand& operand, const ChainRun& run) {
    return operand.slot < 0 ? *operand.entry : run.slots[static_cast<std::size_t>(operand.slot)];
}

Operand borrowed(const Matrix* entry) {
    return {entry, -1};
}

void release(const Operand& operand, ChainRun& run) {
    if (operand.slot >= 0) {
        run.free_slots.push_back(operand.slot);
    }
}

// left x right into a slot of its own, the last released first: its storage
// is the likeliest to have room.
Operand product_of(const Operand& left, const Operand& right, ChainRun& run) {
    std::int32_t slot = 0;
    if (run.free_slots.empty()) {
        slot = static_cast<std::int32_t>(run.slots.size());
        run.slots.reserve(SLOTS);
        run.free_slots.reserve(SLOTS);
        run.slots.emplace_back();
        // Room for any small intermediate from the start, so that a sum of
        // chains of varied small shapes does not grow a slot term after term.
        run.slots.back().elements.reserve(SLOT_ELEMENTS);
    } else {
        slot = run.free_slots.back();
        run.free_slots.pop_back();
    }
    multiply(value_of(left, run), value_of(right, run), run.slots[static_cast<std::size_t>(slot)]);
    return {nullptr, slot};
}

// entry^k (k at least 2) by repeated squaring: `square` runs through
// entry^(2^b), and the result gathers those of the set bits of k.
Operand power_of(const Matrix* entry, std::uint32_t k, ChainRun& run) {
    Operand square = borrowed(entry);
    Operand result = borrowed(nullptr);
    bool have_result = false;
    for (;;) {
        const bool take = (k & 1u) != 0;
        k >>= 1;
        if (take && have_result) {
            const Operand next = product_of(result, square, run);
            release(result, run);
            result = next;
        }
        if (k == 0) {
            if (take && !have_result) {
                result = square;
            } else {
                release(square, run);
            }
            return result;
        }
        const Operand next = product_of(square, square, run);
        if (take && !have_result) {
            result = square;
            have_result = true;
        } else {
            release(square, run);
        }
        square = next;
    }
}

// Runs the first `count` steps of `steps`. A factor that the next step
// multiplies onto the top of the stack is never pushed.
void run_steps(ChainFactors factors, const std::vector<ChainStep>& steps, std::size_t count, ChainRun& run) {
    std::vector<Operand>& stack = run.stack;
    for (std::size_t s = 0; s < count; ++s) {
        const ChainStep& step = steps[s];
        switch (step.kind) {
        case Kind::FACTOR: {
            const Matrix* factor = factors[static_cast<std::size_t>(step.factor)];
            if (s + 1 < count && steps[s + 1].kind == Kind::MULTIPLY) {
                const Operand top = stack.back();
                stack.back() = product_of(top, borrowed(factor), run);
                release(top, run);
                ++s;
            } else {
                stack.push_back(borrowed(factor));
            }
            break;
        }
        case Kind::POWER:
            stack.push_back(power_of(factors[static_cast<std::size_t>(step.factor)],
                                     static_cast<std::uint32_t>(step.exponent), run));
            break;
        case Kind::MULTIPLY: {
            const Operand right = stack.back();
            stack.pop_back();
            const Operand left = stack.back();
            stack.back() = product_of(left, right, run);
            release(left, run);
            release(right, run);
            break;
        }
        }
    }
}

// out = left x right on the spot where the product is tiny and out's storage
// has room for it, which the running matrices have for every tiny shape but
// those with an empty inner size; false, and nothing done, otherwise. A tiny
// product's element count is small, so multiply's size checks hold already.
bool multiply_tiny_in_room(const Matrix& left, const Matrix& right, Matrix& out) {
    const auto rows = static_cast<std::size_t>(left.rows);
    const auto inner = static_cast<std::size_t>(left.cols);
    const auto width = static_cast<std::size_t>(right.cols);
    if (!is_tiny_product(rows, inner, width) || !out.elements.assign_within_capacity(rows * width)) {
        return false;
    }
    out.rows = left.rows;
    out.cols = right.cols;
    multiply_tiny<Into::WRITE>(left.elements.data(), right.elements.data(), out.elements.data(), rows, inner, width);
    return true;
}

// Left to right from factors[t] up to factors[end - 1], as long as the
// products are small; returns where it stopped. The small prefix's product goes
// into the running matrix that `product` is not, whose storage has room for
// every small product (SLOT_ELEMENTS). `product` is a factor or
// running[next_running ^ 1], and stays so.
std::size_t take_small_prefix(ChainFactors factors, std::size_t t, std::size_t end, const Matrix*& product,
                              ChainRun& run, std::size_t& next_running) {
    // Most steps of a chain of larger matrices: told here, without the call.
    const auto rows = static_cast<std::size_t>(product->rows);
    if (t == end ||
        !is_small_product(rows, static_cast<std::size_t>(product->cols), static_cast<std::size_t>(factors[t]->cols))) {
        return t;
    }
    Matrix& out = run.running[next_running];
    const SmallPrefix prefix = multiply_small_prefix(product->elements.data(), static_cast<std::size_t>(product->rows),
                                                     static_cast<std::size_t>(product->cols), factors.data() + t,
                                                     end - t, out.elements.data());
    if (prefix.taken == 0) {
        return t;
    }
    out.elements.assign_within_capacity(rows * prefix.cols);
    out.rows = product->rows;
    out.cols = static_cast<std::int32_t>(prefix.cols);
    product = &out;
    next_running ^= 1;
    return t + prefix.taken;
}

// The running matrices, with room for every small product from the start.
void prepare_running(ChainRun& run) {
    if (run.running[0].elements.capacity() == 0) {
        run.running[0].elements.reserve(SLOT_ELEMENTS);
        run.running[1].elements.reserve(SLOT_ELEMENTS);
    }
}

// Left to right without powers, up to the last product: the product of every
// factor but the last, a factor itself or one of the running matrices. The
// product so far alternates between the two running matrices, which nothing
// else uses.
const Matrix& product_before_last(ChainFactors factors, ChainRun& run) {
    prepare_running(run);
    std::size_t next_running = 0;
    const Matrix* product = factors.front();
    const std::size_t last = factors.size() - 1;
    for (std::size_t t = 1; t < last; ++t) {
        t = take_small_prefix(factors, t, last, product, run, next_running);
        if (t == last) {
            break;
        }
        Matrix& out = run.running[next_running];
        if (!multiply_tiny_in_room(*product, *factors[t], out)) {
            multiply(*product, *factors[t], out);
        }
        product = &run.running[next_running];
        next_running ^= 1;
    }
    return *product;
}

// Right to left up to the last product: the product of every factor but the
// first, a factor itself or one of the running matrices, which it
// alternates between.
const Matrix& product_after_first(ChainFactors factors, ChainRun& run) {
    prepare_running(run);
    std::size_t next_running = 0;
    const Matrix* product = factors.back();
    for (std::size_t t = factors.size() - 1; t-- > 1;) {
        Matrix& out = run.running[next_running];
        if (!multiply_tiny_in_room(*factors[t], *product, out)) {
            multiply(*factors[t], *product, out);
        }
        product = &out;
        next_running ^= 1;
    }
    return *product;
}

// A straight plan with powers up to its last product: the product so far
// alternates between the two running matrices and is read as borrowed by the
// next product; a power is formed in a slot.
void run_straight(ChainFactors factors, const std::vector<ChainStep>& powers, ChainRun& run) {
    std::size_t t = 0;
    std::size_t p = 0;
    const auto next_operand = [&] {
        if (p < powers.size() && static_cast<std::size_t>(powers[p].factor) == t) {
            const ChainStep& power = powers[p++];
            t += static_cast<std::size_t>(power.exponent);
            return power_of(factors[static_cast<std::size_t>(power.factor)], static_cast<std::uint32_t>(power.exponent),
                            run);
        }
        return borrowed(factors[t++]);
    };
    std::size_t next_running = 0;
    prepare_running(run);
    Operand top = next_operand();
    while (t < factors.size()) {
        const Operand operand = next_operand();
        if (t == factors.size()) {
            run.stack.push_back(top);
            run.stack.push_back(operand);
            return;
        }
        Matrix& product = run.running[next_running];
        multiply(value_of(top, run), value_of(operand, run), product);
        release(top, run);
        release(operand, run);
        top = borrowed(&product);
        next_running ^= 1;
    }
    run.stack.push_back(top);
}

// Runs `plan` up to its last product, leaving that product's two factors on
// the stack, or the whole value when the plan ends in a power. Returns
// whether a product is left. No order of the plan keeps its products
// representable: the run fails before any of its work is done.
bool run_to_last_product(ChainFactors factors, const ChainPlan& plan, ChainRun& run) {
    if (plan.cost == CHAIN_UNREPRESENTABLE) {
        throw std::bad_alloc();
    }
    std::vector<Operand>& stack = run.stack;
    stack.clear();
    if (plan.method == ChainMethod::LEFT_TO_RIGHT || plan.method == ChainMethod::UNIFORM) {
        if (plan.steps.empty()) {
            stack.push_back(borrowed(&product_before_last(factors, run)));
            stack.push_back(borrowed(factors.back()));
        } else {
            run_straight(factors, plan.steps, run);
        }
        return stack.size() == 2;
    }
    if (plan.method == ChainMethod::RIGHT_TO_LEFT) {
        stack.push_back(borrowed(factors.front()));
        stack.push_back(borrowed(&product_after_first(factors, run)));
        return true;
    }
    // No more values are ever on the stack than the plan pushes; a straight
    // plan's run leaves two.
    stack.reserve(plan.steps.size());
    const bool product_left = plan.steps.back().kind == Kind::MULTIPLY;
    run_steps(factors, plan.steps, plan.steps.size() - (product_left ? 1 : 0), run);
    return product_left;
}

}  // namespace

void run_plan(ChainFactors factors, const ChainPlan& plan, Into into, ChainRun& run, Matrix& out) {
    std::vector<Operand>& stack = run.stack;
    if (run_to_last_product(factors, plan, run)) {
        const Operand right = stack.back();
        const Operand left = stack[stack.size() - 2];
        if (into == Into::WRITE) {
            multiply(value_of(left, run), value_of(right, run), out);
        } else {
            multiply_add(value_of(left, run), value_of(right, run), into, out, run.scratch);
        }
        release(left, run);
        release(right, run);
    } else {
        const Operand power = stack.back();
        if (into == Into::WRITE) {
            // The whole value is a power in a slot: it trades storage with `out`.
            std::swap(out, run.slots[static_cast<std::size_t>(power.slot)]);
        } else {
            (into == Into::SUBTRACT ? subtracted : added)(out, value_of(power, run), out);
        }
        release(power, run);
    }
    stack.clear();
}

void multiply_power(const Matrix& entry, std::uint32_t k, ChainRun& run, Matrix& out) {
    const Operand power = power_of(&entry, k, run);
    std::swap(out, run.slots[static_cast<std::size_t>(power.slot)]);
    release(power, run);
}
