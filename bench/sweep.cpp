// The product kernels across shapes, against the plain loop on the same data:
//   sweep [KERNEL]     rows 1-8 and 64 by widths 1-40 and 255-257 by inner sizes 1, 8 and 1000:
//                      ns per multiply-add of KERNEL (sse2 or avx2; by default best_product_kernel())
//                      and of the plain loop, their ratio, and at the end the worst ratio and
//                      its shape
//   sweep square N     multiply-adds per second of every supported kernel on N x N factors
// Built alone with product.cpp, for Linux (g++ -m32) and for Windows (mingw, run under wine).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "product.hpp"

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
double time_products(ProductKernel kernel, Operands& operands, const Shape& s, long repeats) {
    const auto start = std::chrono::steady_clock::now();
    for (long r = 0; r < repeats; ++r) {
        multiply_with(kernel, operands.left.data(), operands.right.data(), operands.out.data(), s.rows, s.inner,
                      s.width);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Products enough for about a millisecond of the plain loop.
long repeats_for_a_millisecond(Operands& operands, const Shape& s) {
    long repeats = 1;
    while (time_products(ProductKernel::PLAIN, operands, s, repeats) < 1e-3 && repeats < (1L << 30)) {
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
    double best_ns, plain_ns, ratio;
};

// The best kernel and the plain loop in turns, A B A B: the medians of each
// one's ns per multiply-add and of the ratios of neighbouring pairs.
Comparison compare_with_plain(ProductKernel kernel, const Shape& s, std::mt19937& random) {
    constexpr int PAIRS = 7;
    Operands operands = random_operands(s, random);
    const long repeats = repeats_for_a_millisecond(operands, s);
    const double madds = static_cast<double>(repeats) * static_cast<double>(s.rows * s.inner * s.width);
    std::vector<double> best, plain, ratios;
    for (int p = 0; p < PAIRS; ++p) {
        best.push_back(time_products(kernel, operands, s, repeats) * 1e9 / madds);
        plain.push_back(time_products(ProductKernel::PLAIN, operands, s, repeats) * 1e9 / madds);
        ratios.push_back(best.back() / plain.back());
    }
    return {median(best), median(plain), median(ratios)};
}

int sweep(ProductKernel kernel) {
    std::vector<std::size_t> widths;
    for (std::size_t w = 1; w <= 40; ++w) {
        widths.push_back(w);
    }
    widths.insert(widths.end(), {255, 256, 257});
    const std::size_t row_counts[] = {1, 2, 3, 4, 5, 6, 7, 8, 64};
    std::mt19937 random(2024);
    Shape worst{};
    double worst_ratio = 0;
    std::printf("ns per multiply-add, the %s kernel against the plain loop\n", product_kernel_name(kernel));
    std::printf("%5s %5s %5s %9s %9s %6s\n", "rows", "inner", "width", "best", "plain", "ratio");
    for (const std::size_t inner : {1, 8, 1000}) {
        for (const std::size_t rows : row_counts) {
            for (const std::size_t width : widths) {
                const Shape s{rows, inner, width};
                const Comparison c = compare_with_plain(kernel, s, random);
                std::printf("%5zu %5zu %5zu %9.4f %9.4f %6.3f\n", rows, inner, width, c.best_ns, c.plain_ns, c.ratio);
                if (c.ratio > worst_ratio) {
                    worst_ratio = c.ratio;
                    worst = s;
                }
            }
        }
    }
    std::printf("worst ratio %.3f at %zu x %zu times %zu x %zu\n", worst_ratio, worst.rows, worst.inner, worst.inner,
                worst.width);
    return 0;
}

// Each kernel in turns, the best of five timings of one product.
int square(std::size_t n) {
    const Shape s{n, n, n};
    std::mt19937 random(2024);
    Operands operands = random_operands(s, random);
    const ProductKernel kernels[] = {ProductKernel::PLAIN, ProductKernel::SSE2, ProductKernel::AVX2};
    const char* names[] = {"plain", "sse2", "avx2"};
    double fastest[3] = {1e300, 1e300, 1e300};
    for (int round = 0; round < 5; ++round) {
        for (int k = 0; k < 3; ++k) {
            if (product_kernel_supported(kernels[k])) {
                fastest[k] = std::min(fastest[k], time_products(kernels[k], operands, s, 1));
            }
        }
    }
    const double madds = static_cast<double>(n) * static_cast<double>(n) * static_cast<double>(n);
    for (int k = 0; k < 3; ++k) {
        if (product_kernel_supported(kernels[k])) {
            std::printf("%s %.3g madd/s\n", names[k], madds / fastest[k]);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        return sweep(best_product_kernel());
    }
    for (const ProductKernel kernel : {ProductKernel::SSE2, ProductKernel::AVX2}) {
        if (argc == 2 && std::strcmp(argv[1], product_kernel_name(kernel)) == 0) {
            if (!product_kernel_supported(kernel)) {
                std::printf("the %s kernel is not supported here\n", argv[1]);
                return 0;
            }
            return sweep(kernel);
        }
    }
    if (argc == 3 && std::strcmp(argv[1], "square") == 0) {
        return square(static_cast<std::size_t>(std::atol(argv[2])));
    }
    std::fputs("usage: sweep [sse2 | avx2] | sweep square N\n", stderr);
    return 2;
}
