// The expression evaluator: sums of product chains of defined matrices, read
// straight from the input stream.
#pragma once

#include <cstdio>

#include "language/product_reader.hpp"
#include "language/value.hpp"

// expression := product { ("+" | "-") product }, up to the end of input.
// Returns EVAL_OK with `out` holding the value, or EVAL_FAIL.
EvalCode eval_sum(std::FILE* in, Value& out);
