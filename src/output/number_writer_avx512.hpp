// The AVX-512 number writer: the digits of eight numbers at once (sixteen at
// once while they are all below 10^6 in magnitude).
#pragma once

#include <cstddef>
#include <cstdint>

// A NumberWriter (number_writer_plain.hpp); the processor must have AVX-512
// (F, BW, DQ, VL).
char* write_numbers_avx512(char* out, const std::int32_t* elements, std::size_t count);
