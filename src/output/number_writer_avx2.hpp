// The AVX2 number writer: the digits of four numbers at once (eight at once, in
// half the room, while they are all below 10^6 in magnitude), the zeros ahead
// of each squeezed out by a byte shuffle.
#pragma once

#include <cstddef>
#include <cstdint>

// A NumberWriter (number_writer_plain.hpp); the processor must have AVX2.
char* write_numbers_avx2(char* out, const std::int32_t* elements, std::size_t count);
