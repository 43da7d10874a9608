// Coverage-guided fuzz target: runs the whole program on one input held in
// memory, in-process, and checks what must hold for every input:
// - the outcome is either one result line and status 0, or the error message,
//   status 100 and nothing on standard output;
// - a result read back as a definition gives the same result;
// - the outcome does not depend on how the input arrives in reads;
// - every number reader this processor supports reads the input's bytes, cut
//   into reads, as the scalar reader reads them whole;
// - a product chain built from the input's bytes, multiplied by the plan of a
//   method the input chooses and by the planner's own, apart and into a sum,
//   equals its left-to-right product;
// - a chain of shapes from the input's bytes whose wide sizes stand only
//   between 1s, up to 200 factors, is planned in windows and by the planner
//   without a product too large to represent, wherever its window edges fall;
// - every family of product kernels this processor runs gives the plain
//   loop's product of two factors whose shapes and elements come from the
//   input's bytes, written over its output and added into it;
// - every form of the small chain gives the product of a chain of sizes 1 to
//   4 from the input's bytes, left to right or right to left, written, added
//   and taken away.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "chain/chain.hpp"
#include "chain/small_chain.hpp"
#include "chain_oracles.hpp"
#include "input/input.hpp"
#include "number_streams.hpp"
#include "product/product.hpp"
#include "run/driver.hpp"
#include "stream_fixture.hpp"

namespace {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// `input` as a stream, whole or in reads of at most `longest` bytes (0: whole).
Stream open_input(const std::string& input, ShortReads& source, std::size_t longest) {
    Stream in = longest != 0    ? short_reads_of(input, longest, source)
                : input.empty() ? Stream(std::fopen("/dev/null", "r"))
                                : Stream(fmemopen(const_cast<char*>(input.data()), input.size(), "r"));
    if (!in) {
        std::abort();
    }
    return in;
}

Outcome run(const std::string& input, bool chunked) {
    ShortReads source{};
    const Stream in = open_input(input, source, chunked ? 16 : 0);
    const Stream out = empty_stream();
    const Stream err = empty_stream();
    const int status = run_matcalc(in.get(), out.get(), err.get());
    return Outcome{status, contents_of(out.get()), contents_of(err.get())};
}

void check_well_formed(const Outcome& o) {
    if (o.status == 0) {
        const bool one_line =
            !o.out.empty() && o.out.front() == '[' && o.out.back() == '\n' && o.out.find('\n') == o.out.size() - 1;
        if (!one_line || !o.err.empty()) {
            std::abort();
        }
    } else if (o.status != EXIT_BAD_INPUT || !o.out.empty() || o.err != "Error: Chybny vstup!\n") {
        std::abort();
    }
}

// Reads long enough for the vector readers to take whole blocks, and short
// ones that cut numbers and signs anywhere.
void check_every_reader(const std::string& input) {
    ShortReads whole_source{};
    const NumberEvents expected =
        read_number_events(InstructionSet::PLAIN, open_input(input, whole_source, 0).get(), 0);
    const std::size_t room = input.empty() ? 0 : static_cast<unsigned char>(input.back()) % 4 * 300u;
    for (const InstructionSet reader : NUMBER_READER_FORMS) {
        if (!instruction_set_supported(reader)) {
            continue;
        }
        ShortReads source{};
        if (read_number_events(reader, open_input(input, source, 300).get(), room) != expected) {
            std::abort();
        }
    }
}

// The input's bytes read as the sizes of a chain of shapes alone: 1, 2 or 16,
// or, after a 1, a wide size and a 1 again; the first chooses a window.
// Some order of such a chain forms each wide pair's 1x1 product first, and
// every window holds a point where the product so far is narrow.
void check_window_edges(const std::string& input) {
    if (input.empty()) {
        return;
    }
    constexpr std::int32_t WIDE = 1 << 28;
    constexpr std::int32_t NARROW[] = {1, 1, 2, 16};
    std::vector<std::int32_t> sizes = {16};
    for (std::size_t next = 1; next < input.size() && sizes.size() <= 200; ++next) {
        const auto b = static_cast<unsigned char>(input[next]);
        if (sizes.back() == 1 && b % 3 == 0) {
            sizes.push_back(WIDE);
            sizes.push_back(1);
        } else {
            sizes.push_back(NARROW[b % 4]);
        }
    }
    if (sizes.size() < 3) {
        return;
    }
    std::deque<Matrix> entries;
    std::vector<const Matrix*> factors;
    for (std::size_t t = 0; t + 1 < sizes.size(); ++t) {
        Matrix& m = entries.emplace_back();
        m.rows = sizes[t];
        m.cols = sizes[t + 1];
        factors.push_back(&m);
    }
    ChainWorkspace workspace;
    const std::size_t window = 2 + static_cast<unsigned char>(input[0]) % 15;
    const auto check = [&](const ChainPlan& plan) {
        if (plan.cost == CHAIN_UNREPRESENTABLE || chain_cost(factors, plan) != plan.cost) {
            std::abort();
        }
    };
    check(plan_chain_by(ChainMethod::WINDOWS, window, factors, workspace.planner));
    check(plan_chain(factors, workspace.planner));
}

// The input's bytes read as a chain: for each factor, a byte that either
// repeats the previous factor (a run of one entry, when it is square) or sets
// the new factor's column count (1 to 8); the elements come from the bytes too.
// The first byte chooses a method and a window, so that every method's plan is
// run; the planner's own choice is run as well, into a sum and apart.
void check_planned_chain(const std::string& input) {
    std::deque<Matrix> entries;
    std::vector<const Matrix*> factors;
    std::size_t next = 0;
    const auto byte = [&] { return static_cast<unsigned char>(next < input.size() ? input[next++] : 0); };
    const unsigned char choice = byte();
    std::int32_t rows = 1 + byte() % 8;
    while (next < input.size() && factors.size() < 80) {
        const unsigned char b = byte();
        if (!factors.empty() && b % 4 == 0 && factors.back()->rows == factors.back()->cols) {
            factors.push_back(factors.back());
            continue;
        }
        Matrix m;
        m.rows = rows;
        m.cols = b % 5 == 0 ? rows : 1 + (b >> 3) % 8;
        for (std::int32_t e = 0; e < m.rows * m.cols; ++e) {
            m.elements.push_back(static_cast<std::int32_t>(byte() * 0x9E3779B1u));
        }
        rows = m.cols;
        entries.push_back(std::move(m));
        factors.push_back(&entries.back());
    }
    if (factors.size() < 2) {
        return;
    }
    const Matrix expected = left_to_right_product(factors);
    constexpr ChainMethod METHODS[] = {ChainMethod::LEFT_TO_RIGHT, ChainMethod::RIGHT_TO_LEFT, ChainMethod::UNIFORM,
                                       ChainMethod::WINDOWS, ChainMethod::EXACT};
    const ChainMethod method = METHODS[choice % 5];
    ChainWorkspace workspace;
    Matrix planned;
    if (method != ChainMethod::EXACT || factors.size() <= CHAIN_EXACT_LIMIT) {
        plan_chain_by(method, 2 + (choice >> 3) % 15, factors, workspace.planner);
        multiply_planned(factors, workspace, planned);
        if (!same_matrix(planned, expected)) {
            std::abort();
        }
    }
    multiply_chain(factors, workspace, planned);
    Matrix sum;
    make_matrix(expected.rows, expected.cols, sum);
    const Into into = (choice & 4) != 0 ? Into::SUBTRACT : Into::ADD;
    add_chain_to(factors, into, workspace, sum);
    (into == Into::SUBTRACT ? added : subtracted)(sum, expected, sum);
    if (!same_matrix(planned, expected) ||
        !std::all_of(sum.elements.begin(), sum.elements.end(), [](std::int32_t e) { return e == 0; })) {
        std::abort();
    }
}

// Shapes up to a few vectors of every width past the tiles, the narrow widths
// and the dot products' rounds; packing, which starts at hundreds of rows, is
// the unit test's.
void check_every_product_family(const std::string& input) {
    if (input.size() < 3) {
        return;
    }
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(input[i % input.size()]); };
    const std::size_t rows = 1 + at(0) % 40;
    const std::size_t inner = 1 + at(1) % 72;
    // At most some 16,000 multiply-adds, so that the fuzzer keeps its pace.
    const std::size_t width = std::min<std::size_t>(1 + at(2) % 80, 1 + 16000 / (rows * inner));
    std::vector<std::int32_t> left(rows * inner);
    std::vector<std::int32_t> right(inner * width);
    std::vector<std::int32_t> start(rows * width);
    std::size_t next = 3;
    for (std::vector<std::int32_t>* values : {&left, &right, &start}) {
        for (std::int32_t& v : *values) {
            v = static_cast<std::int32_t>(at(next) * 0x9E3779B1u + static_cast<std::uint32_t>(next));
            ++next;
        }
    }
    const ProductFamily& plain = product_family(InstructionSet::PLAIN);
    std::vector<std::int32_t> written(start.size());
    std::vector<std::int32_t> added = start;
    plain.write(left.data(), right.data(), written.data(), rows, inner, width);
    plain.accumulate(left.data(), right.data(), added.data(), rows, inner, width);
    for (const ProductFamily& family : product_families()) {
        if (!instruction_set_supported(family.set)) {
            continue;
        }
        std::vector<std::int32_t> out = start;
        family.write(left.data(), right.data(), out.data(), rows, inner, width);
        if (out != written) {
            std::abort();
        }
        out = start;
        family.accumulate(left.data(), right.data(), out.data(), rows, inner, width);
        if (out != added) {
            std::abort();
        }
    }
}

void check_every_small_chain_form(const std::string& input) {
    if (input.size() < 4) {
        return;
    }
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(input[i % input.size()]); };
    std::deque<Matrix> entries;
    std::vector<const Matrix*> factors;
    const std::size_t length = 2 + at(0) % 23;
    std::int32_t rows = 1 + at(1) % 4;
    std::size_t next = 2;
    while (factors.size() < length) {
        Matrix& m = entries.emplace_back();
        m.rows = rows;
        m.cols = 1 + at(next++) % 4;
        for (std::int32_t e = 0; e < m.rows * m.cols; ++e) {
            m.elements.push_back(static_cast<std::int32_t>(at(next++) * 0x9E3779B1u));
        }
        rows = m.cols;
        factors.push_back(&m);
    }
    const Matrix expected = left_to_right_product(factors);
    const std::vector<std::int32_t> start(expected.elements.size(), static_cast<std::int32_t>(at(next) * 0x01000193u));
    for (const InstructionSet form : SMALL_CHAIN_FORMS) {
        if (!instruction_set_supported(form)) {
            continue;
        }
        for (const Into into : {Into::WRITE, Into::ADD, Into::SUBTRACT}) {
            std::vector<std::int32_t> out = start;
            const bool from_right = (at(next + 1) & 1) != 0;
            const bool done =
                from_right
                    ? multiply_small_chain_from_right_in_form(form, factors.data(), factors.size(), into, out.data())
                    : multiply_small_chain_in_form(form, factors.data(), factors.size(), into, out.data());
            if (!done || out != met_by_product(start, expected, into)) {
                std::abort();
            }
        }
        std::int32_t prefix_product[SMALL_SIDE * SMALL_SIDE];
        const Matrix& first = *factors.front();
        const SmallPrefix prefix = multiply_small_prefix_in_form(
            form, first.elements.data(), static_cast<std::size_t>(first.rows), static_cast<std::size_t>(first.cols),
            factors.data() + 1, factors.size() - 1, prefix_product);
        if (prefix.taken != factors.size() - 1 ||
            !std::equal(expected.elements.begin(), expected.elements.end(), prefix_product)) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const Outcome whole = run(input, false);
    check_well_formed(whole);
    const Outcome pieces = run(input, true);
    if (pieces.status != whole.status || pieces.out != whole.out || pieces.err != whole.err) {
        std::abort();
    }
    if (whole.status == 0) {
        const Outcome again = run("R = " + whole.out + "\nR\n", false);
        if (again.status != 0 || again.out != whole.out) {
            std::abort();
        }
    }
    check_planned_chain(input);
    check_window_edges(input);
    check_every_reader(input);
    check_every_product_family(input);
    check_every_small_chain_form(input);
    return 0;
}
