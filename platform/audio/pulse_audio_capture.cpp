#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/audio/audio_capture.h"
#include "platform/audio/pulse/server_query.h"

namespace platform::audio {
namespace {

using namespace std::chrono_literals;
using media::AudioBuffer;
using media::MediaTime;

constexpr pa_usec_t kStartTimeoutUsec = 5'000'000;
// At the stop the server is asked for fragments this small, which makes it hand over at once
// what it has gathered of the current one; the stop waits for the sound up to itself that long
// at most beyond the fragment's own length.
constexpr pa_usec_t kDrainFragmentUsec = 5'000;
constexpr pa_usec_t kDrainSlackUsec = 150'000;
// Stamps follow the sample count, so that sound stays continuous: the writer places it where
// its stamps say and fills whatever lies between with silence. The measured time (now less
// what waits between the source and us) moves them only when it is further off than this: a
// gap the server did not mark as a hole (a source that was suspended and woke up, a backlog the
// server gave up). Less than that is the measurement's noise or the sound server's own clock,
// and no sound is missing: on a busy machine the measurement wanders by tens of milliseconds,
// an offset of 100 ms held for seconds beside a starved reader while every sample arrived, and a
// server that stalls does not make up the time (its clock fell 0.6 % behind the monotonic one at
// a load of three per core; three stalls of 0.3 s left it 0.9 s behind). Moving the stamps by
// such an offset made the writer fill the jump with a hole of that length in sound the server
// delivered whole.
constexpr MediaTime kRestampBeyond = 1s;

MediaTime monotonic_now() { return std::chrono::steady_clock::now().time_since_epoch(); }

}  // namespace

// The threaded main loop, its context and stream. The loop thread runs every callback; the
// fields below the handlers are touched only with the loop's lock held.
struct AudioCapture::State {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    pa_time_event* deadline = nullptr;

    std::string label;
    SampleFormat format;
    BufferHandler on_buffer;
    FailureHandler on_failure;

    std::chrono::microseconds hand_over;
    bool running = false;  // started: failures go to on_failure from now on
    bool timed_out = false;
    bool failed = false;
    bool stopped = false;
    std::optional<MediaTime> anchor;  // stamp of the sample counted from
    uint64_t frames_since_anchor = 0;

    ~State() { close(); }

    // Tears everything down in the order libpulse needs: the stream and context under the
    // loop's lock, then the loop thread, then the loop. A running capture first hands over the
    // sound up to the stop.
    void close() {
        if (loop == nullptr) return;
        pa_threaded_mainloop_lock(loop);
        if (running && !failed && !stopped && stream != nullptr && pa_stream_get_state(stream) == PA_STREAM_READY)
            drain_locked();
        stopped = true;
        if (deadline != nullptr) {
            pa_threaded_mainloop_get_api(loop)->time_free(deadline);
            deadline = nullptr;
        }
        if (stream != nullptr) {
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
        }
        if (context != nullptr) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
    }

    std::string context_error() const { return pa_strerror(pa_context_errno(context)); }

    // The stamp just past the last sample handed over; none before the first.
    std::optional<MediaTime> delivered_end() const {
        if (!anchor) return std::nullopt;
        return *anchor + MediaTime(int64_t(frames_since_anchor * 1'000'000'000 / format.rate));
    }

    // With the lock held: without this the server would keep the part of a fragment it has
    // gathered, up to a whole fragment of the recording's last sound. Asked for small fragments,
    // it sends that part at once; the wait ends when the sound up to now has come, or after the
    // fragment and some slack.
    void drain_locked() {
        const MediaTime asked = monotonic_now();
        const pa_sample_spec* spec = pa_stream_get_sample_spec(stream);
        const pa_buffer_attr* current = pa_stream_get_buffer_attr(stream);
        if (spec == nullptr || current == nullptr) return;
        pa_buffer_attr smaller = *current;
        smaller.fragsize = uint32_t(pa_usec_to_bytes(kDrainFragmentUsec, spec));
        if (pa_operation* op = pa_stream_set_buffer_attr(stream, &smaller, nullptr, nullptr)) pa_operation_unref(op);
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        timeval when{};
        pa_timeval_add(pa_gettimeofday(&when), pa_usec_t(hand_over.count()) + kDrainSlackUsec);
        timed_out = false;
        pa_time_event* limit = api->time_new(api, &when, on_deadline, this);
        while (!failed && !timed_out && delivered_end().value_or(MediaTime::min()) < asked)
            pa_threaded_mainloop_wait(loop);
        api->time_free(limit);
    }

    void fail(const std::string& why) {
        if (failed || stopped) return;
        failed = true;
        if (running && on_failure) on_failure(label + " stopped: " + why);
    }

    // The stamp of the first frame of `frames` just read: counted on from the previous buffer,
    // unless the measured time (now minus what waits between the source and us) is too far off.
    MediaTime stamp(uint32_t frames) {
        const MediaTime now = monotonic_now();
        pa_usec_t latency = 0;
        int negative = 0;
        MediaTime measured;
        if (pa_stream_get_latency(stream, &latency, &negative) == 0) {
            const MediaTime waited = std::chrono::microseconds(latency);
            measured = negative ? now + waited : now - waited;
        } else {
            measured = now - MediaTime(int64_t(frames) * 1'000'000'000 / format.rate);
        }
        const auto counted = [&] {
            return *anchor + MediaTime(int64_t(frames_since_anchor * 1'000'000'000 / format.rate));
        };
        if (!anchor || std::chrono::abs(measured - counted()) > kRestampBeyond) reanchor(measured);
        const MediaTime pts = counted();
        frames_since_anchor += frames;
        return pts;
    }

    void reanchor(MediaTime at) {
        anchor = at;
        frames_since_anchor = 0;
    }

    void read_available() {
        const size_t frame_bytes = sizeof(float) * format.channels;
        while (!failed && !stopped && pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0) return fail(context_error());
            if (bytes == 0) return;
            if (data == nullptr) {  // a hole: the next buffer is stamped afresh
                anchor.reset();
                pa_stream_drop(stream);
                continue;
            }
            AudioBuffer buffer{
                .format = media::SampleFormat::F32,
                .planar = false,
                .sample_rate = format.rate,
                .channels = format.channels,
                .frames = uint32_t(bytes / frame_bytes),
            };
            buffer.data.resize(size_t(buffer.frames) * frame_bytes);
            std::memcpy(buffer.data.data(), data, buffer.data.size());
            buffer.pts = stamp(buffer.frames);
            pa_stream_drop(stream);
            if (buffer.frames > 0 && on_buffer) on_buffer(std::move(buffer));
        }
        pa_threaded_mainloop_signal(loop, 0);  // a draining stop waits for these
    }

    static void on_context_state(pa_context* context, void* self) {
        auto* s = static_cast<State*>(self);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) s->fail("audio server connection lost");
        pa_threaded_mainloop_signal(s->loop, 0);
    }

    static void on_stream_state(pa_stream* stream, void* self) {
        auto* s = static_cast<State*>(self);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) s->fail(s->context_error());
        pa_threaded_mainloop_signal(s->loop, 0);
    }

    static void on_readable(pa_stream*, size_t, void* self) { static_cast<State*>(self)->read_available(); }

    static void on_deadline(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
        auto* s = static_cast<State*>(self);
        s->timed_out = true;
        pa_threaded_mainloop_signal(s->loop, 0);
    }

    // With the lock held: waits until `ready` or a failure, within the start's deadline.
    template <class Ready>
    base::Status wait_until(Ready ready) {
        while (!ready()) {
            if (failed) return base::fail(context_error());
            if (timed_out) return base::fail("no answer within 5 s");
            pa_threaded_mainloop_wait(loop);
        }
        return {};
    }

    base::Status connect(const std::string& source) {
        loop = pa_threaded_mainloop_new();
        if (loop == nullptr) return base::fail("cannot create main loop");
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        context = pa_context_new(api, pulse::kClientName);
        if (context == nullptr) return base::fail("cannot create context");
        pa_context_set_state_callback(context, on_context_state, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return base::fail(context_error());
        if (pa_threaded_mainloop_start(loop) < 0) return base::fail("cannot start main loop thread");

        pa_threaded_mainloop_lock(loop);
        auto started = connect_locked(api, source);
        if (deadline != nullptr) {
            api->time_free(deadline);
            deadline = nullptr;
        }
        if (started) running = true;
        pa_threaded_mainloop_unlock(loop);
        return started;
    }

    base::Status connect_locked(pa_mainloop_api* api, const std::string& source) {
        timeval when{};
        pa_timeval_add(pa_gettimeofday(&when), kStartTimeoutUsec);
        deadline = api->time_new(api, &when, on_deadline, this);
        if (auto ok = wait_until([&] { return pa_context_get_state(context) == PA_CONTEXT_READY; }); !ok) return ok;

        pa_sample_spec spec{};
        spec.format = PA_SAMPLE_FLOAT32NE;
        spec.rate = format.rate;
        spec.channels = uint8_t(format.channels);
        if (format.channels == 0 || format.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec))
            return base::fail("unsupported format ", std::to_string(format.rate), " Hz, ",
                              std::to_string(format.channels), " channels");
        stream = pa_stream_new(context, "capture", &spec, nullptr);
        if (stream == nullptr) return base::fail(context_error());
        pa_stream_set_state_callback(stream, on_stream_state, this);
        pa_stream_set_read_callback(stream, on_readable, this);
        pa_buffer_attr buffer{};
        buffer.maxlength = uint32_t(-1);
        buffer.tlength = uint32_t(-1);
        buffer.prebuf = uint32_t(-1);
        buffer.minreq = uint32_t(-1);
        buffer.fragsize = uint32_t(pa_usec_to_bytes(pa_usec_t(hand_over.count()), &spec));
        // DONT_MOVE: when the source goes away the stream fails instead of quietly moving to
        // another source.
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                             PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream, source.empty() ? nullptr : source.c_str(), &buffer, flags) < 0)
            return base::fail(context_error());
        return wait_until([&] { return pa_stream_get_state(stream) == PA_STREAM_READY; });
    }
};

base::Result<std::unique_ptr<AudioCapture>> AudioCapture::start(const std::string& source, SampleFormat format,
                                                                BufferHandler on_buffer, FailureHandler on_failure,
                                                                std::chrono::milliseconds hand_over) {
    const std::string label = source.empty() ? std::string("default audio source") : "audio source \"" + source + "\"";
    if (!source.empty())
        if (auto found = pulse::require_source(source); !found)
            return base::fail("open ", label, ": ", found.error());
    auto state = std::make_unique<State>();
    state->label = label;
    state->format = format;
    state->hand_over = hand_over;
    state->on_buffer = std::move(on_buffer);
    state->on_failure = std::move(on_failure);
    if (auto ok = state->connect(source); !ok) return base::fail("open ", label, ": ", ok.error());
    return std::unique_ptr<AudioCapture>(new AudioCapture(std::move(state)));
}

AudioCapture::AudioCapture(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioCapture::~AudioCapture() { stop(); }

void AudioCapture::stop() {
    if (state_) state_->close();
}

}  // namespace platform::audio
