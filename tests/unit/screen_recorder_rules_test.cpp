// The screen recorder's rules that need no capture: the back-end choice, the recorder tool's
// arguments and command line, the version and microphone translations, the stream's target
// geometry, and the answer records.
#include <gtest/gtest.h>

#include <cmath>

#include "base/json/write.h"
#include "screencapture_tool/command_line.h"
#include "support/recorder_fixtures.h"
#include "screencapture_tool/pause_timeline.h"
#include "video/macos/sck_stream.h"
#include "video/macos/start.h"
#include "video/macos/stop_info.h"
#include "video/macos/system_info.h"

namespace {

using namespace std::chrono_literals;
using video::RecordingAudioOptions;
using video::VideoScope;
using namespace video::macos;
namespace cap = platform::capture;
using testing_recorder::error_of;

// The table covers all twelve combinations of segment_only, computer audio and version (none, 14,
// 15). Computer audio always picks ScreenCaptureKit. Without it, only segment_only on version 15
// picks it; an unknown version counts like 14.
TEST(BackendChoice, ComputerAudioAlwaysStreamsRollingSegmentsFromFifteen) {
    struct Case {
        bool segment_only, computer;
        std::optional<uint32_t> version;
        Backend expected;
    };
    const Case cases[] = {
        {false, false, std::nullopt, Backend::Screencapture}, {false, false, 14, Backend::Screencapture},
        {false, false, 15, Backend::Screencapture},           {false, true, std::nullopt, Backend::ScreenCaptureKit},
        {false, true, 14, Backend::ScreenCaptureKit},         {false, true, 15, Backend::ScreenCaptureKit},
        {true, false, std::nullopt, Backend::Screencapture},  {true, false, 14, Backend::Screencapture},
        {true, false, 15, Backend::ScreenCaptureKit},         {true, true, std::nullopt, Backend::ScreenCaptureKit},
        {true, true, 14, Backend::ScreenCaptureKit},          {true, true, 15, Backend::ScreenCaptureKit},
    };
    for (const auto& c : cases) {
        // Designated initialisers leave every other audio option at its default, so only these two
        // flags vary.
        const RecordingAudioOptions options{.computer = c.computer, .segment_only = c.segment_only};
        EXPECT_EQ(choose_backend(options, c.version), c.expected)
            << "segment_only " << c.segment_only << " computer " << c.computer << " version "
            << (c.version ? std::to_string(*c.version) : "none");
    }
}

// Each case either expects an argument vector or, when that vector is empty, the error text. Each
// case also says whether the fallback warning must appear.
TEST(ScreencaptureArguments, Table) {
    struct Case {
        const char* name;
        VideoScope scope;
        bool microphone;
        const char* mic_device_id;  // null: none
        std::vector<std::string> expected;  // empty: the error below
        std::string error;
        bool warned = false;
    };
    // A region left of the main display has a negative x. It is written glued to the option, as
    // -R-1440,0,800,600.
    const VideoScope region{VideoScope::Region{-1440, 0, 800, 600}};
    const Case cases[] = {
        {"region, no microphone", region, false, nullptr, {"-v", "-C", "-k", "-R-1440,0,800,600", "/d/m.mov"}},
        {"default microphone", region, true, nullptr, {"-v", "-C", "-k", "-g", "-R-1440,0,800,600", "/d/m.mov"}},
        {"empty device id", region, true, "", {"-v", "-C", "-k", "-g", "-R-1440,0,800,600", "/d/m.mov"}},
        {"listed device", region, true, "73", {"-v", "-C", "-k", "-G", "73", "-R-1440,0,800,600", "/d/m.mov"}},
        {"plus sign", region, true, "+73", {"-v", "-C", "-k", "-G", "73", "-R-1440,0,800,600", "/d/m.mov"}},
        {"unlisted device falls back", region, true, "74", {"-v", "-C", "-k", "-g", "-R-1440,0,800,600", "/d/m.mov"},
         "", true},
        {"not a number", region, true, "abc", {}, "Invalid microphone device id: abc"},
        {"device ignored without microphone", region, false, "abc",
         {"-v", "-C", "-k", "-R-1440,0,800,600", "/d/m.mov"}},
        {"window", VideoScope{VideoScope::Window{42}}, false, nullptr, {"-v", "-C", "-k", "-l42", "/d/m.mov"}},
        {"listed display", VideoScope{VideoScope::Fullscreen{9}}, false, nullptr,
         {"-v", "-C", "-k", "-D2", "/d/m.mov"}},
        {"unlisted display", VideoScope{VideoScope::Fullscreen{10}}, false, nullptr, {"-v", "-C", "-k", "/d/m.mov"}},
        {"first display", VideoScope{VideoScope::Fullscreen{}}, false, nullptr, {"-v", "-C", "-k", "/d/m.mov"}},
    };
    // A relative movie path is passed from the root: a folder named "--x" is no option.
    {
        // Services that report nothing available. A region without a microphone needs neither of
        // them, so only the path handling is tested.
        const ArgumentServices none{.microphone_available = [](uint32_t) { return false; },
                                    .display_ordinal = [](uint32_t) { return std::nullopt; },
                                    .warn = [](std::string_view) {}};
        // The movie path is relative and starts with "--". The expected last argument is
        // current_path() joined with it, so the tool never reads it as an option.
        auto args = screencapture_arguments(region, {}, "--x/recordings/m.mov", none);
        ASSERT_TRUE(args) << args.error();
        EXPECT_EQ(args->back(), (std::filesystem::current_path() / "--x/recordings/m.mov").string());
    }
    // A fresh warnings vector per case, so a warning from one case cannot satisfy another.
    for (const auto& c : cases) {
        std::vector<std::string> warnings;
        // Only device 73 is available, and only display id 9 has an ordinal (2). This is why "74"
        // falls back with a warning, display 9 becomes -D2, and display 10 gets no -D at all.
        const ArgumentServices services{
            .microphone_available = [](uint32_t id) { return id == 73; },
            .display_ordinal = [](uint32_t id) { return id == 9 ? std::optional<uint32_t>(2) : std::nullopt; },
            .warn = [&](std::string_view line) { warnings.emplace_back(line); },
        };
        RecordingAudioOptions options{.microphone = c.microphone};
        // A null id leaves mic_device_id unset, while "" sets it empty. Both give -g, the default
        // input.
        if (c.mic_device_id != nullptr) options.mic_device_id = c.mic_device_id;
        auto args = screencapture_arguments(c.scope, options, "/d/m.mov", services);
        if (c.expected.empty()) {
            EXPECT_EQ(error_of(args), c.error) << c.name;
        } else {
            // value_or turns a failure into a mismatch against the expected vector instead of
            // dereferencing an error.
            EXPECT_EQ(args.value_or(std::vector<std::string>{}), c.expected) << c.name;
        }
        // Only the unlisted-device case warns, with exactly this one line.
        const std::vector<std::string> expected_warnings =
            c.warned ? std::vector<std::string>{"[video] selected microphone unavailable; falling back to default input"}
                     : std::vector<std::string>{};
        EXPECT_EQ(warnings, expected_warnings) << c.name;
    }
}

// Parses the same vectors that screencapture_arguments builds. The first one is the "listed
// device" row of the table above.
TEST(ScreencaptureCommandLine, ReadsWhatTheRecorderPasses) {
    using screencapture_tool::parse_command_line;
    auto region = parse_command_line({"-v", "-C", "-k", "-G", "73", "-R-1440,0,800,600", "/d/m.mov"});
    ASSERT_TRUE(region) << region.error();
    // -C sets cursor. The window case below omits it and gets false.
    EXPECT_TRUE(region->cursor);
    EXPECT_TRUE(region->microphone);
    EXPECT_EQ(region->microphone_device, 73u);
    EXPECT_EQ(std::get<VideoScope::Region>(region->target), (VideoScope::Region{-1440, 0, 800, 600}));
    EXPECT_EQ(region->path, "/d/m.mov");

    // -l also takes its id as a separate argument. -g with no -G means microphone on with no
    // device number.
    auto window = parse_command_line({"-v", "-k", "-g", "-l", "42", "m.mov"});
    ASSERT_TRUE(window) << window.error();
    EXPECT_FALSE(window->cursor);
    EXPECT_TRUE(window->microphone);
    EXPECT_FALSE(window->microphone_device);
    EXPECT_EQ(std::get<VideoScope::Window>(window->target).window_id, 42u);

    // -D2 leaves the ordinal 2 as a plain uint32_t target. No -R, -l or -D gives std::monostate.
    auto display = parse_command_line({"-v", "-D2", "m.mov"});
    ASSERT_TRUE(display) << display.error();
    EXPECT_EQ(std::get<uint32_t>(display->target), 2u);
    EXPECT_FALSE(display->microphone);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(parse_command_line({"-v", "m.mov"})->target));
    // "--" ends option parsing, so the next argument is the path even though it starts with
    // dashes.
    auto dashed = parse_command_line({"-v", "-g", "--", "--x/m.mov"});
    ASSERT_TRUE(dashed) << dashed.error();
    EXPECT_EQ(dashed->path, "--x/m.mov") << "after --, nothing is an option";

    // Refusals include: -v missing; combined flags such as -vC, which are not split; -R without
    // exactly four numbers or with a negative width (a negative x is allowed above); two of -R, -l
    // and -D; a second path; "--x" read as an option without "--"; and two paths after "--".
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"m.mov"}, "-v is required: only video recording is supported"},
        {{"-v"}, "no output path"},
        {{"-v", "-x", "m.mov"}, "unknown option -x"},
        {{"-v", "-vC", "m.mov"}, "unknown option -vC"},
        {{"-v", "-R1,2,3", "m.mov"}, "-R wants x,y,w,h"},
        {{"-v", "-R1,2,-3,4", "m.mov"}, "-R wants x,y,w,h"},
        {{"-v", "-Gabc", "m.mov"}, "-G wants an input device id"},
        {{"-v", "-l", "m.mov"}, "-l wants a window id"},
        {{"-v", "-l42", "-D1", "m.mov"}, "only one of -R, -l and -D may be given"},
        {{"-v", "a.mov", "b.mov"}, "more than one output path: a.mov and b.mov"},
        {{"-v", "--x/m.mov"}, "unknown option --x/m.mov"},
        {{"-v", "--", "-a", "-b"}, "more than one output path: -a and -b"},
    };
    for (const auto& [args, error] : refused) EXPECT_EQ(error_of(parse_command_line(args)), error) << error;
}

// The continue is told by its signal, taken once; the cut runs from the last moment the process
// was seen running to the moment the continue was taken.
TEST(PauseTimeline, CutsTheStandStillOut) {
    // The continue flag is read through std::exchange, so whichever call sees it first consumes
    // it.
    bool continued = false;
    screencapture_tool::MediaTime now{};
    // Built with the continue taker, the clock and 100 ms. The 50 ms gap below is not cut.
    screencapture_tool::PauseTimeline timeline([&] { return std::exchange(continued, false); }, [&] { return now; },
                                               100ms);
    // Marks a continue as pending and moves the clock to the moment it is taken.
    const auto resume_at = [&](screencapture_tool::MediaTime at) {
        continued = true;
        now = at;
    };
    timeline.alive(10s);
    resume_at(10s + 50ms);  // scheduling, not a pause
    EXPECT_EQ(timeline.place(10s + 60ms), 10s + 60ms);
    timeline.alive(11s);
    // Last seen running at 11 s, continued at 14 s: a 3 s cut. A sample at 15 s is placed at 12 s,
    // and one at 12 s falls inside the stop and is dropped.
    resume_at(14s);  // stopped from 11 s to 14 s
    EXPECT_EQ(timeline.place(11s), 11s);
    EXPECT_EQ(timeline.place(12s), std::nullopt);  // captured while stopped (buffered audio)
    EXPECT_EQ(timeline.place(14s), 11s);
    EXPECT_EQ(timeline.place(15s), 12s);
    // place(14s) took the continue, so the flag is already clear.
    EXPECT_FALSE(continued) << "the first sample after the continue took it";
    // A continue taken by a heartbeat: the samples that follow are placed after the cut, never
    // before it, whichever thread took it.
    resume_at(17s);
    // alive() takes this continue. The numbers show the cut starts at the last placed sample (15
    // s): 15 s to 17 s is 2 s more, 5 s in all, so 17.5 s lands at 12.5 s.
    timeline.alive(17s);
    EXPECT_EQ(timeline.place(17s + 500ms), 12s + 500ms);
    // The stop signal of a paused recording arrives with its continue: the stop's own note cuts
    // it, so the last sample of the stop lies after the cut too.
    timeline.alive(18s);
    // Last alive at 18 s, continue taken at 20 s: another 2 s, 7 s in all, so 20.02 s lands at
    // 13.02 s.
    resume_at(20s);
    timeline.alive(20s + 10ms);
    EXPECT_EQ(timeline.place(20s + 20ms), 13s + 20ms);
}

TEST(MajorVersion, NumberBeforeTheFirstDot) {
    // Surrounding whitespace and a leading '+' are accepted. Empty text, a leading dot, letters
    // before the number, and a number too large for uint32_t all give nullopt.
    const std::pair<std::string, std::optional<uint32_t>> cases[] = {
        {"15.1.1\n", 15}, {"14.6", 14}, {" 13 \n", 13}, {"+15.0", 15}, {"", std::nullopt},
        {"abc", std::nullopt}, {".5", std::nullopt}, {"x15.0", std::nullopt}, {"99999999999.1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(major_version_of(text), expected) << '"' << text << '"';
}

TEST(AudioInputDevices, DefaultMarkedAndLabelsFallBack) {
    // Device 72 is the default and has no description, so it becomes "Default microphone". Device
    // 73 has neither, so it gets "Microphone 73". Ids are the indexes written in decimal.
    const platform::audio::InputSources inputs{
        .sources = {{.index = 71, .name = "usb_mic", .description = "USB Microphone"},
                    {.index = 72, .name = "mivor_mic", .description = ""},
                    {.index = 73, .name = "line_in", .description = ""}},
        .default_source = "mivor_mic",
    };
    const std::vector<RecordingAudioInputDevice> expected{
        {"71", "USB Microphone", false}, {"72", "Default microphone", true}, {"73", "Microphone 73", false}};
    EXPECT_EQ(audio_input_devices_from(inputs), expected);

    auto without_default = inputs;
    // A default naming no listed source marks no device as default.
    without_default.default_source = "mivor_speaker.monitor";  // a monitor is never listed
    for (const auto& d : audio_input_devices_from(without_default)) EXPECT_FALSE(d.is_default) << d.id;

    // The keys come out in the order id, label, is_default.
    EXPECT_EQ(base::json::to_compact(to_json(expected[1])), R"({"id":"72","label":"Default microphone","is_default":true})");
}

TEST(MicrophoneId, StreamIdOrTheDeviceOfThatNumber) {
    // The stream lists only usb_mic and mivor_mic. Source 80 exists among the inputs but not in
    // the stream.
    const std::vector<cap::StreamMicrophone> stream{{"usb_mic", "USB Microphone"}, {"mivor_mic", "Mivor-Microphone"}};
    const platform::audio::InputSources inputs{
        .sources = {{.index = 71, .name = "usb_mic", .description = "USB Microphone"},
                    {.index = 72, .name = "mivor_mic", .description = "Mivor-Microphone"},
                    {.index = 80, .name = "gone", .description = "Unlisted"}},
    };
    // A stream id passes through unchanged. A number, with or without '+', is looked up by index
    // and must name a stream microphone. 80 is absent from the stream and 99 and "abc" match
    // nothing, so all three give nullopt.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"mivor_mic", "mivor_mic"}, {"72", "mivor_mic"}, {"+71", "usb_mic"},
        {"80", std::nullopt},  // a device the stream does not list: the default microphone
        {"99", std::nullopt},       {"abc", std::nullopt},
    };
    for (const auto& [id, expected] : cases) EXPECT_EQ(translate_microphone_id(id, stream, inputs), expected) << id;
}

// Display 1 at the origin, 1920 x 1080 at scale 1; display 2 to its left, 1440 x 900 points at
// scale 2.
ShareableContent two_displays() {
    // Window 42 lies on display 2, the scale-2 one. Window 43 lies on display 1 and has an odd
    // size.
    return ShareableContent{
        .displays = {{.id = 1, .width = 1920, .height = 1080, .pixel_width = 1920, .pixel_height = 1080},
                     {.id = 2, .x = -1440, .width = 1440, .height = 900, .pixel_width = 2880, .pixel_height = 1800}},
        .windows = {{.id = 42, .frame = {-1000, 100, 400, 300}}, {.id = 43, .frame = {100, 100, 801, 601}}},
    };
}

TEST(StreamTarget, DisplaysRegionsAndWindows) {
    struct Case {
        const char* name;
        VideoScope scope;
        uint32_t display_or_window;
        uint32_t width, height;
        std::optional<cap::SourceRect> source;
        bool cursor;
    };
    using R = VideoScope::Region;
    // Pixel sizes follow the display's scale. Region -300,10,400,100 has its centre at (-100, 60),
    // on display 2. Cut to x below 0 it is 300 x 100 points at local x 1140, so at scale 2: 2280,
    // 20, 600, 200. A region starting left of display 1 keeps its size from 0. One running past
    // the bottom-right is cut to 120 x 80. Zero width becomes 1. A centre on no display falls back
    // to display 1 as its last pixel. Windows hide the cursor.
    const Case cases[] = {
        {"first display", {VideoScope::Fullscreen{}}, 1, 1920, 1080, std::nullopt, true},
        {"display by id", {VideoScope::Fullscreen{2}}, 2, 2880, 1800, std::nullopt, true},
        {"unknown display id", {VideoScope::Fullscreen{99}}, 1, 1920, 1080, std::nullopt, true},
        {"odd region", {R{100, 100, 801, 601}}, 1, 801, 601, cap::SourceRect{100, 100, 801, 601}, true},
        {"centre picks the display", {R{-300, 10, 400, 100}}, 2, 600, 200, cap::SourceRect{2280, 20, 600, 200}, true},
        {"left of the display", {R{-50, 0, 200, 100}}, 1, 200, 100, cap::SourceRect{0, 0, 200, 100}, true},
        {"past the right edge", {R{1800, 1000, 200, 200}}, 1, 120, 80, cap::SourceRect{1800, 1000, 120, 80}, true},
        {"zero width", {R{10, 10, 0, 50}}, 1, 1, 50, cap::SourceRect{10, 10, 1, 50}, true},
        {"centre on no display", {R{5000, 5000, 100, 100}}, 1, 1, 1, cap::SourceRect{1919, 1079, 1, 1}, true},
        {"window at scale 2", {VideoScope::Window{42}}, 42, 800, 600, std::nullopt, false},
        {"odd window", {VideoScope::Window{43}}, 43, 801, 601, std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto target = stream_target(c.scope, two_displays());
        ASSERT_TRUE(target) << c.name << ": " << target.error();
        // Reads whichever id the filter holds: display_id for a display, window_id for a window.
        const uint32_t id = std::visit(
            [](const auto& content) {
                if constexpr (std::is_same_v<std::decay_t<decltype(content)>, cap::StreamFilter::Display>)
                    return content.display_id;
                else
                    return content.window_id;
            },
            target->filter.content);
        EXPECT_EQ(id, c.display_or_window) << c.name;
        EXPECT_EQ(target->width, c.width) << c.name;
        EXPECT_EQ(target->height, c.height) << c.name;
        EXPECT_EQ(target->source_rect, c.source) << c.name;
        EXPECT_EQ(target->shows_cursor, c.cursor) << c.name;
    }
    // An unknown window is an error, not a fallback to a display.
    EXPECT_EQ(error_of(stream_target({VideoScope::Window{7}}, two_displays())), "window 7 not found");
    // With no displays all three scopes fail, the window scope too, even though window 42 is
    // listed.
    for (const VideoScope& scope : {VideoScope{VideoScope::Fullscreen{}}, VideoScope{R{0, 0, 10, 10}},
                                    VideoScope{VideoScope::Window{42}}})
        EXPECT_EQ(error_of(stream_target(scope, ShareableContent{.windows = two_displays().windows})),
                  "No display is available for recording");
}

TEST(StopInfo, JsonKeysInOrder) {
    // Each segment gains a content_type that this struct does not set, and an absent video_defect
    // is written as null.
    const VideoStopInfo info{
        .path = "/d/recordings/mivor-1.mov",
        .size_bytes = 5,
        .duration_ms = 3100,
        .segments = {{.index = 0, .path = "/d/s.mov", .size_bytes = 4, .start_ms = 0, .end_ms = 9}},
    };
    EXPECT_EQ(base::json::to_compact(to_json(info)),
              R"({"path":"/d/recordings/mivor-1.mov","size_bytes":5,"duration_ms":3100,"segments":[{"index":0,)"
              R"("path":"/d/s.mov","size_bytes":4,"start_ms":0,"end_ms":9,"content_type":"video/quicktime"}],)"
              R"("video_defect":null})");
}

}  // namespace
