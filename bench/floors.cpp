// Reference figures measured beside matcalc in the same benchmark run:
//   floors scanf FILE   ns per number for the C library's "%d" input over FILE's numbers
//   floors printf N     ns per number for the C library's "%d" output of N numbers to stdout
//   floors madd         int32 multiply-adds per second of an AVX2 register loop
//   floors madd-sse2    the same for an SSE2 register loop
//   floors chain8 N     ns per 8x8 product of matcalc's own product kernel, N products in a loop
//   floors measure CMD  runs CMD and prints its wall time (s) and peak memory (KiB) to stderr;
//                       a small process of its own, so that the peak is CMD's and not the caller's
#include <emmintrin.h>
#include <immintrin.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "product.hpp"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
        std::printf("%d ", static_cast<int>(i * 2654435761u));
    }
    std::fflush(stdout);
    std::fprintf(stderr, "%.2f\n", seconds_since(start) * 1e9 / static_cast<double>(count));
    return 0;
}

// The row the multiply-add floors read, from the first-level cache.
constexpr int FLOOR_ROW = 256;

const std::int32_t* floor_row() {
    alignas(32) static std::int32_t row[FLOOR_ROW];
    for (int i = 0; i < FLOOR_ROW; ++i) {
        row[i] = i * 7 - 300;
    }
    return row;
}

int print_madd_rate(long rounds, double elapsed, std::int32_t check) {
    std::fprintf(stderr, "%d\n", check);
    std::printf("%.3g\n", static_cast<double>(rounds) * FLOOR_ROW / elapsed);
    return 0;
}

// The loop a vectorised product kernel runs: a row of the right factor, loaded
// from the first-level cache, times a broadcast element, added to accumulators.
__attribute__((target("avx2"))) int madd_floor() {
    const long rounds = 4000000;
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
    return print_madd_rate(rounds, elapsed, _mm256_cvtsi256_si32(sum));
}

// The same loop in SSE2, which multiplies the way the SSE2 kernel does: the
// even lanes' and the odd lanes' 32x32->64-bit products, two per instruction,
// each added to accumulators of its own.
__attribute__((target("sse2"))) int madd_sse2_floor() {
    const long rounds = 2000000;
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
    return print_madd_rate(rounds, elapsed, _mm_cvtsi128_si32(sum));
}

int chain8_floor(long count) {
    std::vector<std::int32_t> left(64, 3);
    std::vector<std::int32_t> right(64, 5);
    std::vector<std::int32_t> out(64);
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) {
        std::fill(out.begin(), out.end(), 0);
        multiply_with(best_kernel(), left.data(), right.data(), out.data(), 8, 8, 8);
        left[static_cast<std::size_t>(i & 63)] = out[static_cast<std::size_t>((i * 7) & 63)];
    }
    std::printf("%.1f\n", seconds_since(start) * 1e9 / static_cast<double>(count));
    std::fprintf(stderr, "%d\n", left[0]);
    return 0;
}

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

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "measure") == 0) {
        return measure(argv + 2);
    }
    if (argc == 3 && std::strcmp(argv[1], "scanf") == 0) {
        return scanf_floor(argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "printf") == 0) {
        return printf_floor(std::atol(argv[2]));
    }
    if (argc == 3 && std::strcmp(argv[1], "chain8") == 0) {
        return chain8_floor(std::atol(argv[2]));
    }
    if (argc == 2 && std::strcmp(argv[1], "madd") == 0) {
        return __builtin_cpu_supports("avx2") ? madd_floor() : (std::puts("0"), 0);
    }
    if (argc == 2 && std::strcmp(argv[1], "madd-sse2") == 0) {
        return __builtin_cpu_supports("sse2") ? madd_sse2_floor() : (std::puts("0"), 0);
    }
    std::fputs("usage: floors scanf FILE | printf N | madd | madd-sse2 | chain8 N | measure COMMAND...\n", stderr);
    return 2;
}
