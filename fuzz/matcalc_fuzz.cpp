// Coverage-guided fuzz target: runs the whole program on one input held in
// memory, in-process, and checks what must hold for every input:
// - the outcome is either one result line and status 0, or the error message,
//   status 100 and nothing on standard output;
// - a result read back as a definition gives the same result;
// - the outcome does not depend on how the input arrives in reads.
#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver.hpp"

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

// An input stream that hands out `text` in reads of 1 to 16 bytes, the sizes
// drawn from the text itself so that every run of one input splits it alike.
struct ChunkedText {
    const std::string* text;
    std::size_t position;
};

ssize_t read_chunk(void* cookie, char* buffer, std::size_t size) {
    auto* source = static_cast<ChunkedText*>(cookie);
    const std::string& text = *source->text;
    if (source->position >= text.size()) {
        return 0;
    }
    const std::size_t chunk = 1 + (static_cast<unsigned char>(text[source->position]) * 7u + source->position) % 16;
    const std::size_t count = std::min({chunk, size, text.size() - source->position});
    std::memcpy(buffer, text.data() + source->position, count);
    source->position += count;
    return static_cast<ssize_t>(count);
}

Outcome run(const std::string& input, bool chunked) {
    ChunkedText source{&input, 0};
    std::FILE* in = chunked         ? fopencookie(&source, "r", cookie_io_functions_t{read_chunk, nullptr, nullptr, nullptr})
                    : input.empty() ? std::fopen("/dev/null", "r")
                                    : fmemopen(const_cast<char*>(input.data()), input.size(), "r");
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (in == nullptr || out == nullptr || err == nullptr) {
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
    return 0;
}
