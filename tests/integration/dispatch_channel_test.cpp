// The engine's commands from a page in a real web view, through the shell's channel and the
// program's dispatch, on the headless display.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <optional>

#include "base/json/write.h"
#include "dispatch/dispatcher.h"
#include "dispatch/shell_host.h"
#include "runtime/runtime.h"
#include "support/headless_display.h"
#include "support/movie_checks.h"
#include "support/scoped_env.h"
#include "support/dispatched_shell.h"
#include "support/temp_dir.h"
#include "video/macos/control.h"
#include "video/macos/stop.h"

namespace {

using base::json::Value;
namespace shell = platform::shell;

using testing_shell::DispatchedShell;
using testing_shell::field;

// A page starts a 320x240 region recording, checks both recording flags, records for 2 s, stops,
// captures a 64x48 region, then makes three calls that must fail, and sends everything it saw back
// through the report command.
TEST(DispatchChannel, APageRecordsARegionAndCapturesOneAsRawWebp) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_media::TempDir dir;
    testing_support::ScopedEnv xdg("XDG_DATA_HOME", dir.path().string());
    // Stops a recording left running when an ASSERT returns early. Being declared after `xdg`, it
    // is destroyed first, so the stop still sees XDG_DATA_HOME pointing at the temp dir.
    struct StopLeftover {
        ~StopLeftover() {
            if (video::macos::is_recording()) (void)video::macos::stop();
        }
    } leftover;

    DispatchedShell s;
    s.harness.page("/index.html", testing_shell::script_page(R"JS(
      const r = {};
      const attempt = async (key, command, args) => {
        try { return await ipc.invoke(command, args); } catch (e) { r[key] = 'error: ' + e; return undefined; }
      };
      r.starting = performance.now();
      r.started = await attempt('startError', 'start_video_recording',
                                {scope: {kind: 'region', x: 0, y: 0, w: 320, h: 240}, withAudio: false});
      r.startedAt = performance.now();
      r.recording = await ipc.invoke('is_video_recording');
      r.active = await ipc.invoke('is_recording_active');
      await new Promise(done => setTimeout(done, 2000));
      r.stopping = performance.now();
      r.stop = await attempt('stopError', 'stop_video_recording');
      r.stopped = performance.now();
      r.recordingAfter = await ipc.invoke('is_video_recording');
      const shot = await attempt('captureError', 'capture_region', {x: 10, y: 20, w: 64, h: 48});
      r.shotIsBuffer = shot instanceof ArrayBuffer;
      if (shot instanceof ArrayBuffer) {
        const head = new Uint8Array(shot, 0, 12);
        r.shotMagic = String.fromCharCode(...head.slice(0, 4)) + String.fromCharCode(...head.slice(8, 12));
        r.shotSize = shot.byteLength;
      }
      r.badArgs = await attempt('badArgs', 'capture_region', {x: 0, y: 0, w: -1, h: 1}) ?? r.badArgs;
      r.notFound = await attempt('notFound', 'Capture_region', {}) ?? r.notFound;
      r.refusal = await attempt('refusal', 'pause_audio_only_recording') ?? r.refusal;
      await ipc.invoke('report', r);
    )JS"));
    // The harness ends with code 0, and the page must finish within 90 s.
    ASSERT_EQ(s.harness.run(std::chrono::seconds(90)), 0);

    const Value& r = s.report;
    EXPECT_EQ(field(r, "startError"), "<absent>");
    // A successful start resolves with JSON null.
    EXPECT_EQ(field(r, "started"), "null");
    EXPECT_EQ(field(r, "recording"), "true");
    EXPECT_EQ(field(r, "active"), "true");
    EXPECT_EQ(field(r, "stopError"), "<absent>");
    EXPECT_EQ(field(r, "recordingAfter"), "false");
    // The stop result is an object whose string `path` names the movie, written under the temp
    // data dir.
    const Value* stop = r.object() ? base::json::find(*r.object(), "stop") : nullptr;
    ASSERT_NE(stop, nullptr);
    const Value* path = stop->object() ? base::json::find(*stop->object(), "path") : nullptr;
    ASSERT_NE(path, nullptr) << base::json::to_compact(*stop);
    ASSERT_NE(path->string(), nullptr);
    EXPECT_TRUE(std::filesystem::path(*path->string()).string().starts_with(dir.path().string()));
    auto probe = testing_media::ffprobe(*path->string());
    ASSERT_TRUE(probe) << probe.error();
    ASSERT_EQ(probe->of_type("video").size(), 1u);
    EXPECT_EQ(probe->of_type("video")[0].width, 320);
    // As long as the page's own clock says it recorded (2 s, longer on a busy machine), less what
    // the recorder took to deliver its first picture.
    const auto ms = [&](const char* key) { return std::strtod(field(r, key).c_str(), nullptr) / 1000.0; };
    // Bounds come from the page's millisecond clock, divided by 1000 in `ms`. For example, with
    // startedAt 100 and stopping 2100 the movie must exceed 2.0 - 1.0 = 1.0 s; with starting 0 and
    // stopped 2300 it must stay under 2.3 + 0.2 = 2.5 s.
    EXPECT_GT(probe->of_type("video")[0].duration, ms("stopping") - ms("startedAt") - 1.0);
    EXPECT_LT(probe->of_type("video")[0].duration, ms("stopped") - ms("starting") + 0.2);

    EXPECT_EQ(field(r, "captureError"), "<absent>");
    EXPECT_EQ(field(r, "shotIsBuffer"), "true");
    // Bytes 0-3 and 8-11 of a WebP file's RIFF header spell "RIFFWEBP"; field() returns it
    // JSON-quoted.
    EXPECT_EQ(field(r, "shotMagic"), "\"RIFFWEBP\"");
    // A negative width is refused while decoding arguments, since `w` must fit a u32.
    EXPECT_EQ(field(r, "badArgs"),
              "\"error: invalid args `w` for command `capture_region`: invalid value: integer `-1`, expected u32\"");
    // Command names match case-sensitively, so "Capture_region" is not found.
    EXPECT_EQ(field(r, "notFound"), "\"error: Command Capture_region not found\"");
    EXPECT_EQ(field(r, "refusal"), "\"error: Pause is not supported yet for audio-only recordings.\"");
}

}  // namespace
