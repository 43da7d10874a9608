// The AVX2 number reader: 32 bytes classified at once, four numbers converted at once.
#pragma once

#include "matrix/matrix.hpp"

// A ChunkReader (number_reader_scalar.hpp); the processor must have AVX2 and
// its bit instructions.
const unsigned char* read_chunks_avx2(const unsigned char* p, const unsigned char* end, Elements& out);
