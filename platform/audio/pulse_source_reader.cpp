/*
 * Records audio from a source of the audio server through libpulse's blocking simple API, as
 * interleaved floats. open validates the format, checks that a named source exists and asks for
 * short fragments. It then moves the stream into the Stream struct that SourceReader owns. read
 * converts a duration into whole frames and blocks until that many samples are filled.
 * default_source_name makes its own server connection and reads the default source from the server
 * info.
 */
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/pulse/server_query.h"
#include "platform/audio/source_reader.h"

namespace platform::audio {

namespace {

using pulse::ServerQuery;

// At 48 kHz stereo float this is 960 frames, 7680 bytes, which pa_usec_to_bytes turns into
// fragsize.
constexpr pa_usec_t kFragmentUsec = 20'000;  // how often the server hands recorded audio over

// Lets unique_ptr free the stream with pa_simple_free on every failing return of open and when the
// reader is destroyed.
struct FreeSimple {
    void operator()(pa_simple* stream) const { pa_simple_free(stream); }
};
using SimpleStream = std::unique_ptr<pa_simple, FreeSimple>;

// The format is always native-endian float32, matching the float vectors read returns. The channel
// count is narrowed to 8 bits, so it must be bounded before this call.
pa_sample_spec sample_spec(SampleFormat format) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = format.rate;
    spec.channels = static_cast<uint8_t>(format.channels);
    return spec;
}

bool format_valid(SampleFormat format) {
    // This check runs before sample_spec narrows the count. Otherwise 257 channels would wrap to 1
    // and pass.
    if (format.channels == 0 || format.channels > PA_CHANNELS_MAX) return false;
    const pa_sample_spec spec = sample_spec(format);
    return pa_sample_spec_valid(&spec) != 0;
}

// An empty name stands for the server's default source, and the label says so in every error.
std::string source_label(const std::string& source) {
    return source.empty() ? std::string("default audio source") : "audio source \"" + source + "\"";
}

}  // namespace

struct SourceReader::Stream {
    SimpleStream stream;
    SampleFormat format;
    std::string label;
};

base::Result<SourceReader> SourceReader::open(const std::string& source, SampleFormat format) {
    const std::string label = source_label(source);
    if (!format_valid(format))
        return base::fail("open ", label, ": unsupported format ", std::to_string(format.rate),
                          " Hz, ", std::to_string(format.channels), " channels");
    // A named source is checked first, so a missing one fails with the server's text after the
    // label. The default source is not checked.
    if (!source.empty()) {
        if (auto found = pulse::require_source(source); !found)
            return base::fail("open ", label, ": ", found.error());
    }
    const pa_sample_spec spec = sample_spec(format);
    pa_buffer_attr buffer{};
    // (uint32_t)-1 asks the server to choose its own value for each of these fields.
    buffer.maxlength = static_cast<uint32_t>(-1);
    buffer.tlength = static_cast<uint32_t>(-1);
    buffer.prebuf = static_cast<uint32_t>(-1);
    buffer.minreq = static_cast<uint32_t>(-1);
    // Without a fragment size the server hands recorded audio over in 2 s lumps.
    buffer.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
    int error = 0;
    // A null server and a null channel map take the default server and the default map for the
    // channel count. "capture" is the stream's name.
    SimpleStream stream(pa_simple_new(nullptr, pulse::kClientName, PA_STREAM_RECORD,
                                      source.empty() ? nullptr : source.c_str(), "capture", &spec,
                                      nullptr, &buffer, &error));
    if (!stream) return base::fail("open ", label, ": ", pa_strerror(error));
    // The label is kept so that later read errors name the same source.
    return SourceReader(std::make_unique<Stream>(Stream{std::move(stream), format, label}));
}

SourceReader::SourceReader(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}
SourceReader::SourceReader(SourceReader&&) noexcept = default;
SourceReader& SourceReader::operator=(SourceReader&&) noexcept = default;
SourceReader::~SourceReader() = default;

SampleFormat SourceReader::format() const { return stream_->format; }

base::Result<std::vector<float>> SourceReader::read(double seconds) {
    // The one-day cap bounds frames * channels. NaN and infinity fail isfinite, and negative
    // durations are refused.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 24 * 3600)
        return base::fail("read ", stream_->label, ": invalid duration ", std::to_string(seconds),
                          " s");
    // Rounds to the nearest frame: 0.0105 s at 48 kHz gives 504 frames, 1008 stereo samples.
    const auto frames = static_cast<size_t>(std::llround(seconds * stream_->format.rate));
    std::vector<float> samples(frames * stream_->format.channels);
    // A duration that rounds to zero frames returns empty without touching the stream.
    if (samples.empty()) return samples;
    int error = 0;
    // This call blocks until the whole byte count has been recorded.
    if (pa_simple_read(stream_->stream.get(), samples.data(), samples.size() * sizeof(float),
                       &error) < 0)
        return base::fail("read ", stream_->label, ": ", pa_strerror(error));
    return samples;
}

base::Result<std::string> default_source_name() {
    auto query = ServerQuery::connect();
    if (!query) return std::unexpected(query.error());
    std::optional<std::string> name;
    auto on_info = [](pa_context*, const pa_server_info* info, void* out) {
        if (info != nullptr && info->default_source_name != nullptr)
            *static_cast<std::optional<std::string>*>(out) = info->default_source_name;
    };
    if (auto ok = query->wait(pa_context_get_server_info(query->context(), on_info, &name)); !ok)
        return base::fail("ask audio server for the default source: ", ok.error());
    // Unlike server_defaults, an empty name is accepted by the callback and refused here.
    if (!name || name->empty()) return base::fail("audio server has no default source");
    return *name;
}

}  // namespace platform::audio
