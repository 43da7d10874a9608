// Temporary streams for feeding text to the readers and collecting what the
// writers produce. Binary mode, so no platform translates line ends.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct StreamCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

// A stream positioned at the start of `text`.
Stream stream_holding(const std::string& text);

// An empty stream to write to.
Stream empty_stream();

// Everything written to `stream` so far.
std::string contents_of(std::FILE* stream);

// A stream of `text` whose buffer holds `size` bytes, so that a refill cuts
// the text wherever the test wants it cut.
struct BufferedStream {
    std::vector<char> buffer;  // outlives the stream that uses it
    Stream stream;

    BufferedStream(const std::string& text, std::size_t size);
};
