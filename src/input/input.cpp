// Reading numbers from the input stream: the number reader chosen for the
// processor, and what the stream's buffer holds.
#include "input/input.hpp"

#include "input/number_reader_avx2.hpp"
#include "input/number_reader_avx512.hpp"
#include "input/number_reader_scalar.hpp"
#include "input/number_reader_ssse3.hpp"
#include "platform/stream_buffer.hpp"

namespace {

// The vector reader of `form`, or none for the scalar reader alone.
ChunkReader chunk_reader(InstructionSet form) {
    switch (form) {
    case InstructionSet::PLAIN:
    case InstructionSet::SSE2:
        return nullptr;
    case InstructionSet::SSSE3:
        return read_chunks_ssse3;
    case InstructionSet::AVX2:
        return read_chunks_avx2;
    case InstructionSet::AVX512:
        return read_chunks_avx512;
    }
    return nullptr;
}

}  // namespace

std::size_t read_numbers(std::FILE* in, Elements& out) {
    static const ChunkReader best = chunk_reader(best_instruction_set(NUMBER_READER_FORMS));
    return read_numbers_scalar(best, in, out);
}

std::size_t read_numbers_in_form(InstructionSet form, std::FILE* in, Elements& out) {
    return read_numbers_scalar(chunk_reader(form), in, out);
}

bool reads_stream_buffer() {
    return READS_STREAM_BUFFER;
}

std::size_t buffered_byte_count(std::FILE* in) {
    const ByteRun run = buffered_bytes(in);
    return static_cast<std::size_t>(run.end - run.begin);
}
