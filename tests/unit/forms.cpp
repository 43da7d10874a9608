/*
 * Filters lists of instruction sets down to those the processor supports and prints what it finds
 * to standard output. A global environment prints the supported sets before the tests start; later
 * calls print one line for each new pair of module and form.
 */
#include "forms.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>

namespace {

constexpr InstructionSet EVERY_SET[] = {InstructionSet::PLAIN, InstructionSet::SSE2, InstructionSet::SSSE3,
                                        InstructionSet::AVX2, InstructionSet::AVX512};

class ReportInstructionSets : public testing::Environment {
public:
    void SetUp() override {
        std::string line = "instruction sets here:";
        for (const InstructionSet set : EVERY_SET) {
            if (instruction_set_supported(set)) {
                line += std::string(" ") + instruction_set_name(set);
            }
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
};

// GoogleTest takes ownership of the environment, so nothing here deletes it.
testing::Environment* const REPORT = testing::AddGlobalTestEnvironment(new ReportInstructionSets);

}  // namespace

std::vector<InstructionSet> forms_run_here(const char* module, std::initializer_list<InstructionSet> forms) {
    // Lasts across calls; the std::string key compares module names by content, not by pointer.
    static std::set<std::pair<std::string, InstructionSet>> reported;
    std::vector<InstructionSet> supported;
    for (const InstructionSet form : forms) {
        const bool runs = instruction_set_supported(form);
        if (runs) {
            supported.push_back(form);
        }
        if (reported.emplace(module, form).second) {
            std::printf("form %s %s: %s\n", module, instruction_set_name(form),
                        runs ? "ran" : "not supported here, skipped");
            std::fflush(stdout);
        }
    }
    return supported;
}

bool widest_first_down_to_plain(std::initializer_list<InstructionSet> forms) {
    const InstructionSet* previous = nullptr;
    for (const InstructionSet& form : forms) {
        // Equal neighbours fail too: {AVX2, AVX2, PLAIN} returns false at the second AVX2.
        if (previous != nullptr && static_cast<int>(form) >= static_cast<int>(*previous)) {
            return false;
        }
        previous = &form;
    }
    // An empty list leaves previous null and gives false.
    return previous != nullptr && *previous == InstructionSet::PLAIN;
}
