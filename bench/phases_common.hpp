// What the modes of the phases program share: the clock, matcalc's own input
// buffer and reading of it, the definition section read as matcalc reads it.
#pragma once

#include <chrono>
#include <cstdio>

#include "language/definitions.hpp"
#include "platform/text_mode_input.hpp"

using Clock = std::chrono::steady_clock;

inline double seconds_between(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

// The buffer size matcalc gives standard input, so that refills come as often,
// and on Windows matcalc's own text-mode refills of a file, as main sets them
// up. The inputs timed have no CR, so a rewind leaves no CR held between reads.
inline void use_matcalc_input_buffer() {
    static char input_buffer[1 << 16];
    std::setvbuf(stdin, input_buffer, _IOFBF, sizeof input_buffer);
    take_over_text_mode(stdin);
}

inline bool read_definitions() {
    DefinitionOutcome outcome = DefinitionOutcome::DEFINITION_ADDED;
    while (outcome == DefinitionOutcome::DEFINITION_ADDED) {
        outcome = read_definition_line(stdin);
    }
    return outcome == DefinitionOutcome::DEFINITIONS_END;
}

inline int fail(const char* what) {
    std::fprintf(stderr, "phases: %s\n", what);
    return 1;
}

// The allocations counted while on (phases.cpp), and the bytes they asked
// for since it was last turned on: -1 where the build does not count them.
void count_allocations(bool on);
long bytes_allocated();

// phases split (phases_split.cpp).
int account_phases();
