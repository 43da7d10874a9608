/*
 * Keeps test text in temporary files, which are written, rewound and read back through owning
 * handles.
 */
#include "stream_fixture.hpp"

#include <cstdio>
#include <stdexcept>

Stream empty_stream() {
    Stream stream(std::tmpfile());
    if (!stream) {
        throw std::runtime_error("cannot create a temporary file");
    }
    return stream;
}

Stream stream_holding(const std::string& text) {
    Stream stream = empty_stream();
    std::fwrite(text.data(), 1, text.size(), stream.get());
    // Besides going back to the start, this is the repositioning that C requires between writing
    // and reading one stream.
    std::rewind(stream.get());
    return stream;
}

std::string contents_of(std::FILE* stream) {
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    // An int, so that byte 0xFF stays distinct from EOF.
    int c = 0;
    while ((c = std::getc(stream)) != EOF) {
        text.push_back(static_cast<char>(c));
    }
    return text;
}

BufferedStream::BufferedStream(const std::string& text, std::size_t size) : buffer(size), stream(stream_holding(text)) {
    std::setvbuf(stream.get(), buffer.data(), _IOFBF, size);
}
