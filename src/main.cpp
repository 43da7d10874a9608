// matcalc: reads matrix definitions and one expression from standard input and
// prints the value. Command-line arguments are ignored.
#include <cstdio>

#include "platform/text_mode_input.hpp"
#include "run/driver.hpp"

int main() {
    // A larger buffer means fewer reads of big inputs; a read still returns
    // whatever is available, so it never waits to fill the buffer.
    static char input_buffer[1 << 16];
    std::setvbuf(stdin, input_buffer, _IOFBF, sizeof input_buffer);
    // Windows: a file or a pipe is read in binary mode and translated as text
    // by matcalc, in blocks rather than byte by byte. A build with
    // MATCALC_RUNTIME_TEXT_MODE keeps the runtime's text mode, to compare with.
#if !defined(MATCALC_RUNTIME_TEXT_MODE)
    take_over_text_mode(stdin);
#endif
    return run_matcalc(stdin, stdout, stderr);
}
