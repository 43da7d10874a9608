// matcalc: reads matrix definitions and one expression from standard input and
// prints the value. Command-line arguments are ignored.
#include <cstdio>

#include "driver.hpp"

int main() {
    return run_matcalc(stdin, stdout, stderr);
}
