// Reading audio from a source of the audio server: a microphone, or the monitor of an output
// ("computer audio"). Back-end: pulse_source_reader.cpp (libpulse, served by PipeWire).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace platform::audio {

// Samples are always 32-bit floats in [-1, 1], interleaved by channel.
struct SampleFormat {
    uint32_t rate = 48'000;
    uint32_t channels = 2;

    friend bool operator==(const SampleFormat&, const SampleFormat&) = default;
};

// A recording stream from one source, open from open() until the reader goes. The server
// converts the source's own format to the one asked for. Not thread-safe: one thread at a time.
class SourceReader {
public:
    // Connects to the source named `source` ("mivor_mic", "mivor_speaker.monitor"), or to the
    // default source when `source` is empty. Fails with
    // "open audio source \"nope\": No such entity" (the server's text after the colon).
    static base::Result<SourceReader> open(const std::string& source, SampleFormat format = {});

    SourceReader(SourceReader&&) noexcept;
    SourceReader& operator=(SourceReader&&) noexcept;
    ~SourceReader();

    // Blocks until `seconds` of audio (rounded to whole frames) have been recorded since the
    // previous read or the open, and answers them: frames * channels samples.
    base::Result<std::vector<float>> read(double seconds);

    SampleFormat format() const;

private:
    struct Stream;
    explicit SourceReader(std::unique_ptr<Stream> stream);
    std::unique_ptr<Stream> stream_;
};

// The name of the server's default source ("mivor_mic"). Fails with
// "connect to audio server: Connection refused" when no server answers.
base::Result<std::string> default_source_name();

}  // namespace platform::audio
