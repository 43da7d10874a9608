// phases split < INPUT > OUTPUT: where the time of a run goes, the evaluation's
// too where INPUT defines two factors and multiplies them in their order
// (INPUT must be a file: every round reads it again from its start).
//
// Each round times the run as matcalc makes it - the definitions read, the
// expression evaluated, the result written (to a fresh temporary file) and
// everything released - and then its parts one by one on the same input and
// the same factors:
//   read:  the runtime's refills alone (every byte of the definitions passed
//          through the stream's buffer); the definitions parsed into storage
//          of their final size already touched (parsing, refills included);
//          the same into storage of that size never touched (the difference:
//          page faults); the rest of the read is growth (storage grown as the
//          numbers come, and the table)
//   eval:  for a product, the chosen kernel on the same factors into storage touched before
//          (packing included), the packing alone (the factors copied into
//          panels in the kernel's own order, no product), the kernel into
//          fresh storage (the difference: the result's fresh storage), and
//          for comparison the family's adding kernel (out += the product) into
//          the touched storage, which matcalc's product does not use; the
//          rest is the expression's reading, planning and dispatch; copies of
//          operands are counted in bytes
//   write: the numbers formatted into a buffer that holds them all, touched
//          before; the same bytes written to a fresh temporary file in
//          matcalc's blocks; the rest is the blocks' assembly
// and prints to stderr one line per figure, "NAME SECONDS" (the median over
// the rounds), "copies BYTES" (the last round's bytes allocated while
// evaluating beyond the result's; -1 where allocations are not counted) and
// "rounds N". The result goes to stdout once.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "bench_common.hpp"
#include "input/input.hpp"
#include "kernels/product_packing.hpp"
#include "language/evaluator.hpp"
#include "language/matrix_table.hpp"
#include "matrix/matrix.hpp"
#include "output/matrix_text.hpp"
#include "output/number_writer_avx2.hpp"
#include "output/number_writer_avx512.hpp"
#include "output/number_writer_plain.hpp"
#include "output/output.hpp"
#include "phases_common.hpp"
#include "platform/stream_buffer.hpp"
#include "product/product.hpp"

namespace {

constexpr int ROUNDS = 7;

struct Figures {
    std::vector<std::string> names;
    std::vector<std::vector<double>> values;

    void add(const char* name, double seconds) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) {
                values[i].push_back(seconds);
                return;
            }
        }
        names.emplace_back(name);
        values.push_back({seconds});
    }
};

template <class Work>
double timed(Work&& work) {
    const Clock::time_point start = Clock::now();
    work();
    return seconds_between(start, Clock::now());
}

// Every byte of the stream up to `end` taken through its buffer, refill by refill.
void pass_bytes(long end) {
    std::rewind(stdin);
    long at = 0;
    while (at < end) {
        const ByteRun run = buffered_bytes(stdin);
        const auto count = static_cast<std::size_t>(run.end - run.begin);
        consume_bytes(stdin, count);
        at += static_cast<long>(count);
        if (next_char(stdin) == EOF) {
            break;
        }
        ++at;
    }
}

// The definition section parsed as read_definition_line parses it, each
// definition's numbers appended to its prepared storage in `into`.
bool parse_definitions(std::vector<Elements>& into) {
    std::rewind(stdin);
    for (Elements& elements : into) {
        const int name = skip_blanks(stdin);
        if (name < 'A' || name > 'Z' || skip_blanks(stdin) != '=' || skip_blanks(stdin) != '[') {
            return false;
        }
        const std::size_t cols = read_numbers(stdin, elements);
        int c = skip_blanks(stdin);
        while (c == ';' && read_numbers(stdin, elements) == cols) {
            c = skip_blanks(stdin);
        }
        if (c != ']' || skip_blanks(stdin) != '\n') {
            return false;
        }
    }
    return skip_blanks(stdin) == '\n';
}

// Room past a definition's elements: the reader converts whole chunks only
// while the storage has room for a chunk's numbers, as grown storage has.
constexpr std::size_t SPARE_ELEMENTS = 4096;

// Storage for each definition's elements: of its final size, touched or not.
std::vector<Elements> prepared_storage(bool touched) {
    std::vector<Elements> storage(matrix_table.size());
    for (std::size_t i = 0; i < storage.size(); ++i) {
        const std::size_t count = matrix_table[i].elements.size() + SPARE_ELEMENTS;
        storage[i].reserve(count);
        if (touched) {
            storage[i].resize(count);
            std::memset(storage[i].data(), 1, count * sizeof(std::int32_t));
            storage[i].resize(0);
        }
    }
    return storage;
}

// The packing of multiply_packed alone: the same blocks copied into panels
// in the same order, no product formed.
template <std::size_t TILE_ROWS, std::size_t TILE_COLS>
void pack_blocks(const ProductConfig& c, const Matrix& left, const Matrix& right, std::int32_t* panels) {
    const auto rows = static_cast<std::size_t>(left.rows);
    const auto inner = static_cast<std::size_t>(left.cols);
    const auto width = static_cast<std::size_t>(right.cols);
    std::int32_t* right_panels = panels;
    std::int32_t* left_panels = panels + c.block_depth * (c.block_width + TILE_COLS);
    for (std::size_t j0 = 0; j0 < width; j0 += c.block_width) {
        const std::size_t block_cols = smaller(c.block_width, width - j0);
        for (std::size_t k0 = 0; k0 < inner; k0 += c.block_depth) {
            const std::size_t depth = smaller(c.block_depth, inner - k0);
            pack_right<TILE_COLS>(right_panels, right.elements.data() + k0 * width + j0, width, depth, block_cols);
            for (std::size_t i0 = 0; i0 < rows; i0 += c.block_rows) {
                pack_left<TILE_ROWS>(left_panels, left.elements.data() + i0 * inner + k0, inner,
                                     smaller(c.block_rows, rows - i0), depth);
                __asm__ volatile("" : : "r"(left_panels) : "memory");
            }
        }
    }
}

// With the instruction set of the family's kernels, where the packing is compiled into them.
VECTOR_TARGET_FLATTENED("avx2")
void pack_blocks_avx2(const ProductConfig& c, const Matrix& left, const Matrix& right, std::int32_t* panels) {
    pack_blocks<2, 24>(c, left, right, panels);
}

VECTOR_TARGET_FLATTENED("sse2")
void pack_blocks_sse2(const ProductConfig& c, const Matrix& left, const Matrix& right, std::int32_t* panels) {
    pack_blocks<1, 8>(c, left, right, panels);
}

VECTOR_TARGET_FLATTENED("avx512f,avx512bw,avx512dq,avx512vl")
void pack_blocks_avx512(const ProductConfig& c, const Matrix& left, const Matrix& right, std::int32_t* panels) {
    pack_blocks<2, 48>(c, left, right, panels);
}

// The packing time of the chosen family on these factors, or 0 where it does not pack them.
double packing_seconds(const Matrix& left, const Matrix& right, std::vector<std::int32_t>& panels) {
    const ProductFamily& family = chosen_product_family;
    const ProductConfig* c = family.config;
    const auto rows = static_cast<std::size_t>(left.rows);
    const auto inner = static_cast<std::size_t>(left.cols);
    const auto width = static_cast<std::size_t>(right.cols);
    if (c == nullptr || rows < c->packing_rows || inner < c->packing_side || width < c->packing_side ||
        inner * width < c->packing_elements) {
        return 0;
    }
    panels.resize(c->block_depth * (c->block_width + c->packed_vectors * c->lanes) + c->block_rows * c->block_depth);
    switch (family.set) {
    case InstructionSet::AVX512:
        return timed([&] { pack_blocks_avx512(*c, left, right, panels.data()); });
    case InstructionSet::AVX2:
        return timed([&] { pack_blocks_avx2(*c, left, right, panels.data()); });
    default:
        return timed([&] { pack_blocks_sse2(*c, left, right, panels.data()); });
    }
}

NumberWriter chosen_writer() {
    switch (best_instruction_set(WRITER_FORMS)) {
    case InstructionSet::AVX512:
        return write_numbers_avx512;
    case InstructionSet::AVX2:
        return write_numbers_avx2;
    default:
        return write_numbers_plain;
    }
}

// The text of `m`'s numbers, row after row, into `text`; returns its length.
std::size_t format_numbers(const Matrix& m, std::vector<char>& text) {
    static const NumberWriter write = chosen_writer();
    char* p = text.data();
    const std::int32_t* row = m.elements.data();
    const auto cols = static_cast<std::size_t>(m.cols);
    for (std::int32_t i = 0; i < m.rows; ++i, row += cols) {
        p = write(p, row, cols);
        *p++ = ';';
    }
    return static_cast<std::size_t>(p - text.data());
}

// In matcalc's blocks into a regular file (output/matrix_text.hpp), the rule
// applied to the whole text's length rather than to an estimate of it.
void write_blocks(const std::vector<char>& text, std::size_t length, std::FILE* file) {
    const std::size_t block =
        length - smaller(OUTPUT_BLOCK, length) >= LARGE_TEXT_LEFT ? FILE_OUTPUT_BLOCK : OUTPUT_BLOCK;
    std::size_t at = 0;
    for (std::size_t size = OUTPUT_BLOCK; at < length; size = block) {
        const std::size_t count = smaller(size, length - at);
        std::fwrite(text.data() + at, 1, count, file);
        at += count;
    }
    std::fflush(file);
}

// A fresh temporary file for `write`, its creation and removal not timed
// (they cost a wine process more than a small result's writes).
template <class Write>
double timed_write(Write&& write) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) {
        return 0;
    }
    const double seconds = timed([&] { write(file); });
    std::fclose(file);
    return seconds;
}

// The evaluation's parts where it is the product of the table's two entries,
// all 0 where it is not.
void account_kernel(Figures& figures, const Matrix& product) {
    const bool is_product = matrix_table.size() == 2 && product.rows == matrix_table[0].rows &&
                            matrix_table[0].cols == matrix_table[1].rows && product.cols == matrix_table[1].cols &&
                            product.elements.size() > 1;
    if (!is_product) {
        figures.add("eval.kernel", 0);
        figures.add("eval.packing", 0);
        figures.add("eval.kernel+fresh", 0);
        figures.add("eval.kernel-adding", 0);
        return;
    }
    const Matrix& left = matrix_table[0];
    const Matrix& right = matrix_table[1];
    const auto rows = static_cast<std::size_t>(left.rows);
    const auto inner = static_cast<std::size_t>(left.cols);
    const auto width = static_cast<std::size_t>(right.cols);
    const auto kernel = [&](Elements& out) {
        chosen_product_family.write(left.elements.data(), right.elements.data(), out.data(), rows, inner, width);
    };
    Elements warm;
    warm.resize(rows * width);
    kernel(warm);
    figures.add("eval.kernel", timed([&] { kernel(warm); }));
    std::vector<std::int32_t> panels;
    packing_seconds(left, right, panels);
    figures.add("eval.packing", packing_seconds(left, right, panels));
    figures.add("eval.kernel+fresh", timed([&] {
                    Elements fresh;
                    fresh.assign_uninitialised(rows * width);
                    kernel(fresh);
                }));
    figures.add("eval.kernel-adding", timed([&] {
                    chosen_product_family.accumulate(left.elements.data(), right.elements.data(), warm.data(), rows,
                                                     inner, width);
                }));
}

bool account_round(Figures& figures, long& copies) {
    matrix_table_release();
    std::rewind(stdin);
    bool read = false;
    figures.add("read", timed([&] { read = read_definitions(); }));
    const long expression_at = std::ftell(stdin);
    Value result;
    EvalCode code = EvalCode::EVAL_FAIL;
    count_allocations(true);
    figures.add("eval", timed([&] { code = eval_sum(stdin, result); }));
    count_allocations(false);
    if (!read || code != EvalCode::EVAL_OK) {
        return false;
    }
    const Matrix& product = result.matrix();
    // Beyond the result's own storage (and the kernels' panels, allocated once
    // in the first round and kept), whatever the evaluation allocates is a copy.
    const long allocated = bytes_allocated();
    const std::size_t own = result.entry != nullptr ? 0 : product.elements.capacity() * sizeof(std::int32_t);
    copies = allocated < 0 ? -1 : allocated - static_cast<long>(own);
    figures.add("write", timed_write([&](std::FILE* file) {
                    print_matrix(file, product);
                    std::fflush(file);
                }));

    figures.add("read.refills", timed([&] { pass_bytes(expression_at); }));
    std::vector<Elements> touched = prepared_storage(true);
    figures.add("read.parse", timed([&] { parse_definitions(touched); }));
    std::vector<Elements> untouched = prepared_storage(false);
    figures.add("read.parse+faults", timed([&] { parse_definitions(untouched); }));
    account_kernel(figures, product);

    std::vector<char> text(product.elements.size() * NUMBER_TEXT + static_cast<std::size_t>(product.rows) +
                           NUMBER_STORE);
    std::memset(text.data(), 0, text.size());
    std::size_t length = format_numbers(product, text);
    figures.add("write.format", timed([&] { length = format_numbers(product, text); }));
    figures.add("write.writes", timed_write([&](std::FILE* file) { write_blocks(text, length, file); }));

    figures.add("release", timed([&] {
                    matrix_table_release();
                    result = Value();
                }));
    return true;
}

}  // namespace

int account_phases() {
#if defined(__GLIBC__)
    // A fixed threshold: glibc would otherwise raise it past the factors'
    // size at their first release, and later rounds would take their storage
    // from the heap, as no fresh run does.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    use_matcalc_input_buffer();
    Figures figures;
    long copies = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        if (!account_round(figures, copies)) {
            return fail("malformed input");
        }
    }
    // The result once, for the caller to check.
    matrix_table_release();
    std::rewind(stdin);
    Value result;
    if (!read_definitions() || eval_sum(stdin, result) != EvalCode::EVAL_OK) {
        return fail("malformed input");
    }
    print_matrix(stdout, result.matrix());
    std::fflush(stdout);
    for (std::size_t i = 0; i < figures.names.size(); ++i) {
        std::fprintf(stderr, "%s %.6f\n", figures.names[i].c_str(), median(figures.values[i]));
    }
    std::fprintf(stderr, "copies %ld\nrounds %d\n", copies, ROUNDS);
    return 0;
}
