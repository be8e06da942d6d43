#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/source_reader.h"

namespace platform::audio {

namespace {

constexpr const char* kClientName = "mivor";
constexpr pa_usec_t kFragmentUsec = 20'000;  // how often the server hands recorded audio over
constexpr pa_usec_t kServerTimeoutUsec = 5'000'000;

struct FreeSimple {
    void operator()(pa_simple* stream) const { pa_simple_free(stream); }
};
using SimpleStream = std::unique_ptr<pa_simple, FreeSimple>;

struct FreeMainloop {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct FreeContext {
    void operator()(pa_context* context) const {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
struct FreeOperation {
    void operator()(pa_operation* operation) const {
        pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
};

pa_sample_spec sample_spec(SampleFormat format) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = format.rate;
    spec.channels = static_cast<uint8_t>(format.channels);
    return spec;
}

bool format_valid(SampleFormat format) {
    if (format.channels == 0 || format.channels > PA_CHANNELS_MAX) return false;
    const pa_sample_spec spec = sample_spec(format);
    return pa_sample_spec_valid(&spec) != 0;
}

std::string source_label(const std::string& source) {
    return source.empty() ? std::string("default audio source") : "audio source \"" + source + "\"";
}

// A connected context on its own main loop, for one question to the server.
class ServerQuery {
public:
    static base::Result<ServerQuery> connect() {
        ServerQuery query;
        query.loop_.reset(pa_mainloop_new());
        if (!query.loop_) return base::fail("connect to audio server: cannot create main loop");
        pa_mainloop_api* api = pa_mainloop_get_api(query.loop_.get());
        query.context_.reset(pa_context_new(api, kClientName));
        if (!query.context_) return base::fail("connect to audio server: cannot create context");
        if (pa_context_connect(query.context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return base::fail("connect to audio server: ", query.error());

        timeval deadline{};
        pa_timeval_add(pa_gettimeofday(&deadline), kServerTimeoutUsec);
        api->time_new(api, &deadline, on_deadline, query.timed_out_.get());
        while (true) {
            const pa_context_state_t state = pa_context_get_state(query.context_.get());
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state))
                return base::fail("connect to audio server: ", query.error());
            if (auto ok = query.iterate(); !ok)
                return base::fail("connect to audio server: ", ok.error());
        }
        return query;
    }

    pa_context* context() const { return context_.get(); }

    // Runs the loop until `operation` is done. The deadline covers the connection and the
    // operation together.
    base::Status wait(pa_operation* started) {
        std::unique_ptr<pa_operation, FreeOperation> operation(started);
        if (!operation) return base::fail(error());
        while (pa_operation_get_state(operation.get()) == PA_OPERATION_RUNNING) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_.get())))
                return base::fail(error());
            if (auto ok = iterate(); !ok) return ok;
        }
        return {};
    }

private:
    ServerQuery() : timed_out_(std::make_unique<bool>(false)) {}

    static void on_deadline(pa_mainloop_api*, pa_time_event*, const timeval*, void* timed_out) {
        *static_cast<bool*>(timed_out) = true;
    }

    base::Status iterate() {
        if (pa_mainloop_iterate(loop_.get(), 1, nullptr) < 0) return base::fail("main loop failed");
        if (*timed_out_) return base::fail("no answer within 5 s");
        return {};
    }

    std::string error() const { return pa_strerror(pa_context_errno(context_.get())); }

    // Destroyed bottom-up: the context, then the loop (with the time event it owns), then the
    // flag the time event points at (on the heap, so moving the query keeps its address).
    std::unique_ptr<bool> timed_out_;
    std::unique_ptr<pa_mainloop, FreeMainloop> loop_;
    std::unique_ptr<pa_context, FreeContext> context_;
};

// PipeWire, unlike PulseAudio, connects a stream for an unknown source to the default one: ask
// first, so a recording never silently takes another microphone.
base::Status require_source(const std::string& source) {
    auto query = ServerQuery::connect();
    if (!query) return std::unexpected(query.error());
    struct Answer {
        bool found = false;
        std::optional<std::string> error;
    } answer;
    auto on_info = [](pa_context* context, const pa_source_info* info, int eol, void* out) {
        auto* answer = static_cast<Answer*>(out);
        if (eol < 0)
            answer->error = pa_strerror(pa_context_errno(context));
        else if (info != nullptr)
            answer->found = true;
    };
    if (auto ok = query->wait(
            pa_context_get_source_info_by_name(query->context(), source.c_str(), on_info, &answer));
        !ok)
        return ok;
    if (answer.error) return base::fail(*answer.error);
    if (!answer.found) return base::fail(pa_strerror(PA_ERR_NOENTITY));
    return {};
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
    if (!source.empty()) {
        if (auto found = require_source(source); !found)
            return base::fail("open ", label, ": ", found.error());
    }
    const pa_sample_spec spec = sample_spec(format);
    pa_buffer_attr buffer{};
    buffer.maxlength = static_cast<uint32_t>(-1);
    buffer.tlength = static_cast<uint32_t>(-1);
    buffer.prebuf = static_cast<uint32_t>(-1);
    buffer.minreq = static_cast<uint32_t>(-1);
    // Without a fragment size the server hands recorded audio over in 2 s lumps.
    buffer.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
    int error = 0;
    SimpleStream stream(pa_simple_new(nullptr, kClientName, PA_STREAM_RECORD,
                                      source.empty() ? nullptr : source.c_str(), "capture", &spec,
                                      nullptr, &buffer, &error));
    if (!stream) return base::fail("open ", label, ": ", pa_strerror(error));
    return SourceReader(std::make_unique<Stream>(Stream{std::move(stream), format, label}));
}

SourceReader::SourceReader(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}
SourceReader::SourceReader(SourceReader&&) noexcept = default;
SourceReader& SourceReader::operator=(SourceReader&&) noexcept = default;
SourceReader::~SourceReader() = default;

SampleFormat SourceReader::format() const { return stream_->format; }

base::Result<std::vector<float>> SourceReader::read(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 24 * 3600)
        return base::fail("read ", stream_->label, ": invalid duration ", std::to_string(seconds),
                          " s");
    const auto frames = static_cast<size_t>(std::llround(seconds * stream_->format.rate));
    std::vector<float> samples(frames * stream_->format.channels);
    if (samples.empty()) return samples;
    int error = 0;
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
    if (!name || name->empty()) return base::fail("audio server has no default source");
    return *name;
}

}  // namespace platform::audio
