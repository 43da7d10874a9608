// The SSSE3 number reader: 16 bytes classified at once, two numbers converted at once.
#pragma once

#include "matrix/matrix.hpp"

// A ChunkReader (number_reader_scalar.hpp); the processor must have SSSE3.
const unsigned char* read_chunks_ssse3(const unsigned char* p, const unsigned char* end, Elements& out);
