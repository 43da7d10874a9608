// Reference figures measured beside matcalc in the same benchmark run:
//   floors scanf FILE   ns per number for the C library's "%d" input over FILE's numbers
//   floors printf N     ns per number for the C library's "%d" output of N numbers to stdout
//   floors madd         int32 multiply-adds per second of an AVX2 register loop
//   floors madd-sse2    the same for an SSE2 register loop
//   floors madd-avx512  the same for an AVX-512 register loop (zmm)
//   floors chain8 N     ns per 8x8 product of matcalc's own product kernel, N products in a loop
//   floors peak N       each vector kernel on N x N factors beside its multiply-add floor, in
//                       turns: multiply-adds per second of both, the kernel's share of the floor
//                       and its rate against the next narrower kernel's
//   floors small N      ns per product of the chosen kernel on the small shapes (1x2 by 2x1,
//                       2x2, 8x8, 1x1000 by 1000x1), N products each, in turns with the same
//                       product by a loop of sizes known when compiled, inlined
//   floors measure CMD  runs CMD and prints its wall time (s) and peak memory (KiB) to stderr;
//                       a small process of its own, so that the peak is CMD's and not the caller's
//                       (not on Windows)
// Built alone with product*.cpp and vector_target.cpp, for Linux (g++ -m32) and for Windows (mingw, run under wine).
#include <emmintrin.h>
#include <immintrin.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_common.hpp"
#include "platform/vector_target.hpp"
#include "product/product.hpp"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int scanf_floor(const char* path) {
    std::FILE* in = std::fopen(path, "r");
    if (!in) {
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    long count = 0;
    long long sum = 0;
    int value = 0;
    for (;;) {
        const int got = std::fscanf(in, "%d", &value);
        if (got == 1) {
            ++count;
            sum += value;
        } else if (got == EOF) {
            break;
        } else {
            std::fgetc(in);
        }
    }
    const double elapsed = seconds_since(start);
    std::fclose(in);
    std::printf("%.2f\n", elapsed * 1e9 / static_cast<double>(count ? count : 1));
    std::fprintf(stderr, "%lld\n", sum);
    return 0;
}

int printf_floor(long count) {
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) {
        std::printf("%d ", static_cast<int>(static_cast<unsigned long>(i) * 2654435761u));
    }
    std::fflush(stdout);
    std::fprintf(stderr, "%.2f\n", seconds_since(start) * 1e9 / static_cast<double>(count));
    return 0;
}

// The row the multiply-add floors read, from the first-level cache.
constexpr int FLOOR_ROW = 256;

const std::int32_t* floor_row() {
    alignas(64) static std::int32_t row[FLOOR_ROW];
    for (int i = 0; i < FLOOR_ROW; ++i) {
        row[i] = i * 7 - 300;
    }
    return row;
}

// Multiply-adds per second; the sums go to stderr so that none is left unused.
double madd_rate(long rounds, double elapsed, std::int32_t check) {
    std::fprintf(stderr, "%d\n", check);
    return static_cast<double>(rounds) * FLOOR_ROW / elapsed;
}

// The loop a vectorised product kernel runs: a row of the right factor, loaded
// from the first-level cache, times a broadcast element, added to accumulators.
VECTOR_TARGET("avx2") double avx2_madd_floor(long rounds) {
    const std::int32_t* row = floor_row();
    __m256i a = _mm256_set1_epi32(3);
    // Hidden from the optimiser, which would turn a multiplication by a known
    // constant into shifts and additions.
    __asm__("" : "+x"(a));
    __m256i acc0 = _mm256_setzero_si256();
    __m256i acc1 = acc0;
    __m256i acc2 = acc0;
    __m256i acc3 = acc0;
    const auto start = std::chrono::steady_clock::now();
    for (long r = 0; r < rounds; ++r) {
        for (int k = 0; k < FLOOR_ROW; k += 32) {
            // Hidden again at every step: otherwise the optimiser may add the
            // loads first and multiply their sum once (the ring allows it).
            __asm__("" : "+x"(a));
            const __m256i* p = reinterpret_cast<const __m256i*>(row + k);
            acc0 = _mm256_add_epi32(acc0, _mm256_mullo_epi32(_mm256_load_si256(p), a));
            acc1 = _mm256_add_epi32(acc1, _mm256_mullo_epi32(_mm256_load_si256(p + 1), a));
            acc2 = _mm256_add_epi32(acc2, _mm256_mullo_epi32(_mm256_load_si256(p + 2), a));
            acc3 = _mm256_add_epi32(acc3, _mm256_mullo_epi32(_mm256_load_si256(p + 3), a));
        }
        __asm__ volatile("" : : "r"(row) : "memory");
    }
    const double elapsed = seconds_since(start);
    const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(acc0, acc1), _mm256_add_epi32(acc2, acc3));
    return madd_rate(rounds, elapsed, _mm256_cvtsi256_si32(sum));
}

// The same loop in SSE2, which multiplies the way the SSE2 kernel does: the
// even lanes' and the odd lanes' 32x32->64-bit products, two per instruction,
// each added to accumulators of its own.
VECTOR_TARGET("sse2") double sse2_madd_floor(long rounds) {
    const std::int32_t* row = floor_row();
    __m128i a = _mm_set1_epi32(3);
    __asm__("" : "+x"(a));
    __m128i even0 = _mm_setzero_si128();
    __m128i odd0 = even0;
    __m128i even1 = even0;
    __m128i odd1 = even0;
    const auto start = std::chrono::steady_clock::now();
    for (long r = 0; r < rounds; ++r) {
        for (int k = 0; k < FLOOR_ROW; k += 8) {
            __asm__("" : "+x"(a));
            const __m128i b0 = _mm_load_si128(reinterpret_cast<const __m128i*>(row + k));
            const __m128i b1 = _mm_load_si128(reinterpret_cast<const __m128i*>(row + k + 4));
            even0 = _mm_add_epi32(even0, _mm_mul_epu32(b0, a));
            odd0 = _mm_add_epi32(odd0, _mm_mul_epu32(_mm_srli_epi64(b0, 32), a));
            even1 = _mm_add_epi32(even1, _mm_mul_epu32(b1, a));
            odd1 = _mm_add_epi32(odd1, _mm_mul_epu32(_mm_srli_epi64(b1, 32), a));
        }
        __asm__ volatile("" : : "r"(row) : "memory");
    }
    const double elapsed = seconds_since(start);
    const __m128i sum = _mm_add_epi32(_mm_add_epi32(even0, odd0), _mm_add_epi32(even1, odd1));
    return madd_rate(rounds, elapsed, _mm_cvtsi128_si32(sum));
}

// The same loop with zmm registers: 16 multiply-adds an instruction.
VECTOR_TARGET("avx512f") double avx512_madd_floor(long rounds) {
    const std::int32_t* row = floor_row();
    __m512i a = _mm512_set1_epi32(3);
    __asm__("" : "+v"(a));
    __m512i acc0 = _mm512_setzero_si512();
    __m512i acc1 = acc0;
    __m512i acc2 = acc0;
    __m512i acc3 = acc0;
    const auto start = std::chrono::steady_clock::now();
    for (long r = 0; r < rounds; ++r) {
        for (int k = 0; k < FLOOR_ROW; k += 64) {
            __asm__("" : "+v"(a));
            const std::int32_t* p = row + k;
            acc0 = _mm512_add_epi32(acc0, _mm512_mullo_epi32(_mm512_load_si512(p), a));
            acc1 = _mm512_add_epi32(acc1, _mm512_mullo_epi32(_mm512_load_si512(p + 16), a));
            acc2 = _mm512_add_epi32(acc2, _mm512_mullo_epi32(_mm512_load_si512(p + 32), a));
            acc3 = _mm512_add_epi32(acc3, _mm512_mullo_epi32(_mm512_load_si512(p + 48), a));
        }
        __asm__ volatile("" : : "r"(row) : "memory");
    }
    const double elapsed = seconds_since(start);
    alignas(64) std::int32_t sum[16];
    _mm512_store_si512(sum, _mm512_add_epi32(_mm512_add_epi32(acc0, acc1), _mm512_add_epi32(acc2, acc3)));
    return madd_rate(rounds, elapsed, sum[0]);
}

int chain8_floor(long count) {
    std::vector<std::int32_t> left(64, 3);
    std::vector<std::int32_t> right(64, 5);
    std::vector<std::int32_t> out(64);
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) {
        std::fill(out.begin(), out.end(), 0);
        multiply_accumulate(left.data(), right.data(), out.data(), 8, 8, 8);
        left[static_cast<std::size_t>(i & 63)] = out[static_cast<std::size_t>((i * 7) & 63)];
    }
    std::printf("%.1f\n", seconds_since(start) * 1e9 / static_cast<double>(count));
    std::fprintf(stderr, "%d\n", left[0]);
    return 0;
}

// Multiply-adds per second of one n x n product by `set`'s kernels.
double product_rate(InstructionSet set, std::size_t n, const std::vector<std::int32_t>& left,
                    const std::vector<std::int32_t>& right, std::vector<std::int32_t>& out) {
    const auto start = std::chrono::steady_clock::now();
    multiply_accumulate(set, left.data(), right.data(), out.data(), n, n, n);
    const double elapsed = seconds_since(start);
    return static_cast<double>(n) * static_cast<double>(n) * static_cast<double>(n) / elapsed;
}

// Every supported kernel and its floor in turns, A B A B, floor rounds sized
// to take about as long as a product: the medians of each, of the kernels'
// shares of their floors and of the ratios to the next narrower kernel, all
// from the same rounds.
int peak(std::size_t n) {
    constexpr int PAIRS = 7;
    std::vector<std::int32_t> left(n * n), right(n * n), out(n * n);
    for (std::size_t i = 0; i < n * n; ++i) {
        left[i] = static_cast<std::int32_t>(i * 2654435761u);
        right[i] = static_cast<std::int32_t>(i * 40503u + 7);
    }
    struct Contender {
        InstructionSet set;
        double (*floor)(long rounds);
        std::vector<double> floors, kernels, shares, gains;
    };
    Contender contenders[] = {{InstructionSet::SSE2, sse2_madd_floor, {}, {}, {}, {}},
                              {InstructionSet::AVX2, avx2_madd_floor, {}, {}, {}, {}},
                              {InstructionSet::AVX512, avx512_madd_floor, {}, {}, {}, {}}};
    const double madds = static_cast<double>(n) * static_cast<double>(n) * static_cast<double>(n);
    const long rounds = std::max(1L, static_cast<long>(madds / FLOOR_ROW));
    for (const Contender& c : contenders) {
        if (instruction_set_supported(c.set)) {
            product_rate(c.set, n, left, right, out);
        }
    }
    for (int p = 0; p < PAIRS; ++p) {
        const Contender* narrower = nullptr;
        for (Contender& c : contenders) {
            if (!instruction_set_supported(c.set)) {
                continue;
            }
            c.floors.push_back(c.floor(rounds));
            c.kernels.push_back(product_rate(c.set, n, left, right, out));
            c.shares.push_back(c.kernels.back() / c.floors.back());
            if (narrower) {
                c.gains.push_back(c.kernels.back() / narrower->kernels.back());
            }
            narrower = &c;
        }
    }
    const char* narrower_name = nullptr;
    for (const Contender& c : contenders) {
        if (!instruction_set_supported(c.set)) {
            std::printf("%s: not supported here\n", instruction_set_name(c.set));
            continue;
        }
        std::printf("%s: %zu x %zu product %.3g madd/s, floor %.3g madd/s, %.1f%% of the floor",
                    instruction_set_name(c.set), n, n, median(c.kernels), median(c.floors), 100 * median(c.shares));
        if (narrower_name) {
            std::printf(", %.2f times %s", median(c.gains), narrower_name);
        }
        std::printf("\n");
        narrower_name = instruction_set_name(c.set);
    }
    return 0;
}

// A product of sizes known when compiled, the loops unrolled and inlined:
// what a product of those sizes costs without a call or a choice of method.
template <std::size_t ROWS, std::size_t INNER, std::size_t WIDTH>
void fixed_product(const std::int32_t* left, const std::int32_t* right, std::int32_t* out) {
    for (std::size_t i = 0; i < ROWS; ++i) {
        for (std::size_t j = 0; j < WIDTH; ++j) {
            std::uint32_t sum = 0;
            for (std::size_t k = 0; k < INNER; ++k) {
                sum +=
                    static_cast<std::uint32_t>(left[i * INNER + k]) * static_cast<std::uint32_t>(right[k * WIDTH + j]);
            }
            out[i * WIDTH + j] = static_cast<std::int32_t>(sum);
        }
    }
}

// ns per product of `count` products in a row, independent as the terms of a
// sum are; the factors and the product are hidden from the optimiser at
// every step, so that no product can be skipped or hoisted.
template <std::size_t ROWS, std::size_t INNER, std::size_t WIDTH, bool FIXED>
double small_product_ns(long count, std::vector<std::int32_t>& left, const std::vector<std::int32_t>& right,
                        std::vector<std::int32_t>& out) {
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) {
        if constexpr (FIXED) {
            fixed_product<ROWS, INNER, WIDTH>(left.data(), right.data(), out.data());
        } else {
            multiply_write(left.data(), right.data(), out.data(), ROWS, INNER, WIDTH);
        }
        __asm__ volatile("" : : "r"(left.data()), "r"(out.data()) : "memory");
    }
    return seconds_since(start) * 1e9 / static_cast<double>(count);
}

// Multiply-adds per second of the floor of the chosen family's instruction set.
double chosen_floor_rate() {
    switch (chosen_product_family.set) {
    case InstructionSet::AVX512:
        return avx512_madd_floor(200000);
    case InstructionSet::AVX2:
        return avx2_madd_floor(200000);
    case InstructionSet::SSE2:
    case InstructionSet::SSSE3:
        return sse2_madd_floor(100000);
    case InstructionSet::PLAIN:
        break;
    }
    return 0;
}

template <std::size_t ROWS, std::size_t INNER, std::size_t WIDTH>
void small_shape(long count) {
    constexpr int PAIRS = 7;
    std::vector<std::int32_t> left(ROWS * INNER), right(INNER * WIDTH), out(ROWS * WIDTH);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = static_cast<std::int32_t>(i * 2654435761u);
    }
    for (std::size_t i = 0; i < right.size(); ++i) {
        right[i] = static_cast<std::int32_t>(i * 40503u + 7);
    }
    std::vector<double> kernel, fixed, ratios, floors;
    for (int p = 0; p < PAIRS; ++p) {
        fixed.push_back(small_product_ns<ROWS, INNER, WIDTH, true>(count, left, right, out));
        kernel.push_back(small_product_ns<ROWS, INNER, WIDTH, false>(count, left, right, out));
        ratios.push_back(kernel.back() / fixed.back());
        floors.push_back(1e9 * ROWS * INNER * WIDTH / chosen_floor_rate());
    }
    std::printf(
        "%zux%zu by %zux%zu: %.2f ns a product (%s), the fixed-size loop %.2f ns (ratio %.2f), "
        "its multiply-adds at the vector floor %.2f ns\n",
        ROWS, INNER, INNER, WIDTH, median(kernel), chosen_product_family.name, median(fixed), median(ratios),
        median(floors));
    std::fprintf(stderr, "%d\n", out[0]);
}

int small(long count) {
    small_shape<1, 2, 1>(count);
    small_shape<2, 2, 2>(count);
    small_shape<8, 8, 8>(count / 10);
    small_shape<1, 1000, 1>(count / 10);
    return 0;
}

#if !defined(_WIN32)
int measure(char** command) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(command[0], command);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    std::fprintf(stderr, "%.6f %ld\n", seconds_since(start), usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#if !defined(_WIN32)
    if (argc >= 3 && std::strcmp(argv[1], "measure") == 0) {
        return measure(argv + 2);
    }
#endif
    if (argc == 3 && std::strcmp(argv[1], "scanf") == 0) {
        return scanf_floor(argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "printf") == 0) {
        return printf_floor(std::atol(argv[2]));
    }
    if (argc == 3 && std::strcmp(argv[1], "chain8") == 0) {
        return chain8_floor(std::atol(argv[2]));
    }
    if (argc == 3 && std::strcmp(argv[1], "peak") == 0) {
        return peak(static_cast<std::size_t>(std::atol(argv[2])));
    }
    if (argc == 3 && std::strcmp(argv[1], "small") == 0) {
        return small(std::atol(argv[2]));
    }
    if (argc == 2 && std::strcmp(argv[1], "madd") == 0) {
        std::printf("%.3g\n", instruction_set_supported(InstructionSet::AVX2) ? avx2_madd_floor(4000000) : 0.0);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "madd-sse2") == 0) {
        std::printf("%.3g\n", instruction_set_supported(InstructionSet::SSE2) ? sse2_madd_floor(2000000) : 0.0);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "madd-avx512") == 0) {
        std::printf("%.3g\n", instruction_set_supported(InstructionSet::AVX512) ? avx512_madd_floor(4000000) : 0.0);
        return 0;
    }
    std::fputs(
        "usage: floors scanf FILE | printf N | madd | madd-sse2 | madd-avx512 | chain8 N | peak N | small N | "
        "measure COMMAND...\n",
        stderr);
    return 2;
}
