// The phases of a matcalc run, timed by the benchmark on the project's own library:
//   phases < INPUT > OUTPUT   runs as matcalc does (the same buffer on standard input, the
//                             result on standard output) and prints to stderr the seconds
//                             spent reading the definitions, evaluating the expression and
//                             writing the result with its flush, then the allocations made
//                             while evaluating and the input offset at each of the first
//                             MAX_RECORDED (-1 where they are not counted)
//   phases plan < INPUT       prints the multiply-adds of the planned order of every
//                             product chain in the expression
//   phases share < INPUT      the expression read (not evaluated), read and planned, and
//                             evaluated, in turns: prints the medians of the three times in
//                             seconds and of planning's share of the evaluation,
//                             (planned - read) / evaluated; INPUT must be a file
//   phases add N              element additions per second of sum += term on N elements,
//                             with AVX2 where the processor has it
//   phases split < INPUT > OUTPUT
//                             where the time of the run goes, for a product of two
//                             defined factors beyond its kernel's (phases_split.cpp);
//                             INPUT must be a file
#include <immintrin.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "bench_common.hpp"
#include "chain/chain.hpp"
#include "language/evaluator.hpp"
#include "language/matrix_table.hpp"
#include "output/output.hpp"
#include "phases_common.hpp"

namespace {

constexpr std::size_t MAX_RECORDED = 4096;

struct AllocationCount {
    bool counting = false;
    long count = 0;
    long bytes = 0;
    std::size_t recorded = 0;
    long offsets[MAX_RECORDED];
};

AllocationCount allocations;

[[maybe_unused]] void note_allocation(std::size_t bytes) {
    if (allocations.counting) {
        ++allocations.count;
        allocations.bytes += static_cast<long>(bytes);
        if (allocations.recorded < MAX_RECORDED) {
            allocations.offsets[allocations.recorded++] = std::ftell(stdin);
        }
    }
}

}  // namespace

#if defined(MATCALC_COUNT_ALLOCATIONS)
// The linker sends every call of the C allocator here (-Wl,--wrap=...).
extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* block, std::size_t size);

void* __wrap_malloc(std::size_t size) {
    note_allocation(size);
    return __real_malloc(size);
}

void* __wrap_calloc(std::size_t count, std::size_t size) {
    note_allocation(count * size);
    return __real_calloc(count, size);
}

void* __wrap_realloc(void* block, std::size_t size) {
    note_allocation(size);
    return __real_realloc(block, size);
}
}
constexpr bool ALLOCATIONS_COUNTED = true;
#else
constexpr bool ALLOCATIONS_COUNTED = false;
#endif

void count_allocations(bool on) {
    if (on) {
        allocations.bytes = 0;
    }
    allocations.counting = on;
}

long bytes_allocated() {
    return ALLOCATIONS_COUNTED ? allocations.bytes : -1;
}

namespace {

int time_phases() {
    use_matcalc_input_buffer();
    const Clock::time_point start = Clock::now();
    if (!read_definitions()) {
        return fail("malformed definitions");
    }
    const Clock::time_point read = Clock::now();
    Value result;
    allocations.counting = true;
    const EvalCode code = eval_sum(stdin, result);
    allocations.counting = false;
    if (code != EvalCode::EVAL_OK) {
        return fail("malformed expression");
    }
    const Clock::time_point evaluated = Clock::now();
    print_matrix(stdout, result.matrix());
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        return fail("write failed");
    }
    const Clock::time_point written = Clock::now();
    std::fprintf(stderr, "%.6f %.6f %.6f %ld", seconds_between(start, read), seconds_between(read, evaluated),
                 seconds_between(evaluated, written), ALLOCATIONS_COUNTED ? allocations.count : -1L);
    for (std::size_t a = 0; a < allocations.recorded; ++a) {
        std::fprintf(stderr, " %ld", allocations.offsets[a]);
    }
    std::fputc('\n', stderr);
    return 0;
}

int count_planned() {
    use_matcalc_input_buffer();
    if (!read_definitions()) {
        return fail("malformed definitions");
    }
    Chain chain;
    ChainWorkspace workspace;
    unsigned long long total = 0;
    EvalCode next = EvalCode::EVAL_PLUS;
    while (next == EvalCode::EVAL_PLUS || next == EvalCode::EVAL_MINUS) {
        next = eval_product(stdin, chain);
        if (next == EvalCode::EVAL_FAIL) {
            return fail("malformed expression");
        }
        if (chain.length >= 2) {
            total += chain_cost(chain.factors(), plan_chain(chain.factors(), chain.survey, workspace.planner));
        }
    }
    std::printf("%llu\n", total);
    return 0;
}

// One pass over the expression: its chains read, and planned as eval_sum
// would plan them when `plan` (a chain of two factors is not planned).
bool read_chains(bool plan, ChainWorkspace& workspace, Chain& chain) {
    EvalCode next = EvalCode::EVAL_PLUS;
    while (next == EvalCode::EVAL_PLUS || next == EvalCode::EVAL_MINUS) {
        next = eval_product(stdin, chain);
        if (next == EvalCode::EVAL_FAIL) {
            return false;
        }
        if (plan && chain.length > 2) {
            plan_chain(chain.factors(), chain.survey, workspace.planner);
        }
    }
    return true;
}

// The definitions read anew from the start of the input, and the time of one
// pass over the expression: reading alone, reading and planning, or evaluating.
double time_expression(int pass) {
    matrix_table_release();
    std::rewind(stdin);
    if (!read_definitions()) {
        return -1;
    }
    ChainWorkspace workspace;
    Chain chain;
    Value result;
    const Clock::time_point start = Clock::now();
    const bool done =
        pass < 2 ? read_chains(pass == 1, workspace, chain) : eval_sum(stdin, result) == EvalCode::EVAL_OK;
    const double seconds = seconds_between(start, Clock::now());
    return done ? seconds : -1;
}

int planning_share() {
    use_matcalc_input_buffer();
    constexpr int ROUNDS = 7;
    std::vector<double> times[3];
    std::vector<double> shares;
    for (int round = 0; round < ROUNDS; ++round) {
        for (int pass = 0; pass < 3; ++pass) {
            times[pass].push_back(time_expression(pass));
            if (times[pass].back() < 0) {
                return fail("malformed input");
            }
        }
        shares.push_back((times[1].back() - times[0].back()) / times[2].back());
    }
    std::printf("%.6f %.6f %.6f %.4f\n", median(times[0]), median(times[1]), median(times[2]), median(shares));
    return 0;
}

void add_plain(std::int32_t* sum, const std::int32_t* term, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        sum[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(sum[i]) + static_cast<std::uint32_t>(term[i]));
    }
}

__attribute__((target("avx2"))) void add_avx2(std::int32_t* sum, const std::int32_t* term, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum + i));
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(term + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sum + i), _mm256_add_epi32(s, t));
    }
    add_plain(sum + i, term + i, n - i);
}

// Rounds enough for some 10^8 additions, so that a small sum is timed over many.
int add_floor(std::size_t n) {
    const auto add = __builtin_cpu_supports("avx2") ? add_avx2 : add_plain;
    std::vector<std::int32_t> sum(n, 1);
    std::vector<std::int32_t> term(n, 3);
    const std::size_t rounds = 100000000 / n + 1;
    add(sum.data(), term.data(), n);
    const Clock::time_point start = Clock::now();
    for (std::size_t r = 0; r < rounds; ++r) {
        add(sum.data(), term.data(), n);
        __asm__ volatile("" : : "r"(sum.data()) : "memory");
    }
    const double elapsed = seconds_between(start, Clock::now());
    std::fprintf(stderr, "%d\n", sum[n / 2]);
    std::printf("%.3g\n", static_cast<double>(rounds) * static_cast<double>(n) / elapsed);
    return 0;
}

int run(int argc, char** argv) {
    if (argc == 1) {
        return time_phases();
    }
    if (argc == 2 && std::strcmp(argv[1], "plan") == 0) {
        return count_planned();
    }
    if (argc == 2 && std::strcmp(argv[1], "share") == 0) {
        return planning_share();
    }
    if (argc == 2 && std::strcmp(argv[1], "split") == 0) {
        return account_phases();
    }
    if (argc == 3 && std::strcmp(argv[1], "add") == 0 && std::atol(argv[2]) > 0) {
        return add_floor(static_cast<std::size_t>(std::atol(argv[2])));
    }
    std::fputs(
        "usage: phases < INPUT > OUTPUT | phases plan < INPUT | phases share < INPUT | phases add N | "
        "phases split < INPUT > OUTPUT\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const int status = run(argc, argv);
        matrix_table_release();
        return status;
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
}
