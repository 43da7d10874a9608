// The definition section: one definition per line, `name = [rows]`, up to an
// empty line (inside its brackets a definition may run over several lines).
#pragma once

#include <cstdio>

// What read_definition_line found. A scoped enum, so that it cannot be mistaken
// for a character or for an evaluator's code.
enum class DefinitionOutcome {
    DEFINITION_ADDED,      // a well-formed definition was read
    DEFINITIONS_END,       // an empty or blank-only line ended the section
    DEFINITION_MALFORMED,  // the line breaks the grammar; the run fails
};

// Reads one definition (its line, and the further lines its brackets span)
// and appends the matrix it defines to matrix_table, unless its letter is
// defined already: a later definition is read and checked in full, but only
// the first is ever used, so a later one's elements are not kept (its storage
// serves the next one).
DefinitionOutcome read_definition_line(std::FILE* in);
