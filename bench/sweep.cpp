// The product kernels across shapes, against another family's on the same data:
//   sweep [FAMILY [REFERENCE]]  rows 1-8 and 64 by widths 1-40 and 255-257 by inner sizes 1, 8 and
//                      1000: ns per multiply-add of FAMILY (a name of product_families(): plain,
//                      portable16, sse2, avx2, avx512; by default the chosen one) and of REFERENCE
//                      (by default the plain loop), their ratio, and at the end the worst ratio
//                      and its shape
//   sweep all          the same for every supported family against the plain loop, and each
//                      vector family against the next narrower one: the worst ratio of each
//   sweep square N     multiply-adds per second of every supported family on N x N factors
// Built alone with product*.cpp and vector_target.cpp, for Linux (g++ -m32) and for Windows
// (mingw, run under wine).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "product/product.hpp"

namespace {

struct Shape {
    std::size_t rows, inner, width;
};

struct Operands {
    std::vector<std::int32_t> left, right, out;
};

Operands random_operands(const Shape& s, std::mt19937& random) {
    Operands operands{std::vector<std::int32_t>(s.rows * s.inner), std::vector<std::int32_t>(s.inner * s.width),
                      std::vector<std::int32_t>(s.rows * s.width)};
    for (std::vector<std::int32_t>* values : {&operands.left, &operands.right}) {
        for (std::int32_t& value : *values) {
            value = static_cast<std::int32_t>(random());
        }
    }
    return operands;
}

// Seconds for `repeats` products in a row; they add into the same output,
// which changes nothing in the work a kernel does.
double time_products(const ProductFamily& family, Operands& operands, const Shape& s, long repeats) {
    const auto start = std::chrono::steady_clock::now();
    for (long r = 0; r < repeats; ++r) {
        family.accumulate(operands.left.data(), operands.right.data(), operands.out.data(), s.rows, s.inner, s.width);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Products enough for about a millisecond of the reference.
long repeats_for_a_millisecond(const ProductFamily& reference, Operands& operands, const Shape& s) {
    long repeats = 1;
    while (time_products(reference, operands, s, repeats) < 1e-3 && repeats < (1L << 30)) {
        repeats *= 2;
    }
    return repeats;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Comparison {
    double family_ns, reference_ns, ratio;
};

// The family and the reference in turns, A B A B: the medians of each one's
// ns per multiply-add and of the ratios of neighbouring pairs.
Comparison compare(const ProductFamily& family, const ProductFamily& reference, const Shape& s, std::mt19937& random) {
    constexpr int PAIRS = 7;
    Operands operands = random_operands(s, random);
    const long repeats = repeats_for_a_millisecond(reference, operands, s);
    const double madds = static_cast<double>(repeats) * static_cast<double>(s.rows * s.inner * s.width);
    std::vector<double> measured, against, ratios;
    for (int p = 0; p < PAIRS; ++p) {
        measured.push_back(time_products(family, operands, s, repeats) * 1e9 / madds);
        against.push_back(time_products(reference, operands, s, repeats) * 1e9 / madds);
        ratios.push_back(measured.back() / against.back());
    }
    return {median(measured), median(against), median(ratios)};
}

struct Worst {
    Shape shape;
    double ratio;
};

// Every shape of the sweep, printed where `print`; the worst ratio and its shape.
Worst sweep(const ProductFamily& family, const ProductFamily& reference, bool print) {
    std::vector<std::size_t> widths;
    for (std::size_t w = 1; w <= 40; ++w) {
        widths.push_back(w);
    }
    widths.insert(widths.end(), {255, 256, 257});
    const std::size_t row_counts[] = {1, 2, 3, 4, 5, 6, 7, 8, 64};
    std::mt19937 random(2024);
    Worst worst{{}, 0};
    if (print) {
        std::printf("ns per multiply-add, the %s kernels against the %s ones\n", family.name, reference.name);
        std::printf("%5s %5s %5s %9s %9s %6s\n", "rows", "inner", "width", family.name, reference.name, "ratio");
    }
    for (const std::size_t inner : {std::size_t{1}, std::size_t{8}, std::size_t{1000}}) {
        for (const std::size_t rows : row_counts) {
            for (const std::size_t width : widths) {
                const Shape s{rows, inner, width};
                const Comparison c = compare(family, reference, s, random);
                if (print) {
                    std::printf("%5zu %5zu %5zu %9.4f %9.4f %6.3f\n", rows, inner, width, c.family_ns, c.reference_ns,
                                c.ratio);
                }
                if (c.ratio > worst.ratio) {
                    worst = {s, c.ratio};
                }
            }
        }
    }
    return worst;
}

void print_worst(const ProductFamily& family, const ProductFamily& reference, const Worst& worst) {
    std::printf("%s against %s: worst ratio %.3f at %zu x %zu times %zu x %zu\n", family.name, reference.name,
                worst.ratio, worst.shape.rows, worst.shape.inner, worst.shape.inner, worst.shape.width);
}

const ProductFamily* family_named(const char* name) {
    for (const ProductFamily& family : product_families()) {
        if (std::strcmp(family.name, name) == 0) {
            return &family;
        }
    }
    return nullptr;
}

// Every supported family against the plain loop, then each vector family
// against the next narrower one that the processor runs.
int sweep_all() {
    const ProductFamily& plain = product_family(InstructionSet::PLAIN);
    const ProductFamily* narrower = nullptr;
    for (const ProductFamily& family : product_families()) {
        if (&family == &plain || !instruction_set_supported(family.set)) {
            continue;
        }
        print_worst(family, plain, sweep(family, plain, false));
        if (family.set != InstructionSet::PLAIN) {
            if (narrower) {
                print_worst(family, *narrower, sweep(family, *narrower, false));
            }
            narrower = &family;
        }
    }
    return 0;
}

// Each family in turns, the best of five timings of one product.
int square(std::size_t n) {
    const Shape s{n, n, n};
    std::mt19937 random(2024);
    Operands operands = random_operands(s, random);
    const std::span<const ProductFamily> families = product_families();
    std::vector<double> fastest(families.size(), 1e300);
    for (int round = 0; round < 5; ++round) {
        for (std::size_t f = 0; f < families.size(); ++f) {
            if (instruction_set_supported(families[f].set)) {
                fastest[f] = std::min(fastest[f], time_products(families[f], operands, s, 1));
            }
        }
    }
    const double madds = static_cast<double>(n) * static_cast<double>(n) * static_cast<double>(n);
    for (std::size_t f = 0; f < families.size(); ++f) {
        if (instruction_set_supported(families[f].set)) {
            std::printf("%s %.3g madd/s\n", families[f].name, madds / fastest[f]);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "square") == 0) {
        return square(static_cast<std::size_t>(std::atol(argv[2])));
    }
    if (argc == 2 && std::strcmp(argv[1], "all") == 0) {
        return sweep_all();
    }
    const ProductFamily* family = argc >= 2 ? family_named(argv[1]) : &chosen_product_family;
    const ProductFamily* reference = argc >= 3 ? family_named(argv[2]) : &product_family(InstructionSet::PLAIN);
    if (argc > 3 || !family || !reference) {
        std::fputs("usage: sweep [FAMILY [REFERENCE]] | sweep all | sweep square N\n", stderr);
        return 2;
    }
    for (const ProductFamily* f : {family, reference}) {
        if (!instruction_set_supported(f->set)) {
            std::printf("the %s kernels are not supported here\n", f->name);
            return 0;
        }
    }
    print_worst(*family, *reference, sweep(*family, *reference, true));
    return 0;
}
