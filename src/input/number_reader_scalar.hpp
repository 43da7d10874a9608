// The scalar number reader: one number at a time out of the stream's buffer,
// and one character at a time where a number runs past it. A vector reader
// hands it the buffered bytes whole chunks at a time.
#pragma once

#include <cstddef>
#include <cstdio>

#include "matrix/matrix.hpp"

// Reads the numbers of whole chunks at `p`, where a conversion starts, up to
// `end`, appending them to `out` while its storage has room, and returns where
// the next conversion starts: the form of every vector reader.
using ChunkReader = const unsigned char* (*)(const unsigned char* p, const unsigned char* end, Elements& out);

// read_numbers (input.hpp), wherever a conversion starts in the buffered bytes
// first through `chunks` when there is one (it may be nullptr), then one number
// at a time.
std::size_t read_numbers_scalar(ChunkReader chunks, std::FILE* in, Elements& out);
