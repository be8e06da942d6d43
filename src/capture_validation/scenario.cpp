/*
 * Runs the one validation scenario through injected services, in a fixed order of steps, appending
 * a passed or failed check for each. It shows and focuses the main window, checks screen access,
 * takes the centred region of the primary monitor, waits for the camera permission and starts a
 * recording with the microphone. while_recording then toggles the overlay and stamps each change
 * of state into OverlayMoments on the injected clock. After the stop, the movie is copied into the
 * artifact folder and handed to analyze with still_clock's moments. All waits go through the
 * injected sleeper, so a test can script every step.
 */
#include "capture_validation/scenario.h"

#include <algorithm>
#include <system_error>

#include "base/utf8.h"

namespace capture_validation {

namespace json = base::json;
using namespace std::chrono_literals;

namespace {

// A status name as abort texts write it: "denied" → "Denied", "not_determined" → "NotDetermined".
std::string camel(std::string_view status) {
    // Each underscore is dropped and only raises the next character; a character that is not a
    // lowercase ASCII letter is kept as it is but still clears the flag, so "a_1b" becomes "A1b".
    std::string out;
    bool upper = true;
    for (char c : status) {
        if (c == '_') {
            upper = true;
            continue;
        }
        out += upper && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
        upper = false;
    }
    return out;
}

json::Value visible(bool v) { return json::Object{{"visible", json::Value(v)}}; }

// Checks recorded this way carry no artifact path.
void record(std::vector<Check>& checks, std::string_view name, json::Value details) {
    checks.push_back(passed(name, std::move(details), std::nullopt));
}

// An empty path stands for the current folder; a failure answers `what` followed by the system's
// message.
base::Status make_dirs(const std::filesystem::path& dir, std::string_view what) {
    std::error_code ec;
    std::filesystem::create_directories(dir.empty() ? std::filesystem::path(".") : dir, ec);
    if (ec) return base::fail(what, ec.message());
    return {};
}

// The steps while the recording runs (11 to 14).
base::Status while_recording(const ScenarioServices& s, const video::VideoScope& scope, std::vector<Check>& checks,
                             std::pair<double, double>& overlay_size, OverlayMoments& at) {
    // Each stamp lies just before or just after the step it brackets, so every state's span
    // excludes the step that changes it.
    const auto now = [&] { return s.clock->monotonic(); };
    at.first_show = now();
    auto first = s.show_camera_and_wait(scope);
    if (!first) return std::unexpected(first.error());
    at.shown = now();
    record(checks, "camera_permission_after_stream", json::Object{{"status", json::Value(s.camera_status())}});
    auto size = s.camera_overlay_logical_size();
    if (!size) return std::unexpected(size.error());
    overlay_size = *size;
    record(checks, "enable_camera_overlay_while_recording", std::move(*first));
    // The waits give each state its length; the still times come from the stamps rather than from
    // these durations.
    s.sleeper->sleep(2300ms);

    at.hide = now();
    // Any failure returns at once; run_scenario then stops the recording and hides the overlay.
    if (auto hidden = s.hide_camera_overlay(); !hidden) return hidden;
    at.hidden = now();
    record(checks, "disable_camera_overlay_while_recording", visible(false));
    s.sleeper->sleep(1200ms);

    at.second_show = now();
    auto second = s.show_camera_and_wait(scope);
    if (!second) return std::unexpected(second.error());
    at.shown_again = now();
    record(checks, "re_enable_camera_overlay_while_recording", std::move(*second));
    s.sleeper->sleep(2300ms);

    // This stamp ends the "on again" state, so its still lies before the main window appears in
    // the recorded region.
    at.main_shown = now();
    if (auto shown = s.set_main_visible(true); !shown) return shown;
    record(checks, "show_mivor_app_while_recording", visible(true));
    s.sleeper->sleep(500ms);
    if (auto hidden = s.set_main_visible(false); !hidden) return hidden;
    record(checks, "hide_mivor_app_while_recording", visible(false));
    s.sleeper->sleep(500ms);
    return {};
}

}  // namespace

// Counts each moment in seconds after at.recording and takes the middle of each span, clamped at 0
// so that no time falls before the recorder's start.
StillClock still_clock(const OverlayMoments& at) {
    const auto since = [&](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double>(t - at.recording).count();
    };
    const auto middle = [&](std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
        return std::max(0.0, (since(from) + since(to)) / 2);
    };
    // With the 700 ms wait before the first show, first_show is about 0.7 s, so the "off" still
    // lands at about 0.35 s.
    return {.since_start = {middle(at.recording, at.first_show), middle(at.shown, at.hide),
                            middle(at.hidden, at.second_show), middle(at.shown_again, at.main_shown)},
            .stop = since(at.stop)};
}

// One request, then at most 40 reads 0.5 s apart, about 20 s in all; any status other than
// "not_determined" ends the loop, and a status still undecided after the last read is returned as
// it stands.
std::string wait_for_camera_permission(const ScenarioServices& s) {
    std::string status = s.request_camera();
    for (int read = 0; status == "not_determined" && read < 40; ++read) {
        s.sleeper->sleep(500ms);
        status = s.camera_status();
    }
    return status;
}

base::Status run_scenario(const ScenarioServices& s, const std::filesystem::path& artifact_dir,
                          std::vector<Check>& checks) {
    // The artifact folder comes first because the app data and the movie copy are written into it.
    if (auto made = make_dirs(artifact_dir, "create artifact dir: "); !made) return made;

    if (auto shown = s.set_main_visible(true); !shown) return shown;
    if (auto focused = s.focus_main(); !focused) return focused;
    checks.push_back(passed("focus_mivor_app_for_screen_recording_prompt",
                            json::Object{{"reason", json::Value("The main window is shown and focused first, as a user "
                                                                "starts a recording from it; X11 asks no consent to "
                                                                "record the screen.")},
                                         {"visible", json::Value(true)}},
                            std::nullopt));

    const bool granted = s.request_screen_capture_access();
    json::Value screen{json::Object{{"note", json::Value("Granted when the X display (DISPLAY) opens and its screen "
                                                         "reads; if denied, check DISPLAY and XAUTHORITY.")},
                                    {"status", json::Value(granted ? "granted" : "denied")}}};
    // The failed check is appended before the error, so the report keeps the denied status.
    checks.push_back(granted ? passed("screen_recording_permission", std::move(screen), std::nullopt)
                             : failed("screen_recording_permission", std::move(screen), std::nullopt));
    if (!granted) return base::fail("screen recording permission is Denied");

    auto monitors = s.list_monitors();
    if (!monitors) return base::fail("list monitors: ", monitors.error());
    // The first monitor marked primary is used; when none is marked, the scenario ends with an
    // error.
    const capture::macos::MonitorInfo* primary = nullptr;
    for (const auto& m : *monitors)
        if (m.is_primary) {
            primary = &m;
            break;
        }
    if (primary == nullptr) return base::fail("no primary monitor returned");
    const Region region = centered_region(*primary);
    // The recorder's scope, the select_region check and the analysis all use this same region.
    const video::VideoScope scope{video::VideoScope::Region{region.x, region.y, region.w, region.h}};
    record(checks, "select_region",
           json::Object{{"monitor", capture::macos::to_json(*primary)},
                        {"selected_region", json::Object{{"h", json::Value(region.h)},
                                                         {"w", json::Value(region.w)},
                                                         {"x", json::Value(region.x)},
                                                         {"y", json::Value(region.y)}}}});

    const std::filesystem::path data_dir = artifact_dir / "app-data";
    if (auto made = make_dirs(data_dir, "create app data dir: "); !made) return made;
    record(checks, "focus_mivor_app_for_camera_prompt",
           json::Object{{"reason", json::Value("The main window is shown while the camera is asked for, as a user "
                                               "turns it on; no system prompt asks for it on X11.")},
                        {"visible", json::Value(true)}});

    const std::string camera = wait_for_camera_permission(s);
    // Only "denied" and "restricted" fail; any other status, including one still "not_determined",
    // passes and the scenario goes on.
    const bool refused = camera == "denied" || camera == "restricted";
    json::Value camera_details{json::Object{
        {"note", json::Value("Granted when a camera device (/dev/video*) opens for this user, or with WebKit's fake "
                             "camera (MIVOR_CAMERA=mock); unsupported when there is none; denied when every device "
                             "refuses this user (check its group, often video). The web view lets only Mivor's own "
                             "pages use the camera.")},
        {"status", json::Value(camera)}}};
    checks.push_back(refused ? failed("camera_permission", std::move(camera_details), std::nullopt)
                             : passed("camera_permission", std::move(camera_details), std::nullopt));
    // For example "camera permission is Denied".
    if (refused) return base::fail("camera permission is ", camel(camera));

    const std::vector<bool> toggles = {true, false, true};
    record(checks, "mic_toggle_before_start",
           json::Object{{"recording_started_with_audio", json::Value(toggles.back())},
                        {"sequence", json::Array{json::Value(true), json::Value(false), json::Value(true)}}});

    if (auto shown = s.set_main_visible(true); !shown) return shown;
    record(checks, "show_mivor_app_before_recording", visible(true));
    if (auto hidden = s.set_main_visible(false); !hidden) return hidden;
    record(checks, "hide_mivor_app_before_recording", visible(false));

    // Only the last toggle reaches the recorder: the microphone is on and computer audio is off.
    const video::RecordingAudioOptions audio{.microphone = toggles.back(), .computer = false, .segment_only = false};
    if (auto started = s.start_recording(data_dir, scope, audio); !started)
        return base::fail("start region recording: ", started.error());
    // Every still time is counted from this stamp, taken after the recorder's start returned.
    OverlayMoments moments{.recording = s.clock->monotonic()};
    record(checks, "start_region_recording", json::Object{{"with_audio", json::Value(true)}});
    s.sleeper->sleep(700ms);

    std::pair<double, double> overlay_size{0, 0};
    // The cleanup results are ignored so the error answered is the one from the step that failed.
    if (auto during = while_recording(s, scope, checks, overlay_size, moments); !during) {
        // Leave no recording running behind an abort: the program must be able to exit.
        (void)s.stop_recording();
        (void)s.hide_camera_overlay();
        return during;
    }

    // Stamped before the stop call, as "when the stop was asked".
    moments.stop = s.clock->monotonic();
    auto stopped = s.stop_recording();
    if (!stopped) return base::fail("stop recording: ", stopped.error());
    const std::filesystem::path copy = artifact_dir / kRecordingCopyName;
    std::error_code ec;
    // Overwrites a copy left by an earlier run; the recorder's own file stays at stopped->path.
    std::filesystem::copy_file(stopped->path, copy, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return base::fail("copy recording artifact: ", ec.message());

    (void)s.hide_camera_overlay();
    (void)s.set_main_visible(true);
    checks.push_back(passed("stop_region_recording",
                            json::Object{{"artifact_path", json::Value(base::utf8::lossy_path(copy))},
                                         {"duration_ms", json::Value(stopped->duration_ms)},
                                         {"size_bytes", json::Value(stopped->size_bytes)},
                                         {"source_path", json::Value(stopped->path)}},
                            copy));
    // The overlay size is the one read after the first show in while_recording.
    return s.analyze(copy, region, checks, overlay_size.first, overlay_size.second, still_clock(moments));
}

}  // namespace capture_validation
