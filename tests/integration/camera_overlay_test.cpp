// The camera overlay's commands on real windows under Xvfb: show parks and marks the window,
// events in order, the teardown script in a real page, a missing window; and the proof that the
// overlay stays out of screenshots and movies while the pixels under it stay in.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "capture_validation/overlay_exclusion.h"
#include "commands/app_dirs.h"
#include "commands/camera_overlay.h"
#include "commands/recording.h"
#include "commands/recording_emitter.h"
#include "commands/screenshots.h"
#include "platform/image/raster.h"
#include "platform/image/webp.h"
#include "platform/shell/panels.h"
#include "support/desktop_fixtures.h"
#include "support/headless_display.h"
#include "support/movie_appears.h"
#include "support/movie_checks.h"
#include "support/scoped_env.h"
#include "support/shell_fixture.h"
#include "support/temp_dir.h"
#include "support/user_desktop.h"
#include "support/x11_window_facts.h"
#include "windows/main_thread.h"

namespace {

namespace shell = platform::shell;
using base::json::Value;

// Both overlay tests find the overlay's X window by this title.
constexpr const char* kOverlayTitle = "Camera overlay";

// The overlay's page for the commands test: a video element playing a canvas stream, which
// reports the teardown event and the state of its tracks afterwards.
constexpr const char* kTeardownPage = R"JS(
const canvas = document.createElement('canvas');
canvas.width = 64; canvas.height = 64;
canvas.getContext('2d').fillRect(0, 0, 64, 64);
const stream = canvas.captureStream(10);
const second = canvas.captureStream(10);
for (const t of second.getTracks()) stream.addTrack(t);
const video = document.createElement('video');
video.srcObject = stream;
document.body.appendChild(video);
let teardowns = 0;
window.addEventListener('mivor:camera-overlay:teardown', () => {
  teardowns += 1;
  setTimeout(() => ipc.invoke('report', {
    teardowns,
    tracks: stream.getTracks().map(t => t.readyState),
    detached: video.srcObject === null,
  }), 50);
});
await ipc.invoke('page_ready', {tracks: stream.getTracks().length});
)JS";

// Holds one shell run and what it collected: command handlers and the cam-state listener write
// into it while the scenario thread polls ready and report_count; mutex guards cam_states and
// reports, and the tests read both directly only after run returns.
struct OverlayRun {
    testing_shell::ShellHarness harness;
    std::mutex mutex;
    std::vector<Value> cam_states;
    std::vector<Value> reports;
    std::atomic<int> ready{0};

    // Must be in place before harness.run: page_ready counts pages that finished their setup,
    // report stores each report's arguments, and both resolve with null so the page's invoke
    // settles.
    void take_commands() {
        harness.commands["page_ready"] = [this](shell::App&, shell::Invocation& call) {
            ++ready;
            call.resolver.json(nullptr);
        };
        harness.commands["report"] = [this](shell::App&, shell::Invocation& call) {
            std::lock_guard lock(mutex);
            reports.push_back(call.args());
            call.resolver.json(nullptr);
        };
    }
    std::size_t report_count() {
        std::lock_guard lock(mutex);
        return reports.size();
    }

    // The overlay (built from the program's own options, on `page`) plus `extra` windows.
    int run(const std::string& page, std::vector<shell::WindowOptions> extra,
            std::function<void(const shell::App&)> scenario) {
        // index.html is a blank page; the overlay window loads overlay.html, the page under test.
        harness.page("/index.html", "<!doctype html><body></body>");
        harness.page("/overlay.html", page);
        take_commands();
        // The setup creates the overlay from the program's own window options with only its URL
        // changed, then the extra windows; a failed creation fails the setup with the shell's
        // error and no scenario starts.
        harness.setups.push_back([this, extra, scenario](shell::App& app) -> base::Status {
            auto options = commands::camera_overlay_window_options();
            options.url = "overlay.html";
            if (auto made = app.create_window(options); !made) return base::fail(made.error());
            for (auto& window : extra)
                if (auto made = app.create_window(window); !made) return base::fail(made.error());
            // The listener is in place before the scenario starts, so every cam-state event of the
            // scenario's shows and hides is kept, in emission order.
            app.listen(std::string(commands::kCamStateEvent), [this](const Value& payload) {
                std::lock_guard lock(mutex);
                cam_states.push_back(payload);
            });
            testing_shell::start_scenario(app, scenario);
            return {};
        });
        return harness.run();
    }
};

// Polls every 25 ms for up to 400 tries, about 10 s, then checks once more; callers mostly ignore
// the answer, so a timeout shows up as a later failed expectation.
bool wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 400; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return done();
}

using testing_shell::settle;

TEST(CameraOverlay, ShowParksAndMarksTheWindowHideTearsThePageDownAndEventsFollowInOrder) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    OverlayRun run;
    // visible_after_show, visible_after_hide and visible_when_gone start at the opposite of what
    // is expected, so a step that never ran cannot pass their checks.
    base::Result<bool> visible_before = false, visible_after_show = false, visible_after_hide = true,
                       visible_when_gone = true;
    base::Status shown, recorded_shown, hidden, hidden_again, show_gone, hide_gone;
    testing_x11::WindowFacts parked, placed, recorded;
    uint32_t own_id = 0;
    int level = 0;
    // A second window keeps the application running once the overlay is closed.
    shell::WindowOptions keeper{.label = "keeper", .title = "keeper"};
    keeper.visible = false;
    ASSERT_EQ(run.run(testing_shell::script_page(kTeardownPage), {keeper},
                      [&](const shell::App& app) {
                          // Waiting for page_ready means the page's teardown listener is installed
                          // before any hide.
                          wait_until([&] { return run.ready > 0; });
                          visible_before = commands::is_camera_overlay_visible(app);
                          // The page may have placed the overlay: a show parks it again.
                          (void)windows::run_on_main_thread_sync(app, [&] {
                              // Moving the overlay first makes the show's parking observable: the
                              // check expects it back at -20000, -20000.
                              return app.request(*app.window_by_label("camera-overlay"), shell::SetPosition{{300, 200}});
                          });
                          shown = commands::show_camera_overlay(app, video::VideoScope{video::VideoScope::Region{0, 0, 64, 64}});
                          parked = testing_x11::wait_for_window(kOverlayTitle, [](const auto& f) { return f.mapped; });
                          // The window level is read on the main thread through the hand-off; 25
                          // is the level the show is expected to set.
                          level = *windows::run_on_main_thread_sync(
                              app, [&] { return shell::window_level(app, *app.window_by_label("camera-overlay")); });
                          visible_after_show = commands::is_camera_overlay_visible(app);
                          // The page places it.
                          (void)windows::run_on_main_thread_sync(app, [&] {
                              return app.request(*app.window_by_label("camera-overlay"), shell::SetPosition{{300, 200}});
                          });
                          placed = testing_x11::wait_for_window(kOverlayTitle, [](const auto& f) { return f.mapped && f.x == 300; });
                          // The camera leaf records the overlay's own window, named by the show:
                          // shown for that, it stays where it is and in the picture.
                          own_id = testing_desktop::window_by_title(kOverlayTitle).value_or(0);
                          recorded_shown =
                              commands::show_camera_overlay(app, video::VideoScope{video::VideoScope::Window{own_id}});
                          // Waits until the window is shared again, the sign that this show
                          // cleared the capture exclusion.
                          recorded = testing_x11::wait_for_window(kOverlayTitle, [](const auto& f) { return !f.not_shared; });
                          hidden = commands::hide_camera_overlay(app);
                          // The first hide's teardown report, which the page sends 50 ms after the
                          // event.
                          wait_until([&] { return run.report_count() >= 1; });
                          visible_after_hide = commands::is_camera_overlay_visible(app);
                          // Hiding a hidden overlay still runs the teardown and tells everyone.
                          hidden_again = commands::hide_camera_overlay(app);
                          wait_until([&] { return run.report_count() >= 2; });
                          (void)windows::run_on_main_thread_sync(app, [&] {
                              // Closing leaves only the hidden keeper, so the application keeps
                              // running for the checks on a missing overlay.
                              return app.request(*app.window_by_label("camera-overlay"), shell::Close{});
                          });
                          // settle lets the close finish before visibility is asked.
                          settle(app);
                          visible_when_gone = commands::is_camera_overlay_visible(app);
                          // With the overlay gone both commands fail with kCameraOverlayMissing
                          // and, as the four expected states show, emit no cam-state event.
                          show_gone = commands::show_camera_overlay(app, std::nullopt);
                          hide_gone = commands::hide_camera_overlay(app);
                          settle(app);
                      }),
              0);

    EXPECT_EQ(visible_before, false);
    ASSERT_TRUE(shown) << shown.error();
    // Parked and marked not shared, even though the page had moved it to 300, 200 before the show.
    EXPECT_EQ(std::pair(parked.x, parked.y), std::pair(-20000, -20000));
    EXPECT_TRUE(parked.not_shared);
    EXPECT_EQ(std::pair(placed.x, placed.y), std::pair(300, 200));
    EXPECT_EQ(level, 25);
    EXPECT_EQ(visible_after_show, true);
    ASSERT_TRUE(recorded_shown) << recorded_shown.error();
    EXPECT_FALSE(recorded.not_shared);
    EXPECT_EQ(std::pair(recorded.x, recorded.y), std::pair(300, 200));  // left where the page put it, not parked again
    ASSERT_TRUE(hidden) << hidden.error();
    EXPECT_EQ(visible_after_hide, false);
    ASSERT_TRUE(hidden_again) << hidden_again.error();
    EXPECT_EQ(visible_when_gone, false);
    EXPECT_EQ(show_gone, base::fail(commands::kCameraOverlayMissing));
    EXPECT_EQ(hide_gone, base::fail(commands::kCameraOverlayMissing));

    ASSERT_NE(own_id, 0u);
    // Both shows report the overlay's own window id, the Region show included; each hide reports
    // only visible false, the second hide of a hidden overlay included.
    const Value shown_state = base::json::Object{{"visible", true}, {"windowId", own_id}};
    const std::vector<Value> states{shown_state, shown_state, base::json::Object{{"visible", false}},
                                    base::json::Object{{"visible", false}}};
    EXPECT_EQ(run.cam_states, states);
    // Two reports, one per hide, the second hide included although the overlay was already hidden.
    ASSERT_EQ(run.reports.size(), 2u);
    const Value first = base::json::Object{
        {"teardowns", 1}, {"tracks", base::json::Array{"ended", "ended"}}, {"detached", true}};
    EXPECT_EQ(run.reports[0], first);
    // The second report is checked only for its teardown count of 2.
    EXPECT_EQ(*base::json::find(*run.reports[1].object(), "teardowns"), Value(2));
}

// Under a window manager that places and keeps windows on the screen, the shown overlay still
// waits off every screen until its page places it: it never flashes in a corner first.
class CameraOverlayManaged : public ::testing::TestWithParam<testing_desktop::WindowManager> {};

// With the parameter's window manager started, the overlay must stand at -20000, -20000 both when
// mapped and after settling, and move only on the page's request.
TEST_P(CameraOverlayManaged, ShowKeepsTheOverlayParkedUntilThePagePlacesIt) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    auto desktop = testing_desktop::UserDesktop::start(GetParam());
    ASSERT_TRUE(desktop) << desktop.error();
    OverlayRun run;
    base::Status shown;
    testing_x11::WindowFacts at_map, after_show, placed;
    ASSERT_EQ(run.run(testing_shell::script_page(kTeardownPage), {},
                      [&](const shell::App& app) {
                          wait_until([&] { return run.ready > 0; });
                          shown = commands::show_camera_overlay(app, video::VideoScope{video::VideoScope::Region{0, 0, 64, 64}});
                          at_map = testing_x11::wait_for_window(kOverlayTitle, [](const auto& f) { return f.mapped; });
                          // Read again after settling, to catch a window manager that moves the
                          // mapped window later.
                          settle(app);
                          after_show = testing_x11::read_window(kOverlayTitle);
                          // The page's first move.
                          (void)windows::run_on_main_thread_sync(app, [&] {
                              return app.request(*app.window_by_label("camera-overlay"), shell::SetPosition{{300, 200}});
                          });
                          placed = testing_x11::wait_for_window(kOverlayTitle, [](const auto& f) { return f.mapped && f.x == 300; });
                          (void)commands::hide_camera_overlay(app);
                          settle(app);
                          (void)windows::run_on_main_thread_sync(app, [&] {
                              // With no extra window in this run, closing the overlay leaves the
                              // application without windows.
                              return app.request(*app.window_by_label("camera-overlay"), shell::Close{});
                          });
                      }),
              0);
    ASSERT_TRUE(shown) << shown.error();
    ASSERT_TRUE(at_map.mapped);
    EXPECT_EQ(std::pair(at_map.x, at_map.y), std::pair(-20000, -20000));
    EXPECT_EQ(std::pair(after_show.x, after_show.y), std::pair(-20000, -20000));
    EXPECT_EQ(std::pair(placed.x, placed.y), std::pair(300, 200));
}

// Runs the managed test once under Openbox and once under IceWM, each instance named after its
// window manager.
INSTANTIATE_TEST_SUITE_P(WindowManagers, CameraOverlayManaged,
                         ::testing::Values(testing_desktop::WindowManager::Openbox, testing_desktop::WindowManager::IceWM),
                         [](const auto& info) { return std::string(testing_desktop::name_of(info.param)); });

// --- exclusion from the captured pixels ---------------------------------------------------------

constexpr int kX = 40, kY = 40, kW = 480, kH = 360;                       // the recorded area
// Relative to the recorded area the overlay sits at 100, 80 and ends at 248, 272, inside the 480
// by 360 area.
constexpr int kOverlayX = 140, kOverlayY = 120, kOverlayW = 148, kOverlayH = 192;  // inside it

// Coloured stripes under the overlay, so its absence shows as the stripes themselves.
constexpr const char* kBackdropPage =
    "<!doctype html><body style='margin:0;height:100vh;background:repeating-linear-gradient(90deg,"
    "#d04020 0 40px,#20a060 40px 80px,#2040c0 80px 120px)'></body>";
// The overlay's page: one flat colour, so an overlay that shows up in a picture changes the
// stripes under it.
constexpr const char* kRedPage = "<!doctype html><body style='margin:0;height:100vh;background:#ff00ff'></body>";

// Captures the recorded area, which the backdrop window covers, and decodes the WebP; a failure
// records a test failure and answers an empty image.
platform::image::RgbaImage screenshot() {
    auto bytes = commands::capture_region(kX, kY, kW, kH);
    EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error());
    if (!bytes) return {};
    auto image = platform::image::decode_webp(*bytes);
    EXPECT_TRUE(image) << (image ? "" : image.error());
    return image ? *image : platform::image::RgbaImage{};
}

// Compares only the overlay's rectangle, moved into screenshot coordinates: 140 - 40 = 100, 120 -
// 40 = 80; answers -1 when the comparison itself fails.
double inside_delta(const platform::image::RgbaImage& a, const platform::image::RgbaImage& b) {
    const capture_validation::OverlayRect rect{uint32_t(kOverlayX - kX), uint32_t(kOverlayY - kY), kOverlayW, kOverlayH};
    auto stats = capture_validation::diff_images(a, b, rect);
    EXPECT_TRUE(stats) << (stats ? "" : stats.error());
    return stats ? stats->inside_mean_abs_delta : -1;
}

// Extracts the frame at s seconds into still, then reads and decodes that file; an empty image on
// any failure.
platform::image::RgbaImage frame_at(const std::filesystem::path& movie, const std::filesystem::path& still, double s) {
    auto path = capture_validation::extract_frame(movie, still, s);
    EXPECT_TRUE(path) << (path ? "" : path.error());
    if (!path) return {};
    std::ifstream in(*path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto image = platform::image::decode_image(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(image) << (image ? "" : image.error());
    return image ? *image : platform::image::RgbaImage{};
}

// One run gives three screenshots, before the show, with the overlay marked and with it unmarked,
// and a movie whose stills are compared the same way.
TEST(CameraOverlay, StaysOutOfScreenshotsAndMoviesWhileThePixelsUnderItStayIn) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_media::TempDir dir;
    testing_support::ScopedEnv data("XDG_DATA_HOME", dir.path().string());
    OverlayRun run;
    shell::WindowOptions backdrop{.label = "backdrop", .url = "backdrop.html", .title = "panels-backdrop"};
    backdrop.inner_size = shell::LogicalSize{kW, kH};
    backdrop.position = shell::LogicalPosition{kX, kY};
    backdrop.decorations = false;
    run.harness.page("/backdrop.html", kBackdropPage);

    platform::image::RgbaImage without, with, unmarked, movie_without, movie_with;
    base::Status started, shown;
    std::string movie;
    // When the overlay's show began, when it stood in place, and when the stop was asked.
    std::chrono::steady_clock::time_point showing, placed, stopping;
    // The overlay loads kRedPage and the backdrop's stripes fill the recorded area beneath it.
    ASSERT_EQ(run.run(kRedPage, {backdrop},
                      [&](const shell::App& app) {
                          testing_x11::wait_for_window("panels-backdrop", [](const auto& f) { return f.mapped; });
                          // Until the page has painted its first stripe.
                          wait_until([&] {
                              without = screenshot();
                              // Byte offset of pixel 20, 20 in RGBA rows: with a 480-wide image,
                              // (20 * 480 + 20) * 4 = 38480.
                              const std::size_t at = (20 * std::size_t(without.width) + 20) * 4;
                              // The first stripe, #d04020, has red 208 and green 64, passing > 150
                              // and < 100.
                              return without.width > 20 && without.rgba[at] > 150 && without.rgba[at + 1] < 100;
                          });

                          std::this_thread::sleep_for(std::chrono::milliseconds(300));
                          auto emitter = std::make_shared<commands::RecordingEmitter>();
                          const auto starting = std::chrono::steady_clock::now();
                          started = commands::start_video_recording(
                              emitter, video::VideoScope{video::VideoScope::Region{kX, kY, kW, kH}}, false, std::nullopt);
                          // The movie holds 1.5 s before the show, however long its recorder took to load.
                          if (auto data = commands::app_data_dir())
                              (void)testing_recorder::wait_for_running_movie(*data, starting);
                          std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                          showing = std::chrono::steady_clock::now();
                          // Shown without a scope; the screenshots below expect it marked and so
                          // absent.
                          shown = commands::show_camera_overlay(app, std::nullopt);
                          // Where the page would put it.
                          (void)windows::run_on_main_thread_sync(app, [&] {
                              return app.request(*app.window_by_label("camera-overlay"),
                                                 shell::SetPosition{{double(kOverlayX), double(kOverlayY)}});
                          });
                          // placed is taken only once the window stands at kOverlayX, so the later
                          // still falls after the move.
                          testing_x11::wait_for_window(kOverlayTitle, [](const auto& f) { return f.x == kOverlayX; });
                          placed = std::chrono::steady_clock::now();
                          // Three seconds in place give the movie a stretch with the overlay.
                          std::this_thread::sleep_for(std::chrono::milliseconds(3000));
                          with = screenshot();
                          stopping = std::chrono::steady_clock::now();
                          // movie stays empty if the stop fails; the assertion below then fails.
                          auto stopped = commands::stop_video_recording();
                          if (stopped) movie = stopped->path;

                          // Without its mark the same overlay shows: the comparison can see it.
                          (void)windows::run_on_main_thread_sync(app, [&] {
                              // The mark is cleared on the main thread through the hand-off; the
                              // 300 ms pause comes before the unmarked shot is taken.
                              shell::set_excluded_from_capture(app, *app.window_by_label("camera-overlay"), false);
                          });
                          std::this_thread::sleep_for(std::chrono::milliseconds(300));
                          unmarked = screenshot();
                          (void)commands::hide_camera_overlay(app);
                      }),
              0);
    ASSERT_TRUE(shown) << shown.error();
    // Setting MIVOR_KEEP_PICTURES to a directory saves the three screenshots there as PNG.
    if (const char* keep = std::getenv("MIVOR_KEEP_PICTURES")) {
        for (auto [name, image] : {std::pair{"without", &without}, {"with", &with}, {"unmarked", &unmarked}}) {
            auto png = platform::image::encode_png(*image);
            if (png) std::ofstream(std::string(keep) + "/" + name + ".png", std::ios::binary).write((const char*)png->data(), png->size());
        }
    }
    // A mean absolute delta under 4.0 inside the rectangle counts as unchanged: the marked overlay
    // leaves the stripes, the unmarked one must change them.
    EXPECT_LT(inside_delta(without, with), 4.0);
    EXPECT_GT(inside_delta(without, unmarked), 4.0);

    ASSERT_TRUE(started) << started.error();
    ASSERT_FALSE(movie.empty());
    // The movie ends at the stop: its stills are timed back from its end by the moments seen here,
    // in the middle of the time before the show and of the time the overlay stood in place, so a
    // slow start or a slow show cannot put either still on the wrong side.
    auto probe = testing_media::ffprobe(movie);
    ASSERT_TRUE(probe) << probe.error();
    ASSERT_EQ(probe->of_type("video").size(), 1u);
    const double length = probe->of_type("video")[0].duration;
    using testing_recorder::seconds_between;
    // Example: a 6.0 s movie stopped 4.5 s after the show began gives before_show 1.5, and its
    // still is taken at 0.75 s.
    const double before_show = length - seconds_between(showing, stopping);
    ASSERT_GT(before_show, 0.2) << "the movie holds time before the show";
    movie_without = frame_at(movie, dir.path() / "without.png", before_show / 2);
    // With the overlay placed 3.2 s before the stop, this still sits 1.6 s before the movie's end.
    movie_with = frame_at(movie, dir.path() / "with.png", length - seconds_between(placed, stopping) / 2);
    ASSERT_EQ(movie_without.width, movie_with.width);
    // Scales the rectangle to the movie's resolution: for a 960-wide movie sx is 2, so x becomes
    // 200 and width 296.
    const double sx = double(movie_with.width) / kW, sy = double(movie_with.height) / kH;
    const capture_validation::OverlayRect rect{uint32_t((kOverlayX - kX) * sx), uint32_t((kOverlayY - kY) * sy),
                                               uint32_t(kOverlayW * sx), uint32_t(kOverlayH * sy)};
    auto stats = capture_validation::diff_images(movie_without, movie_with, rect);
    ASSERT_TRUE(stats) << stats.error();
    // The movie's frames must show the same: the overlay out, the stripes under it unchanged.
    EXPECT_LT(stats->inside_mean_abs_delta, 4.0);
}

}  // namespace
