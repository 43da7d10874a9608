// Coverage-guided fuzz target: runs the whole program on one input held in
// memory, in-process, and checks what must hold for every input:
// - the outcome is either one result line and status 0, or the error message,
//   status 100 and nothing on standard output;
// - a result read back as a definition gives the same result;
// - the outcome does not depend on how the input arrives in reads;
// - every number reader this processor supports reads the input's bytes, cut
//   into reads, as the scalar reader reads them whole;
// - a product chain built from the input's bytes, multiplied in its planned
//   order, equals its left-to-right product.
#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "chain.hpp"
#include "driver.hpp"
#include "input.hpp"

namespace {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

std::string contents(std::FILE* stream) {
    std::string text;
    std::rewind(stream);
    int c = 0;
    while ((c = std::getc(stream)) != EOF) {
        text.push_back(static_cast<char>(c));
    }
    return text;
}

// An input stream that hands out `text` in reads of 1 to `longest` bytes, the
// sizes drawn from the text itself so that every run of one input splits it alike.
struct ChunkedText {
    const std::string* text;
    std::size_t position;
    std::size_t longest;
};

ssize_t read_chunk(void* cookie, char* buffer, std::size_t size) {
    auto* source = static_cast<ChunkedText*>(cookie);
    const std::string& text = *source->text;
    if (source->position >= text.size()) {
        return 0;
    }
    const std::size_t chunk =
        1 + (static_cast<unsigned char>(text[source->position]) * 7u + source->position) % source->longest;
    const std::size_t count = std::min({chunk, size, text.size() - source->position});
    std::memcpy(buffer, text.data() + source->position, count);
    source->position += count;
    return static_cast<ssize_t>(count);
}

// `input` as a stream, whole or in reads of at most `longest` bytes (0: whole).
std::FILE* open_input(const std::string& input, ChunkedText& source, std::size_t longest) {
    source = ChunkedText{&input, 0, longest};
    std::FILE* in = longest != 0    ? fopencookie(&source, "r", cookie_io_functions_t{read_chunk, nullptr, nullptr, nullptr})
                    : input.empty() ? std::fopen("/dev/null", "r")
                                    : fmemopen(const_cast<char*>(input.data()), input.size(), "r");
    if (in == nullptr) {
        std::abort();
    }
    return in;
}

Outcome run(const std::string& input, bool chunked) {
    ChunkedText source{};
    std::FILE* in = open_input(input, source, chunked ? 16 : 0);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (out == nullptr || err == nullptr) {
        std::abort();
    }
    Outcome outcome{run_matcalc(in, out, err), contents(out), contents(err)};
    std::fclose(in);
    std::fclose(out);
    std::fclose(err);
    return outcome;
}

void check_well_formed(const Outcome& o) {
    if (o.status == 0) {
        const bool one_line = !o.out.empty() && o.out.front() == '[' && o.out.back() == '\n' &&
                              o.out.find('\n') == o.out.size() - 1;
        if (!one_line || !o.err.empty()) {
            std::abort();
        }
    } else if (o.status != EXIT_BAD_INPUT || !o.out.empty() || o.err != "Error: Chybny vstup!\n") {
        std::abort();
    }
}

// The numbers that repeated conversions read, each run of them followed by the
// character that ended it (offset past any number), up to the end of input.
// They go to one array, which starts with room for `room` elements: the vector
// readers wait for room for a chunk's numbers.
std::vector<long long> conversions(NumberReader reader, std::FILE* in, std::size_t room) {
    constexpr long long STOPPER = 1LL << 40;
    std::vector<long long> events;
    Elements values;
    values.reserve(room);
    for (;;) {
        const std::size_t before = values.size();
        read_numbers_with(reader, in, values);
        events.insert(events.end(), values.begin() + before, values.end());
        const int stopper = read_char(in);
        events.push_back(STOPPER + stopper);
        if (stopper == INPUT_END) {
            return events;
        }
    }
}

// Reads long enough for the vector readers to take whole blocks, and short
// ones that cut numbers and signs anywhere.
void check_every_reader(const std::string& input) {
    ChunkedText whole_source{};
    std::FILE* whole = open_input(input, whole_source, 0);
    const std::vector<long long> expected = conversions(NumberReader::SCALAR, whole, 0);
    const std::size_t room = input.empty() ? 0 : static_cast<unsigned char>(input.back()) % 4 * 300u;
    std::fclose(whole);
    for (const NumberReader reader : {NumberReader::SCALAR, NumberReader::SSSE3, NumberReader::AVX2}) {
        if (!reader_supported(reader)) {
            continue;
        }
        ChunkedText source{};
        std::FILE* in = open_input(input, source, 300);
        if (conversions(reader, in, room) != expected) {
            std::abort();
        }
        std::fclose(in);
    }
}

// The input's bytes read as a chain: for each factor, a byte that either
// repeats the previous factor (a run of one entry, when it is square) or sets
// the new factor's column count (1 to 8); the elements come from the bytes too.
void check_planned_chain(const std::string& input) {
    std::deque<Matrix> entries;
    std::vector<const Matrix*> factors;
    std::size_t next = 0;
    const auto byte = [&] { return static_cast<unsigned char>(next < input.size() ? input[next++] : 0); };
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
    Matrix planned;
    multiply_chain(factors, planned);
    Matrix product;
    multiply(*factors[0], *factors[1], product);
    for (std::size_t t = 2; t < factors.size(); ++t) {
        Matrix step;
        multiply(product, *factors[t], step);
        product = std::move(step);
    }
    if (planned.rows != product.rows || planned.cols != product.cols ||
        !std::equal(planned.elements.begin(), planned.elements.end(), product.elements.begin())) {
        std::abort();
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
    check_every_reader(input);
    return 0;
}
