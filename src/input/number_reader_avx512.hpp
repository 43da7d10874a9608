// The AVX-512 number reader: 32 bytes classified at once, the edges of 16 bytes
// written at once, eight numbers converted at once.
#pragma once

#include "matrix/matrix.hpp"

// A ChunkReader (number_reader_scalar.hpp); the processor must have AVX-512
// (F, BW, DQ, VL) and the bit instructions.
const unsigned char* read_chunks_avx512(const unsigned char* p, const unsigned char* end, Elements& out);
