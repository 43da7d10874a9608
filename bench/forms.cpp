// The element sums and the number writer, each of their forms beside the AVX2
// one and beside a floor, timed in turn in one run:
//   forms [ROUNDS]   (default 15) prints, for each workload, each form's time per element,
//                    the median of its ratios to the AVX2 form timed right before it, and the
//                    floor: a memcpy of one operand for the sums, a memcpy of the text for the
//                    writer
// The sums run in place over their first operand, as a sum of terms folds them; the writer
// prints to a temporary file, rewound before each pass.
// Built by the preset linux32-bench (build/linux32-bench/bench/bench_forms), or by hand
// with the release library of each build:
//   g++ -m32 -O2 -fno-pie -no-pie -std=c++20 -Isrc bench/forms.cpp build/linux32/libmatcalc_core.a
//       -static -o build/bench/forms
//   i686-w64-mingw32-g++-posix -O2 -std=c++20 -Isrc bench/forms.cpp build/win32/libmatcalc_core.a
//       -static -o build/bench/forms.exe
//   build/bench/forms > linux.txt
//   WINEDEBUG=-all WINEARCH=win32 WINEPREFIX=$PWD/build/win32/wineprefix wine build/bench/forms.exe > windows.txt
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_common.hpp"
#include "matrix/elementwise.hpp"
#include "output/output.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_of(const std::function<void()>& pass) {
    const Clock::time_point start = Clock::now();
    pass();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<InstructionSet> supported(std::initializer_list<InstructionSet> forms) {
    std::vector<InstructionSet> here;
    for (const InstructionSet form : forms) {
        if (instruction_set_supported(form)) {
            here.push_back(form);
        }
    }
    return here;
}

// Times `run(form)` for every form and `floor()` in turn, ROUNDS times, each
// form right after the AVX2 one, and prints per item the medians and the
// medians of the ratios to AVX2.
void compare(const std::string& name, double items, const std::vector<InstructionSet>& forms,
             const std::function<void(InstructionSet)>& run, const std::function<void()>& floor, int rounds) {
    const bool has_avx2 = std::find(forms.begin(), forms.end(), InstructionSet::AVX2) != forms.end();
    std::vector<std::vector<double>> seconds(forms.size());
    std::vector<std::vector<double>> ratios(forms.size());
    std::vector<double> floors;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t f = 0; f < forms.size(); ++f) {
            const double base = has_avx2 ? seconds_of([&] { run(InstructionSet::AVX2); }) : 1.0;
            const double t = seconds_of([&] { run(forms[f]); });
            seconds[f].push_back(t);
            ratios[f].push_back(t / base);
        }
        floors.push_back(seconds_of(floor));
    }
    if (rounds < 2) {
        return;
    }
    std::printf("%-34s floor %7.3f ns", name.c_str(), median(floors) * 1e9 / items);
    for (std::size_t f = 0; f < forms.size(); ++f) {
        std::printf("  %s %7.3f ns", instruction_set_name(forms[f]), median(seconds[f]) * 1e9 / items);
        if (has_avx2) {
            std::printf(" (%.3f)", median(ratios[f]));
        }
    }
    std::printf("\n");
}

// Sums of `count` elements, in place, repeated `times` over the same arrays.
void compare_sums(std::size_t count, std::size_t times, int rounds) {
    std::mt19937 random(static_cast<unsigned>(count));
    std::vector<std::int32_t> a(count + 1);
    std::vector<std::int32_t> b(count + 1);
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<std::int32_t>(random());
        b[i] = static_cast<std::int32_t>(random());
    }
    std::vector<std::int32_t> copy(count + 1);
    compare(
        "sum of " + std::to_string(count) + " elements", static_cast<double>(count * times),
        supported(ELEMENTWISE_FORMS),
        [&](InstructionSet form) {
            for (std::size_t t = 0; t < times; ++t) {
                add_arrays(form, a.data(), b.data(), a.data(), count);
            }
        },
        [&] {
            for (std::size_t t = 0; t < times; ++t) {
                std::memcpy(copy.data() + (t & 1), a.data(), count * sizeof(std::int32_t));
            }
        },
        rounds);
}

Matrix random_matrix(std::int32_t rows, std::int32_t cols, std::int32_t largest, std::mt19937& random) {
    Matrix m;
    m.rows = rows;
    m.cols = cols;
    m.elements.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    std::uniform_int_distribution<std::int32_t> values(largest == INT32_MAX ? INT32_MIN : -largest, largest);
    for (std::size_t i = 0; i < m.elements.size(); ++i) {
        m.elements.data()[i] = values(random);
    }
    return m;
}

// A matrix printed `times` over into a temporary file, from its start.
void compare_writers(const std::string& name, const Matrix& m, std::size_t times, int rounds) {
    std::FILE* out = std::tmpfile();
    if (out == nullptr) {
        std::perror("tmpfile");
        std::exit(1);
    }
    static char buffer[1 << 16];
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
    print_matrix(out, m);
    const long text_size = std::ftell(out);
    std::vector<char> text(static_cast<std::size_t>(text_size));
    std::vector<char> copy(text.size());
    compare(
        name, static_cast<double>(m.elements.size() * times), supported(WRITER_FORMS),
        [&](InstructionSet form) {
            std::rewind(out);
            for (std::size_t t = 0; t < times; ++t) {
                print_matrix_in_form(form, out, m);
            }
            std::fflush(out);
        },
        [&] {
            for (std::size_t t = 0; t < times; ++t) {
                std::memcpy(copy.data(), text.data(), text.size());
            }
        },
        rounds);
    std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    std::printf("times per element; in parentheses the median ratio to the avx2 form timed just before\n");
    // A first pass of each kind, untimed, for the processor's clock and the caches.
    compare_sums(1000, 4000, 1);
    for (const std::size_t count : {1u, 5u, 8u, 15u, 16u, 17u, 31u, 32u, 33u, 40u, 47u}) {
        compare_sums(count, 200000 / count + 1000, rounds);
    }
    // Around the AVX-512 form's alignment of long arrays (from 256 elements).
    for (const std::size_t count : {64u, 128u, 192u, 255u, 256u, 257u, 320u, 512u, 1000u, 90000u, 1000000u}) {
        compare_sums(count, 4000000 / count + 1, rounds);
    }
    std::mt19937 random(1);
    compare_writers("write 1000x1000 full range", random_matrix(1000, 1000, INT32_MAX, random), 1, rounds);
    compare_writers("write 1000x1000 below 10^6", random_matrix(1000, 1000, 999999, random), 1, rounds);
    compare_writers("write 1000x1000 below 10^3", random_matrix(1000, 1000, 999, random), 1, rounds);
    compare_writers("write 8x8 full range", random_matrix(8, 8, INT32_MAX, random), 20000, rounds);
    // Rows around the writers' steps (8 and 16 numbers) and their choice of 256.
    for (const std::int32_t cols : {7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 64, 255, 256, 257}) {
        for (const std::int32_t largest : {INT32_MAX, 999999}) {
            compare_writers("write rows of " + std::to_string(cols) + (largest == INT32_MAX ? ", full" : ", <10^6"),
                            random_matrix(100000 / cols, cols, largest, random), 1, rounds);
        }
    }
    return 0;
}
