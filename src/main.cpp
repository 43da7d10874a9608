// matcalc: reads matrix definitions and one expression from standard input and
// prints the value. Command-line arguments are ignored.
#include <cstdio>

#include "run/driver.hpp"

int main() {
    // A larger buffer means fewer reads of big inputs; a read still returns
    // whatever is available, so it never waits to fill the buffer.
    static char input_buffer[1 << 16];
    std::setvbuf(stdin, input_buffer, _IOFBF, sizeof input_buffer);
    return run_matcalc(stdin, stdout, stderr);
}
