/*
 * Drives a whole run from arguments to exit status. main parses the arguments and makes the
 * artifact folder; on another platform it writes a manifest with one skipped entry, otherwise it
 * calls run_checks, writes the manifest and prints the verdict. run_checks lists monitors and
 * windows first, and those lists feed choose_targets for the screenshot and recording checks.
 * Without monitors, a single skipped entry takes the place of all those checks, while the audio
 * and camera checks still run. Every check is appended to one shared vector whose order is the
 * manifest's order.
 */
#include "proofshot/run.h"

#include <optional>
#include <utility>

#include "base/dirs.h"
#include "base/utf8.h"
#include "proofshot/args.h"
#include "proofshot/media_checks.h"
#include "proofshot/recording_check.h"
#include "proofshot/screenshot_checks.h"

namespace proofshot {

using base::json::Array;
using base::json::Object;
using base::json::Value;

namespace {

// How many windows the listing check shows.
constexpr size_t kWindowSample = 8;

// "list_monitors": the display list, or none when listing failed or found none.
std::optional<std::vector<MonitorInfo>> list_monitors_check(Engine& engine, std::vector<Check>& checks) {
    // Each call appends exactly one "list_monitors" entry, whatever the outcome.
    constexpr const char* kName = "list_monitors";
    auto monitors = engine.list_monitors();
    if (!monitors) {
        checks.push_back(without_artifact(kName, CheckStatus::Failed, Object{{"error", monitors.error()}}));
        return std::nullopt;
    }
    // An empty list fails, unlike windows, because the later checks need a display to capture.
    if (monitors->empty()) {
        checks.push_back(without_artifact(kName, CheckStatus::Failed, Object{{"error", "no monitors returned"}}));
        return std::nullopt;
    }
    Array listed;
    for (const auto& monitor : *monitors) listed.push_back(monitor_json(monitor));
    checks.push_back(without_artifact(kName, CheckStatus::Passed,
                                      Object{{"count", monitors->size()}, {"monitors", std::move(listed)}}));
    // The display list moves out to choose_targets.
    return std::move(*monitors);
}

// "list_windows": the window list, empty when listing failed. A listing that found no window
// proved nothing about windows: it is skipped, as the two window checks that then have none are,
// never passed.
std::vector<WindowInfo> list_windows_check(Engine& engine, std::vector<Check>& checks) {
    constexpr const char* kName = "list_windows";
    auto windows = engine.list_windows();
    if (!windows) {
        checks.push_back(without_artifact(kName, CheckStatus::Failed, Object{{"error", windows.error()}}));
        return {};
    }
    if (windows->empty()) {
        checks.push_back(without_artifact(
            kName, CheckStatus::Skipped,
            Object{{"count", 0}, {"reason", "no eligible windows returned"}, {"sample", Array{}}}));
        return {};
    }
    Array sample;
    // The sample holds at most kWindowSample entries while count reports them all: 20 windows give
    // a count of 20 and a sample of 8.
    for (size_t i = 0; i < windows->size() && i < kWindowSample; ++i) sample.push_back(window_json((*windows)[i]));
    checks.push_back(without_artifact(kName, CheckStatus::Passed,
                                      Object{{"count", windows->size()}, {"sample", std::move(sample)}}));
    return std::move(*windows);
}

// These descriptions become each recording's "selected_scope".
Value region_scope(const Region& r, double scale) {
    return Object{{"kind", "region"}, {"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}, {"scale_factor", scale}};
}

Value fullscreen_scope(const MonitorInfo& d) {
    return Object{{"kind", "fullscreen"}, {"display_id", d.id},          {"w", d.width},
                  {"h", d.height},        {"scale_factor", d.scale_factor}, {"audio_expected", true}};
}

Value window_scope(const WindowInfo& w) {
    return Object{{"kind", "window"},          {"window_id", w.id}, {"title", w.title},
                  {"app_name", w.app_name},    {"w", w.width},      {"h", w.height},
                  {"display_id", w.display_id}, {"audio_expected", true}};
}

// The four recordings of the chosen targets.
void recording_checks(RunEnvironment& env, const Targets& t, const std::filesystem::path& dir,
                      std::vector<Check>& checks) {
    // The region's expected pixel size uses its display's scale factor.
    const double scale = t.display.scale_factor;
    const video::VideoScope region{video::VideoScope::Region{t.region.x, t.region.y, t.region.w, t.region.h}};
    const PixelSize region_pixels = expected_pixel_size(t.region.w, t.region.h, scale);
    const auto record = [&](RecordingRequest request) {
        checks.push_back(recording_check(env.engine, env.sleeper, std::move(request)));
    };
    // Recordings run in this fixed order: region without audio, region with mic, fullscreen with
    // mic, window with mic. Each one appends one check.
    record({"record_region_no_audio", region, false, dir, dir / "native-region-recording.mov", region_pixels,
            region_scope(t.region, scale)});
    record({"record_region_with_mic", region, true, dir, dir / "native-region-recording-with-mic.mov",
            region_pixels, region_scope(t.region, scale)});
    record({"record_fullscreen_with_mic", video::VideoScope{video::VideoScope::Fullscreen{t.display.id}}, true, dir,
            dir / "native-fullscreen-recording-with-mic.mov",
            expected_pixel_size(t.display.width, t.display.height, scale), fullscreen_scope(t.display)});
    // A skipped entry keeps four recording entries in the manifest even when there is no window.
    if (!t.window) {
        checks.push_back(without_artifact("record_window_with_mic", CheckStatus::Skipped,
                                          Object{{"reason", "no eligible windows returned"}}));
        return;
    }
    // The window recording has no expected size, so judge_copy does not compare its dimensions.
    record({"record_window_with_mic", video::VideoScope{video::VideoScope::Window{t.window->id}}, true, dir,
            dir / "native-window-recording-with-mic.mov", std::nullopt, window_scope(*t.window)});
}

}  // namespace

std::vector<Check> run_checks(RunEnvironment& env, const std::filesystem::path& dir) {
    std::vector<Check> checks;
    // Both listings run before either result is used, so both entries appear even when monitor
    // listing failed.
    auto displays = list_monitors_check(env.engine, checks);
    auto windows = list_windows_check(env.engine, checks);
    // Without displays no targets can be chosen, so one skipped entry replaces the screenshot and
    // recording checks.
    if (!displays) {
        checks.push_back(without_artifact("screen_artifact_checks", CheckStatus::Skipped,
                                          Object{{"reason", "monitor enumeration failed"}}));
    } else {
        // windows may be empty; choose_targets then leaves no window target, and the window checks
        // skip.
        const Targets targets = choose_targets(std::move(*displays), std::move(windows));
        checks.push_back(fullscreen_check(env.engine, targets, dir));
        checks.push_back(region_check(env.engine, targets, dir));
        checks.push_back(window_check(env.engine, targets, dir));
        recording_checks(env, targets, dir, checks);
    }
    // These two checks do not use the engine and run in every case.
    checks.push_back(audio_only_check(env.inputs, dir));
    checks.push_back(camera_check(env.inputs, dir));
    return checks;
}

int main(std::span<const std::string> args, RunEnvironment& env) {
    // A bad command line exits with 2 before anything touches the disk.
    auto parsed = parse_args(args);
    if (!parsed) {
        env.err << parsed.error() << "\n";
        return 2;
    }
    // parsed holds an optional folder; when none is given, the default is derived from the clock.
    const std::filesystem::path dir = parsed->value_or(default_artifact_dir(*env.clock));
    // An empty path names the working directory, which exists.
    if (!dir.empty()) {
        if (auto made = base::make_dirs(dir); !made) {
            env.err << "create artifact dir: " << made.error() << "\n";
            return 1;
        }
    }
    // The folder already exists here, so even a run on an unsupported platform leaves a manifest,
    // with one skipped entry, and exits with 1.
    if (env.platform != kThisPlatform) {
        write_manifest(dir, env.platform,
                       {skipped(Object{{"reason", env.platform + " is not a supported Mivor capture platform"}})},
                       env.err);
        return 1;
    }
    std::vector<Check> checks = run_checks(env, dir);
    // The verdict is taken before the checks are moved into the manifest.
    const bool run_failed = any_failed(checks);
    // The manifest is written whether the run passed or failed, before the verdict line.
    write_manifest(dir, env.platform, std::move(checks), env.err);
    const std::string shown = base::utf8::lossy_path(dir);
    if (run_failed) {
        env.err << "[capture-native] failed; artifacts: " << shown << "\n";
        return 1;
    }
    env.out << "[capture-native] passed; artifacts: " << shown << "\n";
    return 0;
}

}  // namespace proofshot
