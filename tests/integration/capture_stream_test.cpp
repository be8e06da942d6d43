// The capture-stream role and the audio inputs against the headless session: the virtual
// microphone and speaker, a window with a moving picture, a window that goes away, and an audio
// source that is unloaded while it is recorded.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "audio/levels.h"
#include "base/process.h"
#include "base/utf8.h"
#include "platform/audio/audio_capture.h"
#include "platform/audio/input_devices.h"
#include "platform/capture/capture_stream.h"
#include "platform/capture/shareable_content.h"
#include "support/desktop_fixtures.h"
#include "support/headless_audio.h"
#include "support/solid_window.h"
#include "support/movie_checks.h"
#include "support/recorder_fixtures.h"
#include "video/macos/system_info.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace std::chrono_literals;
namespace cap = platform::capture;
namespace audio = platform::audio;
using platform::media::AudioBuffer;
using platform::media::MediaTime;
using testing_recorder::error_of;

MediaTime now() { return std::chrono::steady_clock::now().time_since_epoch(); }

void require_headless_session() {
    const char* marker = std::getenv("MIVOR_HEADLESS_SESSION");
    ASSERT_TRUE(marker != nullptr && std::string(marker) == "1")
        << "run the integration tests inside scripts/headless-session";
}

base::Child play_tone(const char* target, double seconds, int frequency) {
    auto child = base::Child::spawn({.program = std::string(MIVOR_SOURCE_DIR) + "/scripts/play-tone",
                                     .args = {target, std::to_string(seconds), std::to_string(frequency)}},
                                    {});
    EXPECT_TRUE(child) << child.error();
    return std::move(*child);
}

std::string pactl(std::vector<std::string> args) {
    auto out = base::run({.program = "pactl", .args = std::move(args), .timeout = 10s});
    EXPECT_TRUE(out && out->success()) << (out ? out->stderr_bytes : out.error());
    return out ? std::string(base::utf8::trim(out->stdout_bytes)) : "";
}

// A screen sample without its pixels: holding on to pictures would keep their buffers from the
// stream's pool.
struct Seen {
    std::optional<cap::FrameStatus> status;
    MediaTime pts;
    bool image = false;
    uint32_t width = 0, height = 0;
    std::optional<MediaTime> image_pts;
};

// Everything an output received, for the test thread to look at.
struct Received {
    std::mutex mutex;
    std::vector<Seen> screen;
    std::vector<cap::ScreenSample> held;  // kept whole, pictures included
    std::vector<AudioBuffer> audio;
    std::vector<std::string> errors;

    void note(const cap::ScreenSample& s) {
        std::lock_guard lock(mutex);
        screen.push_back(Seen{s.status, s.pts, s.image.has_value(), s.image ? s.image->width : 0,
                              s.image ? s.image->height : 0, s.image ? s.image->pts : std::nullopt});
    }
    size_t complete() {
        std::lock_guard lock(mutex);
        return size_t(std::count_if(screen.begin(), screen.end(), [](const auto& s) { return s.image; }));
    }
};

class Delegate final : public cap::StreamDelegate {
public:
    explicit Delegate(Received& received) : received_(received) {}
    void stream_did_stop_with_error(const std::string& error) override {
        std::lock_guard lock(received_.mutex);
        received_.errors.push_back(error);
    }

private:
    Received& received_;
};

uint32_t first_display() {
    auto displays = cap::displays();
    EXPECT_TRUE(displays && !displays->empty());
    return displays && !displays->empty() ? displays->front().id : 0;
}

TEST(AudioInputs, TheVirtualMicrophoneIsTheDefaultAndMonitorsAreLeftOut) {
    require_headless_session();
    auto inputs = audio::input_sources();
    ASSERT_TRUE(inputs) << inputs.error();
    EXPECT_EQ(inputs->default_source, "mivor_mic");
    for (const auto& s : inputs->sources) EXPECT_EQ(s.name.find(".monitor"), std::string::npos) << s.name;
    EXPECT_EQ(audio::default_output_monitor().value_or(""), "mivor_speaker.monitor");

    auto devices = video::macos::audio_input_devices();
    ASSERT_TRUE(devices) << devices.error();
    const auto defaults = std::count_if(devices->begin(), devices->end(), [](const auto& d) { return d.is_default; });
    ASSERT_EQ(defaults, 1);
    const auto mic = *std::find_if(devices->begin(), devices->end(), [](const auto& d) { return d.is_default; });
    EXPECT_EQ(mic.label, "Mivor-Microphone");
    EXPECT_TRUE(video::macos::microphone_device_available(uint32_t(std::stoul(mic.id))));
    EXPECT_FALSE(video::macos::microphone_device_available(4'000'000'000u));
    // The id the front end sends back names the same source to the capture stream.
    EXPECT_EQ(video::macos::screen_capture_kit_microphone_id(mic.id), "mivor_mic");
    EXPECT_EQ(video::macos::screen_capture_kit_microphone_id("mivor_mic"), "mivor_mic");
    EXPECT_EQ(video::macos::screen_capture_kit_microphone_id("4000000000"), std::nullopt);
}

TEST(AudioCapture, MicrophoneToneStampedOnTheMonotonicClock) {
    require_headless_session();
    // The capture starts once the tone is heard and ends long before it does: a player that starts
    // late on a busy machine would otherwise leave silence in the second that is read.
    auto tone = testing_recorder::play_heard_tone("mic", 20, 440);
    ASSERT_TRUE(tone);
    Received received;
    auto capture = audio::AudioCapture::start(
        "mivor_mic", {}, [&](AudioBuffer b) {
            std::lock_guard lock(received.mutex);
            EXPECT_LE(*b.pts, now());
            EXPECT_GE(*b.pts, now() - 2s);
            received.audio.push_back(std::move(b));
        },
        [&](std::string e) { received.errors.push_back(e); });
    ASSERT_TRUE(capture) << capture.error();
    std::this_thread::sleep_for(1s);
    (*capture)->stop();
    std::lock_guard lock(received.mutex);
    const size_t got = received.audio.size();
    ASSERT_GT(got, 20u);
    std::vector<float> samples;
    MediaTime covered{0};
    for (size_t i = 0; i < got; ++i) {
        const auto& b = received.audio[i];
        EXPECT_EQ(b.sample_rate, 48000u);
        EXPECT_EQ(b.channels, 2u);
        EXPECT_TRUE(b.well_formed());
        if (i > 0) {
            EXPECT_GT(*b.pts, *received.audio[i - 1].pts) << "stamps only go forward";
        }
        covered += *b.duration();
        const float* data = reinterpret_cast<const float*>(b.data.data());
        for (uint32_t f = 0; f < b.frames; ++f) samples.push_back(data[f * 2]);
    }
    // The stamps follow the samples: the last one is where the count says it is.
    EXPECT_NEAR(std::chrono::duration<double>(*received.audio.back().pts - *received.audio.front().pts).count(),
                std::chrono::duration<double>(covered - *received.audio.back().duration()).count(), 0.06);
    EXPECT_GT(testing_media::tone_level(samples, 440), 0.2);
    EXPECT_TRUE(received.errors.empty());
}

// Whatever the length of the stretches the server hands over, a stop gets the sound up to
// itself: stopped most of a stretch after the last hand-over, the capture would otherwise end
// that much early.
TEST(AudioCapture, AStopGetsTheSoundUpToItself) {
    require_headless_session();
    auto tone = play_tone("mic", 20, 440);
    for (const auto hand_over : {40ms, 100ms, 250ms}) {
        SCOPED_TRACE(std::to_string(hand_over.count()) + " ms stretches");
        std::mutex mutex;
        std::vector<AudioBuffer> got;
        std::optional<MediaTime> last_arrival;
        auto capture = audio::AudioCapture::start(
            "mivor_mic", {}, [&](AudioBuffer b) {
                std::lock_guard lock(mutex);
                last_arrival = now();
                got.push_back(std::move(b));
            },
            [](std::string e) { ADD_FAILURE() << e; }, hand_over);
        ASSERT_TRUE(capture) << capture.error();
        std::this_thread::sleep_for(600ms);
        // Stop 70% into a stretch: the next hand-over would come after the stop.
        const size_t before = [&] { std::lock_guard lock(mutex); return got.size(); }();
        while ([&] { std::lock_guard lock(mutex); return got.size() == before; }()) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(hand_over * 7 / 10);
        const MediaTime asked = now();
        (*capture)->stop();
        const MediaTime stopped = now();
        std::lock_guard lock(mutex);
        ASSERT_FALSE(got.empty());
        const MediaTime end = *got.back().end();
        RecordProperty("end_before_stop_ms_" + std::to_string(hand_over.count()),
                       std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(asked - end).count()));
        EXPECT_GE(end, asked - 15ms) << "the sound ends "
                                     << std::chrono::duration<double, std::milli>(asked - end).count()
                                     << " ms before the stop";
        EXPECT_LE(end, stopped + 5ms);
        // Nothing went missing on the way: the stamps follow the samples to the end.
        MediaTime covered{0};
        for (const auto& b : got) covered += *b.duration();
        EXPECT_NEAR(std::chrono::duration<double>(end - *got.front().pts).count(),
                    std::chrono::duration<double>(covered).count(), 0.06);
    }
}

TEST(AudioCapture, SourceThatGoesAwayFailsOnce) {
    require_headless_session();
    const std::string module = pactl({"load-module", "module-null-sink", "sink_name=mivor_vanishing"});
    std::atomic<int> failures = 0;
    std::string error;
    auto capture = audio::AudioCapture::start(
        "mivor_vanishing.monitor", {}, [](AudioBuffer) {},
        [&](std::string e) {
            error = e;
            ++failures;
        });
    ASSERT_TRUE(capture) << capture.error();
    std::this_thread::sleep_for(200ms);
    pactl({"unload-module", module});
    for (int i = 0; i < 500 && failures == 0; ++i) std::this_thread::sleep_for(10ms);
    (*capture)->stop();
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(error.rfind("audio source \"mivor_vanishing.monitor\" stopped: ", 0), 0u) << error;
    EXPECT_EQ(error_of(audio::AudioCapture::start("nope", {}, nullptr, nullptr)),
              "open audio source \"nope\": No such entity");
}

TEST(CaptureStream, RegionFramesAtItsSizeAndIdleWhileStill) {
    require_headless_session();
    auto window = testing_desktop::MovingWindow::open("mivor moving", 0, 0, 320, 240);
    ASSERT_TRUE(window) << window.error();
    struct Case {
        const char* name;
        cap::SourceRect rect;
        bool moving;
    };
    // The root window far from the pointer stays still.
    const Case cases[] = {{"over the moving picture", {0, 0, 320, 240}, true},
                          {"still desktop", {3000, 700, 200, 100}, false}};
    for (const auto& c : cases) {
        Received received;
        const cap::StreamConfiguration config{.width = uint32_t(c.rect.width), .height = uint32_t(c.rect.height),
                                              .source_rect = c.rect};
        auto stream = cap::create_capture_stream({cap::StreamFilter::Display{first_display()}}, config,
                                                 std::make_shared<Delegate>(received));
        ASSERT_TRUE(stream) << stream.error();
        ASSERT_TRUE((*stream)->add_screen_output([&](const cap::ScreenSample& s) { received.note(s); }));
        const MediaTime began = now();
        ASSERT_TRUE((*stream)->start_capture());
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE((*stream)->stop_capture());
        std::lock_guard lock(received.mutex);
        if (c.moving) {
            ASSERT_GT(received.screen.size(), 20u) << c.name;
        }
        ASSERT_FALSE(received.screen.empty()) << c.name;
        ASSERT_TRUE(received.screen.front().image) << c.name << ": the first sample has a picture";
        for (const auto& s : received.screen) {
            EXPECT_GE(s.pts, began);
            if (!s.image) continue;
            EXPECT_EQ(s.status, cap::FrameStatus::Complete);
            EXPECT_EQ(s.width, uint32_t(c.rect.width));
            EXPECT_EQ(s.height, uint32_t(c.rect.height));
            EXPECT_EQ(s.image_pts, s.pts);
        }
        const size_t pictures = size_t(std::count_if(received.screen.begin(), received.screen.end(),
                                                     [](const auto& s) { return s.image; }));
        if (c.moving) {
            EXPECT_GT(pictures, 15u) << "a 30 fps picture changes at least 15 times a second";
        } else {
            EXPECT_EQ(pictures, 1u) << "nothing changes after the first picture";
            // No grab 60 times a second while nothing changes: an idle sample now and then.
            EXPECT_GE(received.screen.size(), 4u);
            EXPECT_LE(received.screen.size(), 10u);
            EXPECT_EQ(received.screen.back().status, cap::FrameStatus::Idle);
        }
        EXPECT_TRUE(received.errors.empty());
    }
}

// The pointer moved as a device moves it (XTest), on the test's own connection; waits until the
// server has done it.
void move_pointer(int x, int y) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}

// While nothing changes the stream sends an idle sample now and then, and when something changes
// after a long still stretch its picture comes as soon as the server reports the change, not at
// the next of those looks (a quarter of a second apart): a window painted (damage alone, the
// windows stay as they were) and the pointer moved over the area. The stop sends one more idle
// sample, so a still picture lasts until then.
TEST(CaptureStream, AChangeAfterAStillStretchArrivesAtOnce) {
    require_headless_session();
    move_pointer(3700, 1000);
    auto window = testing_x11::SolidWindow::show(2000, 300, 200, 150, 0x204060);
    ASSERT_TRUE(window) << window.error();
    Received received;
    const cap::StreamConfiguration config{.width = 400, .height = 300,
                                          .source_rect = cap::SourceRect{1900, 200, 400, 300}};
    auto stream = cap::create_capture_stream({cap::StreamFilter::Display{first_display()}}, config, nullptr);
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE((*stream)->add_screen_output([&](const cap::ScreenSample& s) { received.note(s); }));
    ASSERT_TRUE((*stream)->start_capture());
    std::this_thread::sleep_for(600ms);

    const auto first_picture_after = [&](MediaTime changed) -> std::optional<MediaTime> {
        for (int i = 0; i < 200; ++i, std::this_thread::sleep_for(10ms)) {
            std::lock_guard lock(received.mutex);
            for (const auto& seen : received.screen)
                if (seen.image && seen.pts > changed) return seen.pts;
        }
        return std::nullopt;
    };
    std::vector<double> delays_ms;
    for (int change = 0; change < 8; ++change) {
        const size_t before = [&] {
            std::lock_guard lock(received.mutex);
            return received.screen.size();
        }();
        std::this_thread::sleep_for(std::chrono::milliseconds(500 + 37 * change));  // each at another phase
        {
            std::lock_guard lock(received.mutex);
            EXPECT_GE(received.screen.size() - before, 1u) << "idle samples while still, change " << change;
        }
        MediaTime changed{};
        if (change % 2 == 0) {
            changed = now();
            window->paint(change % 4 == 0 ? 0xE0C020 : 0x20C0E0);
        } else {
            changed = now();
            move_pointer(1950 + 40 * change, 250 + 20 * change);
        }
        const auto shown = first_picture_after(changed);
        ASSERT_TRUE(shown) << "change " << change << " never came";
        delays_ms.push_back(std::chrono::duration<double, std::milli>(*shown - changed).count());
    }
    std::this_thread::sleep_for(400ms);
    const MediaTime stopping = now();
    ASSERT_TRUE((*stream)->stop_capture());
    move_pointer(3700, 1000);

    std::string delays;
    for (double d : delays_ms) delays += std::to_string(int(d)) + " ms ";
    std::printf("from a change to its picture: %s\n", delays.c_str());
    // One frame interval (17 ms) after the previous look at most, plus the time to wake; a
    // quarter of a second when only the periodic looks find it.
    EXPECT_LT(*std::max_element(delays_ms.begin(), delays_ms.end()), 150.0) << delays;
    std::lock_guard lock(received.mutex);
    EXPECT_EQ(received.screen.back().status, cap::FrameStatus::Idle);
    EXPECT_GE(received.screen.back().pts, stopping) << "the stop's own idle sample";
}

TEST(CaptureStream, FramesHeldByTheConsumerFillThePoolAndLaterOnesAreDropped) {
    require_headless_session();
    auto window = testing_desktop::MovingWindow::open("mivor held", 0, 0, 320, 240);
    ASSERT_TRUE(window) << window.error();
    Received received;
    const cap::StreamConfiguration config{.width = 320, .height = 240, .source_rect = cap::SourceRect{0, 0, 320, 240}};
    auto stream = cap::create_capture_stream({cap::StreamFilter::Display{first_display()}}, config, nullptr);
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE((*stream)->add_screen_output([&](const cap::ScreenSample& s) {
        received.note(s);
        std::lock_guard lock(received.mutex);
        received.held.push_back(s);  // every picture is kept: none goes back to the pool
    }));
    ASSERT_TRUE((*stream)->start_capture());
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(received.complete(), 6u) << "the queue depth";
    {
        std::lock_guard lock(received.mutex);
        received.held.clear();
    }
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(received.complete(), 12u) << "six more once the buffers are back";
    ASSERT_TRUE((*stream)->stop_capture());
    received.held.clear();
}

// A handler that falls behind by the whole backlog loses the samples captured meanwhile; each is
// counted, and delivery goes on once the handler catches up.
TEST(CaptureStream, SamplesPastTheBacklogAreDroppedAndCounted) {
    require_headless_session();
    auto window = testing_desktop::MovingWindow::open("mivor backlog", 0, 0, 320, 240);
    ASSERT_TRUE(window) << window.error();
    const cap::StreamConfiguration config{.width = 200, .height = 100,
                                          .source_rect = cap::SourceRect{0, 0, 200, 100},
                                          .queue_depth = 16, .delivery_backlog = 4};
    auto stream = cap::create_capture_stream({cap::StreamFilter::Display{first_display()}}, config, nullptr);
    ASSERT_TRUE(stream) << stream.error();
    std::mutex stuck;
    std::unique_lock hold(stuck);
    std::atomic<int> delivered = 0;
    ASSERT_TRUE((*stream)->add_screen_output([&](const cap::ScreenSample&) {
        std::lock_guard wait(stuck);  // the first delivery waits until the test lets go
        ++delivered;
    }));
    ASSERT_TRUE((*stream)->start_capture());
    std::this_thread::sleep_for(500ms);  // some 15 pictures at 30 a second against a backlog of 4
    const uint64_t while_stuck = (*stream)->dropped_samples().screen;
    EXPECT_GT(while_stuck, 5u);
    hold.unlock();
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE((*stream)->stop_capture());
    EXPECT_GT(delivered.load(), 5) << "delivery goes on after the handler caught up";
    EXPECT_LE(while_stuck, (*stream)->dropped_samples().screen);
    EXPECT_EQ((*stream)->dropped_samples().audio, 0u);
}

TEST(CaptureStream, WindowThatGoesAwayStopsTheStreamOnce) {
    require_headless_session();
    auto window = testing_desktop::MovingWindow::open("mivor closing", 100, 100, 320, 240);
    ASSERT_TRUE(window) << window.error();
    Received received;
    auto stream = cap::create_capture_stream({cap::StreamFilter::Window{window->id()}},
                                             {.width = 320, .height = 240, .shows_cursor = false},
                                             std::make_shared<Delegate>(received));
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE((*stream)->add_screen_output([&](const cap::ScreenSample& s) { received.note(s); }));
    ASSERT_TRUE((*stream)->start_capture());
    std::this_thread::sleep_for(500ms);
    EXPECT_GT(received.complete(), 5u);
    window->close();
    const std::string gone = "grab window " + std::to_string(window->id()) + ": no such window on the screen";
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard lock(received.mutex);
            if (!received.errors.empty()) break;
        }
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(200ms);
    {
        std::lock_guard lock(received.mutex);
        EXPECT_EQ(received.errors, std::vector<std::string>{gone});
    }
    auto stopped = (*stream)->stop_capture();
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, cap::StopFailure::AlreadyStopped);
    EXPECT_EQ(stopped.error().message, "the stream was already stopped: " + gone);
}

TEST(CaptureStream, MissingTargetsFailTheStart) {
    require_headless_session();
    for (const cap::StreamFilter& filter : {cap::StreamFilter{cap::StreamFilter::Window{0x7ffffff}},
                                            cap::StreamFilter{cap::StreamFilter::Display{12345}}}) {
        auto stream = cap::create_capture_stream(filter, {}, nullptr);
        ASSERT_TRUE(stream);
        const std::string error = error_of((*stream)->start_capture());
        EXPECT_TRUE(error == "window 134217727 not found" || error == "display 12345 not found") << error;
    }
    cap::StreamConfiguration with_mic{.captures_microphone = true, .microphone_id = "nope"};
    auto stream = cap::create_capture_stream({cap::StreamFilter::Display{first_display()}}, with_mic, nullptr);
    ASSERT_TRUE(stream);
    EXPECT_EQ(error_of((*stream)->start_capture()), "microphone: open audio source \"nope\": No such entity");
}

}  // namespace
