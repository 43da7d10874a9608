// The definition section: one line per matrix, `name = [rows]`, up to an empty line.
#pragma once

#include <cstdio>

// What read_definition_line found. A scoped enum, so that it cannot be mistaken
// for a character or for an evaluator's code.
enum class DefinitionOutcome {
    DEFINITION_ADDED,      // a well-formed definition was read
    DEFINITIONS_END,       // an empty or blank-only line ended the section
    DEFINITION_MALFORMED,  // the line breaks the grammar; the run fails
};

// Reads one line of the definition section and appends the matrix it defines
// to matrix_table, unless its letter is defined already: a later definition is
// read and checked in full, but only the first is ever used, so its elements
// are released with the line.
DefinitionOutcome read_definition_line(std::FILE* in);
