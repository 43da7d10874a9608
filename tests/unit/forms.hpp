// The forms of each module that the tests run on this processor. Every form is
// reported once, as "form MODULE SET: ran" or "form MODULE SET: not supported
// here, skipped", and the processor's instruction sets once, as "instruction
// sets here: plain sse2 ...": tests/check_forms.py reads these lines from runs
// on emulated processors.
#pragma once

#include <initializer_list>
#include <vector>

#include "platform/vector_target.hpp"

// The forms among `forms` that this processor supports, in their order.
std::vector<InstructionSet> forms_run_here(const char* module, std::initializer_list<InstructionSet> forms);

// Whether `forms` are listed widest first and end in PLAIN, so that
// best_instruction_set picks the widest that runs and always finds one.
bool widest_first_down_to_plain(std::initializer_list<InstructionSet> forms);
