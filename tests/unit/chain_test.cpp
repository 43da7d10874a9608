#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <random>
#include <set>
#include <vector>

#include "chain/chain.hpp"
#include "chain_oracles.hpp"

namespace {

// A matrix of a shape alone, for the planner, which reads no elements.
Matrix shape_only(std::int32_t rows, std::int32_t cols) {
    Matrix m;
    m.rows = rows;
    m.cols = cols;
    return m;
}

// A chain of one square shape over a few entries, with runs of each.
RandomChain uniform_chain(std::mt19937& random, std::size_t length, std::int32_t side, bool with_elements) {
    RandomChain chain;
    for (int e = 0; e < 3; ++e) {
        chain.entries.push_back(random_matrix(random, side, side, with_elements));
    }
    while (chain.factors.size() < length) {
        const Matrix* entry = &chain.entries[random() % chain.entries.size()];
        for (std::size_t run = 1 + random() % 6; run > 0 && chain.factors.size() < length; --run) {
            chain.factors.push_back(entry);
        }
    }
    return chain;
}

// One plan of `method`, checked against the oracle of what it must cost.
struct MethodCase {
    const char* name;
    ChainMethod method;
    std::size_t window;
    bool uniform_chains;  // the method is for chains of one square shape
    std::uint64_t (*oracle)(const std::vector<const Matrix*>&, std::size_t window);
};

const MethodCase METHOD_CASES[] = {
    {"left to right", ChainMethod::LEFT_TO_RIGHT, 0, false,
     [](const std::vector<const Matrix*>& f, std::size_t) { return left_to_right_cost(f); }},
    {"right to left", ChainMethod::RIGHT_TO_LEFT, 0, false,
     [](const std::vector<const Matrix*>& f, std::size_t) { return right_to_left_cost(f); }},
    {"uniform", ChainMethod::UNIFORM, 0, true,
     [](const std::vector<const Matrix*>& f, std::size_t) { return fewest_multiply_adds(f); }},
    {"windows of 2", ChainMethod::WINDOWS, 2, false, fewest_in_windows},
    {"windows of 3", ChainMethod::WINDOWS, 3, false, fewest_in_windows},
    {"windows of 5", ChainMethod::WINDOWS, 5, false, fewest_in_windows},
    {"exact", ChainMethod::EXACT, 0, false,
     [](const std::vector<const Matrix*>& f, std::size_t) { return fewest_multiply_adds(f); }},
};

RandomChain chain_for(const MethodCase& c, std::mt19937& random, std::size_t length, bool with_elements) {
    return c.uniform_chains ? uniform_chain(random, length, 1 + static_cast<std::int32_t>(random() % 5), with_elements)
                            : random_chain(random, length, 6, with_elements);
}

}  // namespace

// Each method's plan costs what its oracle says, found without the planner's
// code: the straight orders counted, the others searched by brute force; the
// cost a plan claims is what its steps do; and no method beats the optimum.
TEST(ChainPlan, EveryMethodCostsWhatItsOracleSays) {
    std::mt19937 random(11);
    ChainWorkspace workspace;
    for (const MethodCase& c : METHOD_CASES) {
        for (int trial = 0; trial < 200; ++trial) {
            const RandomChain chain = chain_for(c, random, 1 + random() % 7, false);
            const ChainPlan& plan = plan_chain_by(c.method, c.window, chain.factors, workspace.planner);
            ASSERT_EQ(plan.cost, c.oracle(chain.factors, c.window)) << c.name << ", trial " << trial;
            ASSERT_EQ(chain_cost(chain.factors, plan), plan.cost) << c.name << ", trial " << trial;
            ASSERT_GE(plan.cost, fewest_multiply_adds(chain.factors)) << c.name << ", trial " << trial;
        }
    }
}

// The planner's own choice: never more than the cheaper straight order, the
// optimum wherever it plans exactly, and every method chosen for some chain
// (small sizes make planning too dear to pay, large ones make it pay).
TEST(ChainPlan, ChoosesAPlanBetweenTheOptimumAndTheStraightOrders) {
    std::mt19937 random(12);
    ChainWorkspace workspace;
    std::set<ChainMethod> chosen;
    for (int trial = 0; trial < 3000; ++trial) {
        const std::int32_t largest = trial % 3 == 0 ? 3 : trial % 3 == 1 ? 12 : 200;
        const std::size_t length = 2 + random() % 7;
        const RandomChain chain = trial % 10 == 0 ? uniform_chain(random, length, largest, false)
                                                  : random_chain(random, length, largest, false);
        const ChainPlan& plan = plan_chain(chain.factors, workspace.planner);
        chosen.insert(plan.method);
        const std::uint64_t fewest = fewest_multiply_adds(chain.factors);
        ASSERT_EQ(chain_cost(chain.factors, plan), plan.cost) << "trial " << trial;
        ASSERT_GE(plan.cost, fewest) << "trial " << trial;
        ASSERT_LE(plan.cost, std::min(left_to_right_cost(chain.factors), right_to_left_cost(chain.factors)))
            << "trial " << trial;
        if (plan.method == ChainMethod::EXACT || plan.method == ChainMethod::UNIFORM) {
            ASSERT_EQ(plan.cost, fewest) << "trial " << trial;
        }
    }
    EXPECT_EQ(chosen.size(), std::size(METHOD_CASES) - 2) << "methods chosen: " << chosen.size();
}

// Beyond the exact limit the plan is made a window at a time; it must still
// never need more than left to right.
TEST(ChainPlan, LongChainsNeverNeedMoreThanLeftToRight) {
    std::mt19937 random(13);
    ChainWorkspace workspace;
    for (int trial = 0; trial < 60; ++trial) {
        const RandomChain chain = random_chain(random, CHAIN_EXACT_LIMIT + 1 + random() % 300, 40, false);
        const ChainPlan& plan = plan_chain(chain.factors, workspace.planner);
        EXPECT_LE(plan.cost, left_to_right_cost(chain.factors)) << "trial " << trial;
        EXPECT_EQ(chain_cost(chain.factors, plan), plan.cost) << "trial " << trial;
    }
}

TEST(ChainPlan, ChoosesVectorProductsAndSquaringWhereTheyPay) {
    std::mt19937 random(1);
    ChainWorkspace workspace;
    const Matrix a = random_matrix(random, 1000, 1000, false);
    const Matrix v = random_matrix(random, 1000, 1, false);
    const std::vector<const Matrix*> applied = {&a, &a, &a, &a, &v};
    EXPECT_EQ(plan_chain(applied, workspace.planner).cost, std::uint64_t{4} * 1000 * 1000);
    const std::vector<const Matrix*> power(64, &a);
    EXPECT_EQ(plan_chain(power, workspace.planner).cost, std::uint64_t{6} * 1000 * 1000 * 1000);
    // A power within a longer chain of other shapes.
    const Matrix row = random_matrix(random, 1, 1000, false);
    std::vector<const Matrix*> row_then_power(1, &row);
    row_then_power.insert(row_then_power.end(), 70, &a);
    EXPECT_LE(plan_chain(row_then_power, workspace.planner).cost, left_to_right_cost(row_then_power));
}

// The survey tells a chain of one square shape from its element counts and
// largest size alone: chains that come close (a square factor among others,
// every factor square but one, counts that add up alike) are not taken for one.
TEST(ChainPlan, OnlyChainsOfOneSquareShapeAreUniform) {
    std::mt19937 random(17);
    const Matrix a = random_matrix(random, 4, 4, false);
    const Matrix wide = random_matrix(random, 4, 8, false);
    const Matrix tall = random_matrix(random, 8, 4, false);
    const Matrix b = random_matrix(random, 8, 8, false);
    const Matrix row = random_matrix(random, 2, 8, false);
    const Matrix column = random_matrix(random, 8, 2, false);
    const Matrix empty = random_matrix(random, 0, 0, false);
    // Ten of these count more than 2^32 elements in all, each of them as many
    // as a 32-bit build can represent.
    const Matrix huge = random_matrix(random, 23000, 23000, false);
    const Matrix huge_wide = random_matrix(random, 23000, 23001, false);
    const Matrix huge_tall = random_matrix(random, 23001, 23000, false);
    struct Case {
        std::vector<const Matrix*> factors;
        bool uniform;
    };
    const Case cases[] = {
        {{&a, &a, &a}, true},
        {{&b, &b, &b, &b}, true},
        {{&empty, &empty}, true},
        {std::vector<const Matrix*>(10, &huge), true},
        {{&huge, &huge, &huge, &huge, &huge_wide, &huge_tall, &huge, &huge, &huge, &huge}, false},
        {{&a, &wide, &b}, false},
        {{&wide, &tall, &a}, false},
        {{&b, &b, &tall, &wide}, false},
        // 64 elements in all, as four factors of 4 x 4 have.
        {{&row, &column, &row, &column}, false},
    };
    ChainWorkspace workspace;
    for (const Case& c : cases) {
        EXPECT_EQ(plan_chain(c.factors, workspace.planner).method == ChainMethod::UNIFORM, c.uniform)
            << c.factors.size() << " factors from " << c.factors.front()->rows << "x" << c.factors.front()->cols;
    }
    for (int trial = 0; trial < 300; ++trial) {
        const RandomChain chain = random_chain(random, 2 + random() % 8, 3, false);
        bool square = true;
        for (const Matrix* f : chain.factors) {
            square = square && f->rows == f->cols;
        }
        EXPECT_EQ(plan_chain(chain.factors, workspace.planner).method == ChainMethod::UNIFORM, square)
            << "trial " << trial;
    }
}

// Where no order could save enough to pay for planning, none is made: the
// alternating rows and columns of a walk count, and uniform chains.
TEST(ChainPlan, TinyChainsAreNotPlanned) {
    Matrix row;
    row.rows = 1;
    row.cols = 2;
    Matrix column;
    column.rows = 2;
    column.cols = 1;
    Matrix square;
    square.rows = 8;
    square.cols = 8;
    ChainWorkspace workspace;
    for (const std::size_t length :
         {std::size_t{3}, std::size_t{8}, std::size_t{16}, std::size_t{64}, std::size_t{65}, std::size_t{70}}) {
        std::vector<const Matrix*> alternating;
        std::vector<const Matrix*> uniform;
        for (std::size_t t = 0; t < length; ++t) {
            alternating.push_back(t % 2 == 0 ? &row : &column);
            uniform.push_back(&square);
        }
        EXPECT_EQ(plan_chain(alternating, workspace.planner).method, ChainMethod::LEFT_TO_RIGHT) << length;
        EXPECT_EQ(plan_chain(uniform, workspace.planner).method, ChainMethod::UNIFORM) << length;
    }
}

// 65536 x 65536 cannot be represented, so A * B must not be formed first.
TEST(ChainPlan, AvoidsProductsTooLargeToRepresent) {
    Matrix column;
    column.rows = 65536;
    column.cols = 1;
    Matrix row;
    row.rows = 1;
    row.cols = 65536;
    ChainWorkspace workspace;
    const std::vector<const Matrix*> around = {&column, &row, &column};
    EXPECT_EQ(plan_chain(around, workspace.planner).cost, 2u * 65536);
    // Every order ends in the same too large result: the run fails before any work.
    const std::vector<const Matrix*> too_large = {&column, &row, &column, &row};
    EXPECT_EQ(plan_chain(too_large, workspace.planner).cost, CHAIN_UNREPRESENTABLE);
    Matrix out;
    EXPECT_THROW(multiply_chain(too_large, workspace, out), std::bad_alloc);
    EXPECT_THROW(multiply_planned(too_large, workspace, out), std::bad_alloc);
}

// Chains whose only representable orders cross window edges: a product so
// far that ends at a wide size cannot be held, so a window must end where it
// is narrow. Short ones against the brute force, longer ones by every window
// length and the planner's own choice.
TEST(ChainPlan, FindsARepresentableOrderAcrossWindowEdges) {
    std::mt19937 random(29);
    ChainWorkspace workspace;
    for (int trial = 0; trial < 300; ++trial) {
        const RandomChain chain = narrow_point_chain(random, 2 + random() % 7);
        const std::uint64_t fewest = fewest_multiply_adds(chain.factors);
        ASSERT_NE(fewest, UINT64_MAX) << "trial " << trial;
        EXPECT_EQ(plan_chain_by(ChainMethod::EXACT, 0, chain.factors, workspace.planner).cost, fewest)
            << "trial " << trial;
        for (std::size_t window = 2; window <= 5; ++window) {
            const ChainPlan& plan = plan_chain_by(ChainMethod::WINDOWS, window, chain.factors, workspace.planner);
            ASSERT_NE(plan.cost, CHAIN_UNREPRESENTABLE) << "trial " << trial << ", window " << window;
            ASSERT_GE(plan.cost, fewest) << "trial " << trial << ", window " << window;
            ASSERT_EQ(chain_cost(chain.factors, plan), plan.cost) << "trial " << trial << ", window " << window;
        }
    }
    for (int trial = 0; trial < 40; ++trial) {
        const RandomChain chain = narrow_point_chain(random, CHAIN_EXACT_LIMIT + 1 + random() % 140);
        for (std::size_t window = 2; window <= CHAIN_LONGEST_WINDOW; ++window) {
            const ChainPlan& plan = plan_chain_by(ChainMethod::WINDOWS, window, chain.factors, workspace.planner);
            ASSERT_NE(plan.cost, CHAIN_UNREPRESENTABLE) << "trial " << trial << ", window " << window;
            ASSERT_EQ(chain_cost(chain.factors, plan), plan.cost) << "trial " << trial << ", window " << window;
        }
        const ChainPlan& plan = plan_chain(chain.factors, workspace.planner);
        ASSERT_NE(plan.cost, CHAIN_UNREPRESENTABLE) << "trial " << trial;
        ASSERT_EQ(chain_cost(chain.factors, plan), plan.cost) << "trial " << trial;
    }
}

// U (W X)^k Y with U 16x1, W 1x2^28, X 2^28x1 and Y 1x16: U W cannot be
// held on any build. Past 64 factors a window edge after a W once failed the
// chain; with one to two 1x1 factors after U the edges fall elsewhere.
TEST(ChainPlan, AnswersAColumnRowChainWhereverItsWindowsFall) {
    const Matrix u = shape_only(16, 1);
    const Matrix w = shape_only(1, 1 << 28);
    const Matrix x = shape_only(1 << 28, 1);
    const Matrix y = shape_only(1, 16);
    const Matrix one = shape_only(1, 1);
    ChainWorkspace workspace;
    for (std::size_t ones = 0; ones <= 2; ++ones) {
        for (std::size_t k = 1; k <= 100; ++k) {
            std::vector<const Matrix*> factors = {&u};
            factors.insert(factors.end(), ones, &one);
            for (std::size_t pair = 0; pair < k; ++pair) {
                factors.push_back(&w);
                factors.push_back(&x);
            }
            factors.push_back(&y);
            const ChainPlan& plan = plan_chain(factors, workspace.planner);
            ASSERT_NE(plan.cost, CHAIN_UNREPRESENTABLE) << factors.size() << " factors, " << ones << " 1x1";
            ASSERT_EQ(chain_cost(factors, plan), plan.cost) << factors.size() << " factors";
        }
    }
}

// Every method's plan, and the planner's own on short chains, long ones planned
// in windows, runs that become powers: the product equals the left-to-right
// one, apart and added into a sum or taken from it.
TEST(ChainProduct, EveryPlanEqualsTheLeftToRightProduct) {
    std::mt19937 random(14);
    ChainWorkspace workspace;
    for (int trial = 0; trial < 700; ++trial) {
        const MethodCase& c = METHOD_CASES[static_cast<std::size_t>(trial) % std::size(METHOD_CASES)];
        const bool long_chain = trial % 3 == 0 && c.method != ChainMethod::EXACT;
        const std::size_t length = long_chain ? CHAIN_EXACT_LIMIT + random() % 100 : 2 + random() % 12;
        const RandomChain chain = c.uniform_chains
                                      ? uniform_chain(random, length, 1 + static_cast<std::int32_t>(random() % 6), true)
                                      : random_chain(random, length, trial % 2 == 0 ? 4 : 9, true);
        const Matrix expected = left_to_right_product(chain.factors);
        Matrix planned;
        plan_chain_by(c.method, c.window, chain.factors, workspace.planner);
        multiply_planned(chain.factors, workspace, planned);
        ASSERT_TRUE(same_matrix(planned, expected)) << c.name << ", trial " << trial;
        multiply_chain(chain.factors, workspace, planned);
        ASSERT_TRUE(same_matrix(planned, expected)) << "planner's choice, trial " << trial;
        const Matrix start = random_matrix(random, expected.rows, expected.cols, true);
        Matrix sum;
        added(start, start, sum);
        const Into into = trial % 4 < 2 ? Into::SUBTRACT : Into::ADD;
        add_chain_to(chain.factors, into, workspace, sum);
        Matrix wanted;
        added(start, start, wanted);
        (into == Into::SUBTRACT ? subtracted : added)(wanted, expected, wanted);
        ASSERT_TRUE(same_matrix(sum, wanted)) << "into a sum, trial " << trial;
    }
}

// Left to right through tiny products written in the running storage, one
// with an empty inner size whose 16x16 result has no room there yet, then
// tiny ones again: each equals the product formed apart, term after term.
TEST(ChainProduct, TinyProductsAroundAnEmptyInnerSize) {
    std::mt19937 random(16);
    const Matrix tall = random_matrix(random, 16, 1, true);
    const Matrix none = random_matrix(random, 1, 0, true);
    const Matrix wide = random_matrix(random, 0, 16, true);
    const Matrix column = random_matrix(random, 16, 1, true);
    const Matrix row = random_matrix(random, 1, 16, true);
    const std::vector<std::vector<const Matrix*>> chains = {
        {&tall, &none, &wide, &column, &row, &column},
        {&row, &column, &row, &tall, &none, &wide, &column},
        {&tall, &row, &column, &row, &column},
    };
    ChainWorkspace workspace;
    for (int term = 0; term < 2; ++term) {
        for (const auto& factors : chains) {
            const Matrix expected = left_to_right_product(factors);
            Matrix out;
            plan_chain_by(ChainMethod::LEFT_TO_RIGHT, 0, factors, workspace.planner);
            multiply_planned(factors, workspace, out);
            ASSERT_TRUE(same_matrix(out, expected)) << factors.size() << " factors, term " << term;
        }
    }
}

// A sum of equally shaped terms: from the second term on, the workspace and
// the sum take no storage (an allocation would change a capacity), whichever
// way the chain is planned and whether the term is added or taken away.
TEST(ChainWorkspace, LaterTermsOfOneShapeTakeNoStorage) {
    std::mt19937 random(15);
    const Matrix a = random_matrix(random, 6, 2, true);
    const Matrix b = random_matrix(random, 2, 40, true);
    const Matrix c = random_matrix(random, 40, 3, true);
    const Matrix d = random_matrix(random, 3, 6, true);
    const Matrix s = random_matrix(random, 6, 6, true);
    const std::vector<std::vector<const Matrix*>> chains = {{&a, &b, &c, &d},
                                                            {&s, &s, &s, &s, &s, &s},
                                                            {&a, &b, &c, &d, &s, &a, &b, &c, &d},
                                                            {&a, &b, &c, &d, &s},
                                                            {&s, &a, &b}};
    for (const auto& factors : chains) {
        for (const Into into : {Into::ADD, Into::SUBTRACT}) {
            ChainWorkspace workspace;
            Matrix sum;
            multiply_chain(factors, workspace, sum);
            add_chain_to(factors, into, workspace, sum);
            const auto capacities = [&] {
                std::vector<std::size_t> all = {sum.elements.capacity(),
                                                workspace.run.scratch.elements.capacity(),
                                                workspace.planner.plan.steps.capacity(),
                                                workspace.run.stack.capacity(),
                                                workspace.run.slots.size(),
                                                workspace.run.running[0].elements.capacity(),
                                                workspace.run.running[1].elements.capacity()};
                for (const Matrix& slot : workspace.run.slots) {
                    all.push_back(slot.elements.capacity());
                }
                return all;
            };
            const std::vector<std::size_t> after_two_terms = capacities();
            for (int term = 0; term < 3; ++term) {
                add_chain_to(factors, into, workspace, sum);
            }
            EXPECT_EQ(capacities(), after_two_terms)
                << factors.size() << " factors, subtract " << (into == Into::SUBTRACT);
        }
    }
}
