// The number reader's time per number beside the cost of the bytes alone:
//   reader write FILE [ROWS COLS]   writes an input of one definition of ROWS x COLS (default
//                                   2000 x 2000) random full-range numbers, and its letter, to FILE
//   reader FILE [ROUNDS]            reads FILE's numbers ROUNDS times (default 9) with every
//                                   reader this processor supports, and prints per number
//                                   the medians of each and of its floors, and the medians of
//                                   the ratios to the floor timed just before it and to the
//                                   AVX2 reader timed before that floor
// The numbers are read as the definition reader reads them: from a stream opened in text
// mode with matcalc's 64 KiB buffer, a row at a time into one growing array. The floor is
// the file's bytes read in 64 KiB blocks from a stream opened the same way; beside it the
// same in binary mode (on Windows text mode translates line ends as it reads), and the
// bytes read one getc at a time.
// Linked with the release library of each build, of which it uses the number reader and
// the element storage alone (input.cpp, matrix.cpp):
//   g++ -m32 -O2 -fno-pie -no-pie -std=c++20 -Isrc bench/reader.cpp build/linux32/libmatcalc_core.a
//       -static -o build/bench/reader
// (or the target bench_reader of a build configured with MATCALC_BENCH, as the preset
// linux32-bench is)
//   i686-w64-mingw32-g++-posix -O2 -std=c++20 -Isrc bench/reader.cpp build/win32/libmatcalc_core.a
//       -static -o build/bench/reader.exe
//   build/bench/reader write build/bench/full-range.txt
//   build/bench/reader build/bench/full-range.txt > linux.txt
//   WINEDEBUG=-all WINEARCH=win32 WINEPREFIX=$PWD/build/win32/wineprefix wine build/bench/reader.exe
//       build/bench/full-range.txt > windows.txt
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_common.hpp"

#include "input/input.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t BUFFER_SIZE = 1 << 16;

int write_definition(const char* path, long rows, long cols) {
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
        std::perror(path);
        return 1;
    }
    std::mt19937 random(1);
    std::fputs("A = [", out);
    for (long r = 0; r < rows; ++r) {
        std::string row;
        for (long c = 0; c < cols; ++c) {
            row += std::to_string(static_cast<std::int32_t>(random()));
            row += c + 1 < cols ? " " : r + 1 < rows ? "; " : "]\n\nA\n";
        }
        std::fwrite(row.data(), 1, row.size(), out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}

std::FILE* open_with_buffer(const char* path, std::vector<char>& buffer, const char* mode = "r") {
    std::FILE* in = std::fopen(path, mode);
    if (in == nullptr) {
        std::perror(path);
        std::exit(1);
    }
    std::setvbuf(in, buffer.data(), _IOFBF, buffer.size());
    return in;
}

// What a pass read: a sum of everything, so that no pass can be left out.
struct Pass {
    double seconds;
    std::uint64_t sum;
    std::size_t numbers;
};

Pass read_blocks(const char* path, std::vector<char>& buffer, const char* mode = "r") {
    const Clock::time_point start = Clock::now();
    std::FILE* in = open_with_buffer(path, buffer, mode);
    std::vector<char> block(BUFFER_SIZE);
    std::uint64_t sum = 0;
    std::size_t got = 0;
    while ((got = std::fread(block.data(), 1, block.size(), in)) > 0) {
        sum += static_cast<unsigned char>(block[got - 1]);
    }
    std::fclose(in);
    return {std::chrono::duration<double>(Clock::now() - start).count(), sum, 0};
}

Pass read_each_byte(const char* path, std::vector<char>& buffer) {
    const Clock::time_point start = Clock::now();
    std::FILE* in = open_with_buffer(path, buffer);
    std::uint64_t sum = 0;
    int c = 0;
    while ((c = std::getc(in)) != EOF) {
        sum += static_cast<unsigned>(c);
    }
    std::fclose(in);
    return {std::chrono::duration<double>(Clock::now() - start).count(), sum, 0};
}

// The numbers between the first "[" and the "]" after them, row by row.
Pass read_numbers_of(InstructionSet reader, const char* path, std::vector<char>& buffer) {
    const Clock::time_point start = Clock::now();
    std::FILE* in = open_with_buffer(path, buffer);
    int c = 0;
    while ((c = read_char(in)) != '[' && c != INPUT_END) {
    }
    Elements elements;
    do {
        read_numbers_in_form(reader, in, elements);
        c = read_char(in);
    } while (c == ';');
    std::fclose(in);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::uint64_t sum = 0;
    for (const std::int32_t value : elements) {
        sum = sum * 31 + static_cast<std::uint32_t>(value);
    }
    return {seconds, sum, c == ']' ? elements.size() : 0};
}

struct Row {
    std::string name;
    std::vector<double> seconds;
    std::vector<double> ratios;       // to the block read timed just before
    std::vector<double> avx2_ratios;  // to the AVX2 reader timed just before that
};

int time_readers(const char* path, int rounds) {
    std::vector<char> buffer(BUFFER_SIZE);
    std::vector<InstructionSet> readers;
    for (const InstructionSet reader : NUMBER_READER_FORMS) {
        if (instruction_set_supported(reader)) {
            readers.push_back(reader);
        }
    }
    constexpr std::size_t FIRST_READER = 3;
    std::vector<Row> rows(FIRST_READER + readers.size());
    rows[0].name = "blocks, text (floor)";
    rows[1].name = "blocks, binary";
    rows[2].name = "getc per byte";
    for (std::size_t i = 0; i < readers.size(); ++i) {
        rows[FIRST_READER + i].name = std::string("read_numbers, ") + instruction_set_name(readers[i]);
    }
    std::size_t numbers = 0;
    std::uint64_t sum = 0;
    for (int round = 0; round < rounds; ++round) {
        // Each pass right after a floor of its own, the passes in turn.
        for (std::size_t r = 1; r < rows.size(); ++r) {
            const bool beside_avx2 = r >= FIRST_READER && instruction_set_supported(InstructionSet::AVX2);
            const Pass avx2 = beside_avx2 ? read_numbers_of(InstructionSet::AVX2, path, buffer) : Pass{1, 0, 0};
            const Pass floor = read_blocks(path, buffer);
            const Pass pass = r == 1   ? read_blocks(path, buffer, "rb")
                              : r == 2 ? read_each_byte(path, buffer)
                                       : read_numbers_of(readers[r - FIRST_READER], path, buffer);
            if (r >= FIRST_READER) {
                if (pass.numbers == 0 || (numbers != 0 && (pass.numbers != numbers || pass.sum != sum))) {
                    std::fprintf(stderr, "reader: %s read other numbers\n", rows[r].name.c_str());
                    return 1;
                }
                numbers = pass.numbers;
                sum = pass.sum;
            }
            rows[0].seconds.push_back(floor.seconds);
            rows[r].seconds.push_back(pass.seconds);
            rows[r].ratios.push_back(pass.seconds / floor.seconds);
            if (beside_avx2) {
                rows[r].avx2_ratios.push_back(pass.seconds / avx2.seconds);
            }
        }
    }
    std::printf("%zu numbers, %d rounds, reader chosen by default: %s\n", numbers, rounds,
                instruction_set_name(best_instruction_set(NUMBER_READER_FORMS)));
    for (const Row& row : rows) {
        std::printf("%-24s %7.2f ns per number", row.name.c_str(),
                    median(row.seconds) * 1e9 / static_cast<double>(numbers));
        if (!row.ratios.empty()) {
            std::printf("  %6.2f x floor", median(row.ratios));
        }
        if (!row.avx2_ratios.empty()) {
            std::printf("  %6.3f x avx2", median(row.avx2_ratios));
        }
        std::printf("\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "write") {
        return write_definition(argv[2], argc > 3 ? std::atol(argv[3]) : 2000, argc > 4 ? std::atol(argv[4]) : 2000);
    }
    if (argc >= 2) {
        return time_readers(argv[1], argc > 2 ? std::atoi(argv[2]) : 9);
    }
    std::fprintf(stderr, "usage: reader write FILE [ROWS COLS] | reader FILE [ROUNDS]\n");
    return 2;
}
