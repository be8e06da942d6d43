// The capture stream on this platform: a capture thread grabs the target at the frame rate
// (frame_grabber.h), the audio server records the computer's audio (the monitor of the default
// output) and the microphone (audio_capture.h), and each output type is delivered on a serial
// queue of its own.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/serial_queue.h"
#include "platform/audio/audio_capture.h"
#include "platform/audio/input_devices.h"
#include "platform/capture/capture_stream.h"
#include "platform/capture/frame_grabber.h"
#include "platform/capture/shareable_content.h"

namespace platform::capture {
namespace {

using media::AudioBuffer;
using media::MediaTime;
using Clock = std::chrono::steady_clock;

MediaTime monotonic_now() { return Clock::now().time_since_epoch(); }

// How long the picture stays the same before a capture thread stops grabbing at the frame rate
// (content that moves at its own rate keeps the frame clock's timing), and how often it grabs
// from then on while nothing is reported to change.
constexpr auto kStillAfter = std::chrono::milliseconds(100);
constexpr auto kStillCheck = std::chrono::milliseconds(250);

// Computer audio is handed over in longer stretches than the microphone's default, so that
// the capture, delivery and encoder threads wake less often. It is only recorded in the
// program's own process, whose recordings do not pause; the recorder tool, stopped and continued
// by signals, drops the sound stamped inside a pause, so its microphone's stretches stay short.
constexpr auto kComputerAudioHandOver = std::chrono::milliseconds(100);

// A flag the stop raises once, also readable as a file descriptor, so that the capture thread
// can sleep on it beside the X connection.
class WakeSignal {
public:
    WakeSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~WakeSignal() {
        if (fd_ >= 0) ::close(fd_);
    }
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // Never read back: the descriptor stays readable from here on.
    void raise() {
        raised_ = true;
        const uint64_t one = 1;
        if (fd_ >= 0) (void)!::write(fd_, &one, sizeof one);
    }
    bool raised() const { return raised_; }
    int fd() const { return fd_; }
    // Sleeps for up to `time`, less once raised.
    void wait_for(Clock::duration time) const {
        if (fd_ < 0) return std::this_thread::sleep_for(std::min<Clock::duration>(time, std::chrono::milliseconds(5)));
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time).count();
        const timespec timeout{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
        pollfd readable{fd_, POLLIN, 0};
        (void)::ppoll(&readable, 1, &timeout, nullptr);
    }

private:
    int fd_;
    std::atomic<bool> raised_ = false;
};

// Counts the pictures handed out that someone still holds: at most `depth` may be out at a
// time, as in a pool of that many buffers; a frame made while all are out is dropped.
class FrameLeases {
public:
    explicit FrameLeases(uint32_t depth) : depth_(depth), out_(std::make_shared<std::atomic<uint32_t>>(0)) {}

    bool full() const { return *out_ >= depth_; }

    // The same frame, counted as out until its last holder lets go.
    media::VideoFrame lease(media::VideoFrame frame) const {
        struct Lease {
            Lease(std::shared_ptr<const uint8_t> p, std::shared_ptr<std::atomic<uint32_t>> o)
                : pixels(std::move(p)), out(std::move(o)) {
                ++*out;
            }
            Lease(const Lease&) = delete;
            Lease& operator=(const Lease&) = delete;
            ~Lease() { --*out; }
            std::shared_ptr<const uint8_t> pixels;
            std::shared_ptr<std::atomic<uint32_t>> out;
        };
        auto lease = std::make_shared<Lease>(std::move(frame.bgra), out_);
        frame.bgra = std::shared_ptr<const uint8_t>(lease, lease->pixels.get());
        return frame;
    }

private:
    uint32_t depth_;
    std::shared_ptr<std::atomic<uint32_t>> out_;
};

using Shot = std::variant<AreaShot, WindowShot>;

// The part of the display the configuration names, in the desktop's pixels.
PixelRect display_area(const Display& display, const std::optional<SourceRect>& source) {
    const double s = display.width > 0 ? double(display.pixel_width) / display.width : 1.0;
    const auto origin_x = int32_t(std::lround(display.x * s)), origin_y = int32_t(std::lround(display.y * s));
    if (!source) return {origin_x, origin_y, display.pixel_width, display.pixel_height};
    const auto left = int32_t(std::lround(source->x)), top = int32_t(std::lround(source->y));
    const auto width = std::clamp<int64_t>(std::lround(source->width), 1, int64_t(display.pixel_width) - left);
    const auto height = std::clamp<int64_t>(std::lround(source->height), 1, int64_t(display.pixel_height) - top);
    return {origin_x + left, origin_y + top, uint32_t(width), uint32_t(height)};
}

// What the capture thread grabs, checked against the desktop as it is now.
base::Result<Shot> shot_for(const StreamFilter& filter, const StreamConfiguration& config) {
    const PixelSize output{config.width, config.height};
    auto content = shareable_content();
    if (!content) return std::unexpected(content.error());
    if (const auto* d = std::get_if<StreamFilter::Display>(&filter.content)) {
        for (const auto& display : content->displays)
            if (display.id == d->display_id)
                return Shot{AreaShot{display_area(display, config.source_rect), output, config.shows_cursor}};
        return base::fail("display ", std::to_string(d->display_id), " not found");
    }
    const uint32_t id = std::get<StreamFilter::Window>(filter.content).window_id;
    for (const auto& window : content->windows)
        if (window.id == id) return Shot{WindowShot{id, output, config.shows_cursor}};
    return base::fail("window ", std::to_string(id), " not found");
}

struct Output {
    OutputId id = 0;
    OutputType type = OutputType::Screen;
    ScreenHandler screen;
    AudioHandler audio;
};

size_t queue_index(OutputType type) { return size_t(type); }

class X11CaptureStream final : public CaptureStream {
public:
    X11CaptureStream(const StreamFilter& filter, const StreamConfiguration& configuration,
                     std::shared_ptr<StreamDelegate> delegate)
        : filter_(filter),
          config_(configuration),
          delegate_(std::move(delegate)),
          leases_(configuration.queue_depth),
          queues_{base::SerialQueue("capture-screen", configuration.delivery_backlog),
                  base::SerialQueue("capture-audio", configuration.delivery_backlog),
                  base::SerialQueue("capture-mic", configuration.delivery_backlog)} {}

    ~X11CaptureStream() override {
        closing_ = true;
        stop_producers();
        delegate_queue_.close();
        for (auto& queue : queues_) queue.close();
    }

    base::Result<OutputId> add_screen_output(ScreenHandler handler) override {
        return add(Output{.type = OutputType::Screen, .screen = std::move(handler)});
    }

    base::Result<OutputId> add_audio_output(OutputType type, AudioHandler handler) override {
        if (type == OutputType::Screen) return base::fail("an audio output cannot take screen samples");
        if (type == OutputType::Audio && !config_.captures_audio)
            return base::fail("the stream does not capture computer audio");
        if (type == OutputType::Microphone && !config_.captures_microphone)
            return base::fail("the stream does not capture the microphone");
        return add(Output{.type = type, .audio = std::move(handler)});
    }

    void remove_output(OutputId id) override {
        std::optional<OutputType> type;
        {
            std::lock_guard lock(outputs_mutex_);
            std::erase_if(outputs_, [&](const Output& o) {
                if (o.id == id) type = o.type;
                return o.id == id;
            });
        }
        if (type) queues_[queue_index(*type)].flush();
    }

    base::Status start_capture() override {
        {
            std::lock_guard lock(state_mutex_);
            if (started_) return base::fail("the stream was already started");
            started_ = true;
        }
        std::lock_guard producers(producers_mutex_);
        auto shot = shot_for(filter_, config_);
        if (!shot) return std::unexpected(shot.error());
        auto grabber = FrameGrabber::open(Grabs::Stream);
        if (!grabber) return std::unexpected(grabber.error());
        if (auto ok = start_audio(); !ok) {
            stop_audio();
            return ok;
        }
        try {
            capture_thread_ = std::thread(
                [this, g = std::move(*grabber), shot = *shot]() mutable { capture_loop(g, shot); });
        } catch (const std::system_error& e) {
            stop_audio();
            return base::fail("start capture thread: ", e.what());
        }
        return {};
    }

    StopStatus stop_capture() override {
        {
            std::lock_guard lock(state_mutex_);
            if (!started_) return std::unexpected(StopError{StopFailure::Failed, "the stream was not started"});
            if (stopping_) return std::unexpected(StopError{StopFailure::AlreadyStopped, "the stream was already stopped"});
            stopping_ = true;
        }
        // The stop ends the capture where it was asked for: the capture thread's last sample is
        // stamped there and no sound past it is delivered, so a movie's pictures and each of its
        // sound tracks end together, however long each audio source takes to hand over the sound
        // it has gathered up to the stop.
        stop_at_ = monotonic_now().count();
        stop_producers();
        for (auto& queue : queues_) queue.flush();
        delegate_queue_.flush();  // a failure met before the stop has reached the delegate
        std::lock_guard lock(state_mutex_);
        if (failure_)
            return std::unexpected(StopError{StopFailure::AlreadyStopped, "the stream was already stopped: " + *failure_});
        return {};
    }

    DroppedSamples dropped_samples() const override {
        return {.screen = queues_[queue_index(OutputType::Screen)].refused(),
                .audio = queues_[queue_index(OutputType::Audio)].refused(),
                .microphone = queues_[queue_index(OutputType::Microphone)].refused()};
    }

private:
    base::Result<OutputId> add(Output output) {
        std::lock_guard lock(outputs_mutex_);
        output.id = ++last_output_id_;
        outputs_.push_back(std::move(output));
        return outputs_.back().id;
    }

    base::Status start_audio() {
        const audio::SampleFormat format{.rate = config_.sample_rate, .channels = config_.channel_count};
        if (config_.captures_audio) {
            auto monitor = audio::default_output_monitor();
            if (!monitor) return base::fail("computer audio: ", monitor.error());
            auto capture = audio::AudioCapture::start(*monitor, format, audio_sink(OutputType::Audio), failure_sink(),
                                                      kComputerAudioHandOver);
            if (!capture) return base::fail("computer audio: ", capture.error());
            system_audio_ = std::move(*capture);
        }
        if (config_.captures_microphone) {
            auto capture = audio::AudioCapture::start(config_.microphone_id.value_or(""), format,
                                                      audio_sink(OutputType::Microphone), failure_sink());
            if (!capture) return base::fail("microphone: ", capture.error());
            microphone_ = std::move(*capture);
        }
        return {};
    }

    void stop_audio() {
        if (system_audio_) system_audio_->stop();
        if (microphone_) microphone_->stop();
    }

    // Ends the capture thread and the audio captures, the two sources' at once: each waits for
    // its server to hand over the sound up to now. Once it returns nothing more is queued.
    // Thread-safe and idempotent.
    void stop_producers() {
        std::lock_guard lock(producers_mutex_);
        wake_.raise();
        if (capture_thread_.joinable()) capture_thread_.join();
        if (system_audio_ && microphone_) {
            try {
                std::jthread computer([this] { system_audio_->stop(); });
                microphone_->stop();
                return;
            } catch (const std::system_error&) {
                // No thread to spare: the sources stop one after the other.
            }
        }
        stop_audio();
    }

    // Whether a sample at `at` comes after the stop: it is left out, the stop's own is the last.
    bool past_stop(MediaTime at = monotonic_now()) const {
        const auto stop = stop_time();
        return stop && at >= *stop;
    }

    // Where the stop ends the capture; none before a stop.
    std::optional<MediaTime> stop_time() const {
        const int64_t at = stop_at_;
        if (at == kNotStopped) return std::nullopt;
        return MediaTime(at);
    }

    audio::AudioCapture::BufferHandler audio_sink(OutputType type) {
        return [this, type](AudioBuffer buffer) {
            queues_[queue_index(type)].post(
                [this, type, b = std::move(buffer)] { deliver_audio(type, b); });
        };
    }

    audio::AudioCapture::FailureHandler failure_sink() {
        return [this](std::string error) { fail(std::move(error)); };
    }

    // The first failure of the running capture stops it and reaches the delegate on the
    // delegate's queue (never on the thread that failed: that may be one the stop joins).
    void fail(std::string error) {
        {
            std::lock_guard lock(state_mutex_);
            if (failure_) return;
            failure_ = error;
        }
        delegate_queue_.post([this, error] {
            stop_producers();
            if (delegate_ && !closing_) delegate_->stream_did_stop_with_error(error);
        });
    }

    template <class Call>
    void deliver(OutputType type, Call call) {
        std::vector<Output> targets;
        {
            std::lock_guard lock(outputs_mutex_);
            for (const auto& o : outputs_)
                if (o.type == type) targets.push_back(o);
        }
        for (const auto& o : targets) call(o);
    }

    // Sound past the stop is sound played after it: left out (a buffer across it gives its
    // frames before it).
    void deliver_audio(OutputType type, const AudioBuffer& buffer) {
        if (const auto stop = stop_time(); stop && buffer.pts) {
            const auto part = media::frames_between(buffer, std::nullopt, *stop);
            if (part) deliver(type, [&](const Output& o) { o.audio(*part); });
            return;
        }
        deliver(type, [&](const Output& o) { o.audio(buffer); });
    }

    void deliver_screen(const ScreenSample& sample) {
        deliver(OutputType::Screen, [&](const Output& o) { o.screen(sample); });
    }

    void post_screen(ScreenSample sample) {
        queues_[queue_index(OutputType::Screen)].post([this, s = std::move(sample)] { deliver_screen(s); });
    }

    // Waits until `until` or a stop; false on a stop.
    bool wait_until(Clock::time_point until) {
        for (;;) {
            if (wake_.raised()) return false;
            const auto left = until - Clock::now();
            if (left <= Clock::duration::zero()) return true;
            wake_.wait_for(left);
        }
    }

    // One grab per frame interval on this thread's own grabber, of what changed since the last:
    // a tick where nothing changed sends an idle sample and reads, converts and copies no
    // picture; a tick that finds every lease out grabs nothing. Once the picture stayed the same
    // for kStillAfter, the thread sleeps until the server reports something that may have
    // changed (the screen, the pointer, the windows) and grabs then, no sooner than a frame
    // interval after the last grab; meanwhile it grabs only every kStillCheck, which also sends
    // the idle sample the writer repeats its picture on and catches a pointer warped without an
    // event. The stop sends one more idle sample, stamped where it was asked for, so a still
    // picture lasts until then; nothing grabbed after that instant is sent.
    void capture_loop(FrameGrabber& grabber, const Shot& shot) {
        const auto interval = std::max(config_.minimum_frame_interval, std::chrono::nanoseconds(1'000'000));
        auto next = Clock::now();
        auto changed = next;  // when the last grab found a change (or the capture began)
        auto idle_sent = next;
        bool still = false;
        for (;;) {
            if (still && Clock::now() - changed >= kStillAfter) {
                const auto check = Clock::now() + kStillCheck;
                if (grabber.wait_for_change(check, wake_.fd())) next = std::max(next, Clock::now());
                else next = Clock::now();
            }
            if (!wait_until(next)) break;
            const auto grabbed = Clock::now();
            next += interval;
            if (next < grabbed) next = grabbed + interval;  // late: no burst to catch up
            still = false;
            if (leases_.full()) continue;
            auto frame = std::visit([&](const auto& s) { return grabber.grab_changes(s); }, shot);
            // A window that is minimised or hidden shows nothing for a while; that is no failure.
            if (!frame && frame.error().kind == GrabFailure::WindowNotMapped) {
                if (past_stop()) break;
                post_screen(ScreenSample{.status = FrameStatus::Blank, .pts = monotonic_now()});
                continue;
            }
            if (!frame) return fail(frame.error().message);
            if (!*frame) {
                // Once still, only every kStillCheck: a grab woken by a change elsewhere on the
                // screen sends none.
                if (grabbed - changed < kStillAfter || grabbed - idle_sent >= kStillCheck) {
                    if (past_stop()) break;
                    post_screen(ScreenSample{.status = FrameStatus::Idle, .pts = monotonic_now()});
                    idle_sent = grabbed;
                }
                still = true;
                continue;
            }
            changed = grabbed;
            const MediaTime pts = (*frame)->pts.value_or(monotonic_now());
            if (past_stop(pts)) break;
            auto leased = leases_.lease(std::move(**frame));
            post_screen(ScreenSample{.image = std::move(leased), .status = FrameStatus::Complete, .pts = pts});
        }
        post_screen(ScreenSample{.status = FrameStatus::Idle, .pts = stop_time().value_or(monotonic_now())});
    }

    const StreamFilter filter_;
    const StreamConfiguration config_;
    const std::shared_ptr<StreamDelegate> delegate_;
    FrameLeases leases_;
    std::atomic<bool> closing_ = false;
    static constexpr int64_t kNotStopped = std::numeric_limits<int64_t>::min();
    std::atomic<int64_t> stop_at_ = kNotStopped;  // nanoseconds on the monotonic clock

    std::mutex state_mutex_;
    bool started_ = false;
    bool stopping_ = false;
    std::optional<std::string> failure_;

    std::mutex outputs_mutex_;
    std::vector<Output> outputs_;
    OutputId last_output_id_ = 0;

    std::mutex producers_mutex_;
    std::thread capture_thread_;
    std::unique_ptr<audio::AudioCapture> system_audio_;
    std::unique_ptr<audio::AudioCapture> microphone_;
    WakeSignal wake_;  // raised by the stop

    // One serial queue per output type (indexed by OutputType), and one for the delegate.
    // Declared last: they are closed first, while everything their tasks touch still exists.
    // A post the queue refuses because it is full is a dropped sample, counted by the queue.
    base::SerialQueue queues_[3];
    base::SerialQueue delegate_queue_{"capture-events"};
};

}  // namespace

base::Result<std::vector<StreamMicrophone>> stream_microphones() {
    auto inputs = audio::input_sources();
    if (!inputs) return std::unexpected(inputs.error());
    std::vector<StreamMicrophone> out;
    for (const auto& source : inputs->sources)
        out.push_back(StreamMicrophone{.id = source.name, .name = source.description});
    return out;
}

base::Result<std::unique_ptr<CaptureStream>> create_capture_stream(const StreamFilter& filter,
                                                                   const StreamConfiguration& configuration,
                                                                   std::shared_ptr<StreamDelegate> delegate) {
    if (configuration.width == 0 || configuration.height == 0) return base::fail("the capture size is zero");
    if (configuration.queue_depth < 2) return base::fail("the queue depth must be at least 2");
    return std::unique_ptr<CaptureStream>(new X11CaptureStream(filter, configuration, std::move(delegate)));
}

}  // namespace platform::capture
