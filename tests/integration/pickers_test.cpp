// The region and monitor overlays and the window picker on the headless display, split into two
// monitors: every overlay sits on its monitor, a second begin in the same step replaces the first
// set under the same labels, the close leaves nothing behind; a drag with XTest on the real
// region page gives the region and a recording of exactly that region; the window picker refuses
// a bad request id, hands the pick to the asking page and empties the target cache on close.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <optional>
#include <mutex>
#include <set>
#include <thread>

#include "base/json/write.h"
#include "base/process.h"
#include "capture/macos/target_listing.h"
#include "commands/capture_targets.h"
#include "commands/selection_overlay_windows.h"
#include "commands/shell_monitor_source.h"
#include "commands/window_picker_window.h"
#include "platform/media/frame_grabber.h"
#include "support/dispatched_shell.h"
#include "support/headless_display.h"
#include "support/split_screen.h"
#include "support/pattern_windows.h"
#include "support/picture_checks.h"
#include "support/temp_dir.h"
#include "support/front_end_pages.h"
#include "support/x11_keyboard.h"
#include "support/x11_pointer.h"
#include "support/x11_window_facts.h"
#include "video/macos/start.h"
#include "video/macos/stop.h"
#include "windows/main_thread.h"

namespace {

namespace shell = platform::shell;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_x11::WindowFacts;

constexpr const char* kRegionTitle = "Mivor region selector";
constexpr const char* kMonitorTitle = "Mivor monitor picker";

struct Rect {
    int x, y, width, height;
    friend bool operator==(const Rect&, const Rect&) = default;
};
constexpr Rect kLeft{0, 0, 1920, 1080};
constexpr Rect kRight{1920, 0, 1920, 1080};

std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

// The mapped windows with this title as the X server places them, left to right, once they are
// `expected` (10 s at most; then as they are).
std::vector<Rect> placed(const std::string& title, const std::vector<Rect>& expected) {
    std::vector<Rect> rects;
    for (int i = 0; i < 400; ++i) {
        rects.clear();
        for (const WindowFacts& f : testing_x11::read_windows(title))
            if (f.mapped) rects.push_back({f.x, f.y, f.width, f.height});
        std::ranges::sort(rects, {}, &Rect::x);
        if (rects == expected) break;
        std::this_thread::sleep_for(25ms);
    }
    return rects;
}

// The windows of a family: live ones by label, and the ids of those waiting for their close.
struct Family {
    std::map<std::string, shell::WindowId> live;
    std::set<shell::WindowId> closing;
};

Family family(const shell::App& app, std::string_view prefix) {
    Family out;
    for (const auto& w : app.windows()) {
        if (!w.label.starts_with(prefix)) continue;
        if (w.closing)
            out.closing.insert(w.id);
        else
            out.live[w.label] = w.id;
    }
    return out;
}

std::set<shell::WindowId> ids_of(const Family& f) {
    std::set<shell::WindowId> ids;
    for (const auto& [label, id] : f.live) ids.insert(id);
    return ids;
}

// The capture id of the display at this point origin.
std::optional<uint32_t> capture_id_at(int32_t x, int32_t y) {
    auto monitors = commands::list_monitors();
    if (!monitors) return std::nullopt;
    for (const auto& m : *monitors)
        if (m.x == x && m.y == y) return m.id;
    return std::nullopt;
}

// The headless screen as two monitors side by side for the test's life; the capture list is
// fetched fresh on both sides of it.
class Pickers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(testing_x11::outside_headless_session(), "");
        screen.emplace();
        ASSERT_TRUE(screen->split) << screen->split.error();
    }
    void TearDown() override { screen.reset(); }
    std::optional<testing_x11::SplitScreen> screen;

    // Runs `steps` on a worker thread of a running shell (they hand their window work to the main
    // thread), then ends the run; past `limit` the run ends with 99.
    int run_on_worker(testing_shell::ShellHarness& harness, std::function<void(const shell::App&)> steps,
                      std::chrono::seconds limit = 60s) {
        std::thread worker;
        harness.setups.push_back([&](shell::App& app) -> base::Status {
            worker = std::thread([&, app] {
                steps(app);
                app.exit(0);
            });
            return {};
        });
        const int code = harness.run(limit);
        if (worker.joinable()) worker.join();
        return code;
    }
};

// The screen as the user sees it (overlays kept out of captures included), for a person to look
// at: <build>/web-screens/<name>.png.
void save_screen(const std::string& name) {
    const fs::path shots = fs::path(MIVOR_BUILD_DIR) / "web-screens";
    fs::create_directories(shots);
    const char* display = std::getenv("DISPLAY");
    (void)base::run({.program = "ffmpeg",
                     .args = {"-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "3840x1080", "-i",
                              std::string(display ? display : ":0") + "+0,0", "-frames:v", "1",
                              (shots / (name + ".png")).string()},
                     .timeout = std::chrono::seconds(20)});
}

// Events a page sends to the others, as a native listener hears them.
struct Heard {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> payloads;

    void listen(const shell::App& app, const std::string& event) {
        app.listen(event, [this, event](const base::json::Value& payload) {
            std::lock_guard lock(mutex);
            payloads.push_back(event + " " + base::json::to_compact(payload));
            changed.notify_all();
        });
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return payloads.size();
    }
    bool wait_for(size_t n, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return payloads.size() >= n; });
    }
};

template <class F>
auto on_main(const shell::App& app, F step) {
    return windows::run_on_main_thread_sync(app, std::move(step));
}

TEST_F(Pickers, RegionOverlaysRebuiltInOneStepEachOnItsMonitorAndGoneAfterClose) {
    testing_shell::ShellHarness harness;
    harness.page("/index.html", "<!doctype html><p>overlay</p>");
    Family first, second;
    base::Status began_first, began_second, began_one, closed;
    std::vector<Rect> both, one, after_close;
    std::vector<shell::WindowOptions> options;
    std::optional<uint32_t> right_id;
    ASSERT_EQ(run_on_worker(harness, [&](const shell::App& app) {
        (void)on_main(app, [&] {
            began_first = commands::begin_region_selection_sync(app, std::nullopt, false);
            first = family(app, "region-overlay");
            began_second = commands::begin_region_selection_sync(app, std::nullopt, true);
            second = family(app, "region-overlay");
            for (const auto& [label, id] : second.live) options.push_back(*app.options(id));
        });
        both = placed(kRegionTitle, {kLeft, kRight});
        // One display by its capture id, through the command's own monitor list: the overlay on
        // it alone, labelled from 0 again. The right monitor has no output of its own.
        right_id = capture_id_at(1920, 0);
        if (right_id) (void)on_main(app, [&] { began_one = commands::begin_region_selection_sync(app, right_id, false); });
        one = placed(kRegionTitle, {kRight});
        closed = windows::close_region_selection(app);
        after_close = placed(kRegionTitle, {});
    }), 0);

    ASSERT_TRUE(began_first) << began_first.error();
    ASSERT_TRUE(began_second) << began_second.error();
    EXPECT_TRUE(first.closing.empty());
    ASSERT_EQ(second.live.size(), 2u);
    EXPECT_TRUE(second.live.contains("region-overlay-0") && second.live.contains("region-overlay-1"));
    EXPECT_EQ(second.closing, ids_of(first)) << "the first set waits for its closes while the second takes its labels";
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].url, "index.html?overlay=region&monitorX=0&monitorY=0&monitorW=1920&monitorH=1080&scale=1&confirm=1");
    EXPECT_EQ(options[1].url,
              "index.html?overlay=region&monitorX=1920&monitorY=0&monitorW=1920&monitorH=1080&scale=1&confirm=1");
    EXPECT_TRUE(options[0].focused);
    EXPECT_FALSE(options[1].focused);
    EXPECT_FALSE(options[0].decorations || options[0].resizable || options[0].shadow);
    EXPECT_TRUE(options[0].transparent && options[0].always_on_top && options[0].accept_first_mouse);
    EXPECT_EQ(both, (std::vector<Rect>{kLeft, kRight})) << "one overlay per monitor, nothing of the first set left";
    ASSERT_TRUE(right_id);
    EXPECT_TRUE(began_one) << began_one.error();
    EXPECT_EQ(one, (std::vector<Rect>{kRight}));
    EXPECT_TRUE(closed);
    EXPECT_TRUE(after_close.empty());
    EXPECT_EQ(testing_x11::count_windows(kRegionTitle), 0);
}

// Asked for another page, the pickers are built anew in the step; put away, they are hidden and
// kept, and the next request for the same page shows the same windows again.
TEST_F(Pickers, MonitorOverlaysRebuiltInOneStepEachOnItsMonitorKeptWhenPutAwayAndGoneAfterClose) {
    testing_shell::ShellHarness harness;
    harness.page("/index.html", "<!doctype html><p>overlay</p>");
    Family first, second, again;
    base::Status began_first, began_second, began_again, closed;
    std::vector<Rect> both, put_away, shown_again, after_close;
    std::vector<std::string> urls;
    std::optional<uint32_t> left_id, right_id;
    ASSERT_EQ(run_on_worker(harness, [&](const shell::App& app) {
        left_id = capture_id_at(0, 0);
        right_id = capture_id_at(1920, 0);
        (void)on_main(app, [&] {
            began_first = commands::begin_monitor_selection_sync(app, "rec");
            first = family(app, "monitor-overlay");
            began_second = commands::begin_monitor_selection_sync(app, "Region");
            second = family(app, "monitor-overlay");
            for (const auto& [label, id] : second.live) urls.push_back(app.options(id)->url);
        });
        both = placed(kMonitorTitle, {kLeft, kRight});
        (void)on_main(app, [&] { commands::close_monitor_selection_sync(app); });
        put_away = placed(kMonitorTitle, {});
        (void)on_main(app, [&] {
            began_again = commands::begin_monitor_selection_sync(app, "Region");
            again = family(app, "monitor-overlay");
        });
        shown_again = placed(kMonitorTitle, {kLeft, kRight});
        closed = windows::close_monitor_selection(app);
        after_close = placed(kMonitorTitle, {});
    }), 0);

    ASSERT_TRUE(began_first) << began_first.error();
    ASSERT_TRUE(began_second) << began_second.error();
    ASSERT_TRUE(left_id && right_id);
    EXPECT_EQ(second.closing, ids_of(first));
    // The capture list's order: the primary (left) display first.
    EXPECT_EQ(urls, (std::vector<std::string>{
                        "index.html?overlay=monitor&id=" + std::to_string(*left_id) + "&index=1&count=2&purpose=shot",
                        "index.html?overlay=monitor&id=" + std::to_string(*right_id) + "&index=2&count=2&purpose=shot",
                    }));
    EXPECT_EQ(both, (std::vector<Rect>{kLeft, kRight}));
    EXPECT_TRUE(put_away.empty());
    ASSERT_TRUE(began_again) << began_again.error();
    EXPECT_EQ(again.live, second.live) << "the kept windows shown again";
    EXPECT_EQ(shown_again, (std::vector<Rect>{kLeft, kRight}));
    EXPECT_TRUE(closed);
    EXPECT_TRUE(after_close.empty());
}

// The built front end's region page on the right monitor: a drag from (100, 100) to (420, 340)
// of that monitor is the region 320 × 240 at (2020, 100) in desktop points, and a recording of
// that region shows exactly the pattern window's pixels there.
TEST_F(Pickers, DraggingOnTheRegionPageSelectsTheRegionThatIsThenRecorded) {
    // A pattern window under the overlay, larger than the region, so a shifted region shows.
    constexpr uint32_t kSeed = 5;
    auto pattern = testing_x11::PatternWindows::show({{.x = 1960, .y = 40, .width = 480, .height = 400, .seed = kSeed}});
    ASSERT_TRUE(pattern) << pattern.error();

    testing_shell::ShellHarness harness;
    harness.pages = testing_shell::dist_pages(MIVOR_WEB_DIST);
    Heard heard;
    base::Status began;
    std::vector<Rect> shown, after_close;
    int drags = 0;
    ASSERT_EQ(run_on_worker(harness, [&](const shell::App& app) {
        heard.listen(app, "region:selected");
        heard.listen(app, "region:cancelled");
        const auto right = capture_id_at(1920, 0);
        if (!right) return;
        began = on_main(app, [&] { return commands::begin_region_selection_sync(app, right, false); });
        shown = placed(kRegionTitle, {kRight});
        // The page may still be loading: drag again until it answers.
        for (; drags < 20 && !heard.wait_for(1, 1ms); ++drags) {
            testing_x11::drag(1920 + 100, 100, 1920 + 420, 340);
            heard.wait_for(1, 1s);
        }
        (void)windows::close_region_selection(app);
        after_close = placed(kRegionTitle, {});
    }), 0);

    ASSERT_TRUE(began) << began.error();
    EXPECT_EQ(shown, (std::vector<Rect>{kRight}));
    EXPECT_EQ(heard.payloads, (std::vector<std::string>{R"(region:selected {"x":2020,"y":100,"w":320,"h":240})"}))
        << drags << " drags";
    EXPECT_TRUE(after_close.empty());

    testing_media::TempDir dir;
    const video::VideoScope scope{video::VideoScope::Region{2020, 100, 320, 240}};
    auto started = video::macos::start_with_stream_failure_handler(dir / "data", scope, {});
    ASSERT_TRUE(started) << started.error();
    std::this_thread::sleep_for(2s);
    auto info = video::macos::stop();
    ASSERT_TRUE(info) << info.error();
    auto grabber = platform::media::open_frame_grabber(info->path, platform::media::kAnyFrame);
    ASSERT_TRUE(grabber) << grabber.error();
    auto frame = (*grabber)->frame_at(1.0);
    ASSERT_TRUE(frame && *frame) << (frame ? "no frame" : frame.error());
    const auto picture = testing_x11::picture_of((*frame)->picture);
    EXPECT_EQ(picture.width, 320u);
    EXPECT_EQ(picture.height, 240u);
    // The region starts 60 points into the pattern window both ways.
    EXPECT_EQ(testing_x11::pattern_mismatch(picture, {0, 0, 320, 240}, -60, -60, kSeed, 48), "");
}

// With confirm=1 the drag only shows the selection (its size, handles and buttons); Enter on the
// overlay confirms it.
TEST_F(Pickers, ARegionAskingForConfirmationIsSelectedByEnterOnly) {
    testing_shell::ShellHarness harness;
    harness.pages = testing_shell::dist_pages(MIVOR_WEB_DIST);
    Heard heard;
    base::Status began;
    size_t early = 0;
    int attempts = 0;
    ASSERT_EQ(run_on_worker(harness, [&](const shell::App& app) {
        heard.listen(app, "region:selected");
        heard.listen(app, "region:cancelled");
        // One overlay, so the keyboard focus cannot land on another display's.
        const auto left = capture_id_at(0, 0);
        began = on_main(app, [&] { return commands::begin_region_selection_sync(app, left, true); });
        placed(kRegionTitle, {kLeft});
        testing_x11::Keyboard keyboard;
        for (; attempts < 20 && heard.count() == 0; ++attempts) {
            testing_x11::drag(100, 100, 500, 400);
            std::this_thread::sleep_for(700ms);
            early += heard.count();
            save_screen("region-overlay-confirm");
            keyboard.focus_window(kRegionTitle);
            keyboard.press("Return");
            heard.wait_for(1, 1s);
        }
        (void)windows::close_region_selection(app);
        placed(kRegionTitle, {});
    }), 0);
    ASSERT_TRUE(began) << began.error();
    EXPECT_EQ(early, 0u) << "the release alone selected";
    EXPECT_EQ(heard.payloads, (std::vector<std::string>{R"(region:selected {"x":100,"y":100,"w":400,"h":300})"}))
        << attempts << " attempts";
}

// Each display's overlay says which display it is; a click on the right one picks its capture id.
TEST_F(Pickers, AClickOnAMonitorOverlayPicksItsDisplay) {
    testing_shell::ShellHarness harness;
    harness.pages = testing_shell::dist_pages(MIVOR_WEB_DIST);
    Heard heard;
    base::Status began;
    std::optional<uint32_t> right_id;
    ASSERT_EQ(run_on_worker(harness, [&](const shell::App& app) {
        heard.listen(app, "monitor:selected");
        heard.listen(app, "monitor:cancelled");
        right_id = capture_id_at(1920, 0);
        began = on_main(app, [&] { return commands::begin_monitor_selection_sync(app, "rec"); });
        placed(kMonitorTitle, {kLeft, kRight});
        std::this_thread::sleep_for(1500ms);
        save_screen("monitor-overlays");
        for (int i = 0; i < 20 && heard.count() == 0; ++i) {
            testing_x11::drag(1920 + 300, 200, 1920 + 300, 200, 1);
            heard.wait_for(1, 1s);
        }
        (void)windows::close_monitor_selection(app);
        placed(kMonitorTitle, {});
    }), 0);
    ASSERT_TRUE(began) << began.error();
    ASSERT_TRUE(right_id);
    EXPECT_EQ(heard.payloads, (std::vector<std::string>{"monitor:selected {\"id\":" + std::to_string(*right_id) + "}"}));
}

// What the built front end's page in a window shows under a CSS selector (its text), asked until
// `wanted` holds (60 s at most); the last text read, "none" when nothing matched.
std::string page_text(const shell::App& app, const std::string& label, const std::string& selector,
                      const std::function<bool(const std::string&)>& wanted) {
    Heard said;
    const auto id = app.listen("test-page-said", [&](const base::json::Value& payload) {
        std::lock_guard lock(said.mutex);
        said.payloads.push_back(payload.string() ? *payload.string() : "none");
        said.changed.notify_all();
    });
    std::string text = "no answer";
    for (const auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
        const size_t before = said.count();
        (void)on_main(app, [&] {
            if (auto window = app.window_by_label(label))
                (void)app.eval(*window, "window.__mivorIpc.emit('test-page-said', document.querySelector(" +
                                            base::json::to_compact(selector) + ")?.innerText ?? null)");
        });
        if (said.wait_for(before + 1, 1s)) {
            std::lock_guard lock(said.mutex);
            text = said.payloads.back();
        }
        if (wanted(text)) break;
        std::this_thread::sleep_for(250ms);
    }
    app.unlisten(id);
    return text;
}

// Until the page in the window listens for the event: loaded, its flow started.
bool page_listens(const shell::App& app, const std::string& label, std::string_view event) {
    for (int i = 0; i < 1200; ++i) {
        if (on_main(app, [&] {
                const auto id = app.window_by_label(label);
                return id && app.page_listens(*id, event);
            }).value_or(false))
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// The sheets kept once put away serve the next request whatever it is for, built for another: the
// display picker built to record a display and answered, shown again to pick one for a region,
// says so and takes the next pick on the same display (which brings the region sheet, asking for a
// confirmation); that
// sheet, put away with a selection waiting for its confirmation, is shown again on the other
// display without one: Enter confirms nothing of the last showing, and a drag selects at its
// release, in that display's points. The same windows serve both showings.
TEST_F(Pickers, AKeptSheetShownForAnotherUseServesThatUseWithNothingOfTheLast) {
    testing_shell::ShellHarness harness;
    harness.pages = testing_shell::dist_pages(MIVOR_WEB_DIST);
    Heard heard;
    std::optional<uint32_t> left_id, right_id;
    std::map<std::string, shell::WindowId> pickers_first, pickers_again, sheets_first, sheets_again;
    std::string recording_says, region_says, region_position, leftover_selection;
    bool listened = false;
    ASSERT_EQ(run_on_worker(harness, [&](const shell::App& app) {
        for (const char* event : {"monitor:selected", "monitor:cancelled", "region:selected", "region:cancelled"})
            heard.listen(app, event);
        left_id = capture_id_at(0, 0);
        right_id = capture_id_at(1920, 0);
        (void)on_main(app, [&] { return commands::begin_monitor_selection_sync(app, "rec"); });
        placed(kMonitorTitle, {kLeft, kRight});
        listened = page_listens(app, "monitor-overlay-0", commands::kMonitorOverlayOpenedEvent) &&
                   page_listens(app, "monitor-overlay-1", commands::kMonitorOverlayOpenedEvent);
        recording_says = page_text(app, "monitor-overlay-1", ".monitor-action", [](auto& t) { return t != "none"; });
        (void)on_main(app, [&] { pickers_first = family(app, "monitor-overlay").live; });
        testing_x11::drag(1920 + 300, 200, 1920 + 300, 200, 1);
        if (!heard.wait_for(1, 60s)) return;
        (void)on_main(app, [&] { commands::close_monitor_selection_sync(app); });
        placed(kMonitorTitle, {});

        (void)on_main(app, [&] {
            (void)commands::begin_monitor_selection_sync(app, "region", true);
            pickers_again = family(app, "monitor-overlay").live;
        });
        placed(kMonitorTitle, {kLeft, kRight});
        region_says = page_text(app, "monitor-overlay-1", ".monitor-action", [](auto& t) { return t.find("region") != std::string::npos; });
        region_position = page_text(app, "monitor-overlay-1", ".monitor-position", [](auto&) { return true; });
        // The same overlay answered the last showing. The pick puts the picker away and opens the
        // region sheet there, asking for a confirmation.
        testing_x11::drag(1920 + 300, 200, 1920 + 300, 200, 1);
        if (!heard.wait_for(2, 60s)) return;
        placed(kRegionTitle, {kRight});
        (void)page_listens(app, "region-overlay-0", commands::kRegionOverlayOpenedEvent);
        (void)on_main(app, [&] { sheets_first = family(app, "region-overlay").live; });
        testing_x11::drag(1920 + 100, 100, 1920 + 500, 400);
        // Until the selection waits for its confirmation.
        (void)page_text(app, "region-overlay-0", ".region-actions", [](auto& t) { return t.find("Select") != std::string::npos; });
        (void)on_main(app, [&] { commands::close_region_selection_sync(app); });
        placed(kRegionTitle, {});

        (void)on_main(app, [&] {
            (void)commands::begin_region_selection_sync(app, left_id, false);
            sheets_again = family(app, "region-overlay").live;
        });
        placed(kRegionTitle, {kLeft});
        testing_x11::Keyboard keyboard;
        keyboard.focus_window(kRegionTitle);
        keyboard.press("Return");
        // Once the showing is on the page: its hint, no selection.
        (void)page_text(app, "region-overlay-0", ".region-hint", [](auto& t) { return t != "none"; });
        leftover_selection = page_text(app, "region-overlay-0", ".region-selection", [](auto&) { return true; });
        testing_x11::drag(100, 100, 420, 340);
        heard.wait_for(3, 60s);
        (void)on_main(app, [&] { commands::close_region_selection_sync(app); });
        placed(kRegionTitle, {});
    }, 600s), 0);

    ASSERT_TRUE(left_id && right_id);
    EXPECT_TRUE(listened) << "the display picker's pages never listened";
    EXPECT_EQ(recording_says, "Click to record this display");
    EXPECT_EQ(region_says, "Click to select a region on this display");
    EXPECT_EQ(region_position, "Display 2 of 2");
    EXPECT_EQ(leftover_selection, "none") << "the last showing's selection is shown";
    EXPECT_EQ(heard.payloads, (std::vector<std::string>{
                                  "monitor:selected {\"id\":" + std::to_string(*right_id) + "}",
                                  "monitor:selected {\"id\":" + std::to_string(*right_id) + "}",
                                  R"(region:selected {"x":100,"y":100,"w":320,"h":240})",
                              }));
    EXPECT_EQ(pickers_again, pickers_first) << "the display picker was built anew";
    EXPECT_EQ(sheets_again, sheets_first) << "the region sheet was built anew";
    EXPECT_EQ(pickers_first.size(), 2u);
    EXPECT_EQ(sheets_first.size(), 1u);
}

// A display picker asked for a region builds the region sheet behind it, hidden, while the user
// looks for the display: the pick on the other display shows that same window, its page already
// loaded and told the display picked, and a drag on it selects in that display's points.
TEST_F(Pickers, ARegionPickShowsTheSheetBuiltBehindThePicker) {
    testing_shell::ShellHarness harness;
    harness.pages = testing_shell::dist_pages(MIVOR_WEB_DIST);
    Heard heard;
    std::optional<uint32_t> right_id;
    std::map<std::string, shell::WindowId> built_behind, shown;
    bool loaded_behind = false;
    std::vector<Rect> mapped_behind;
    ASSERT_EQ(run_on_worker(harness, [&](const shell::App& app) {
        for (const char* event : {"monitor:selected", "region:selected", "region:cancelled"}) heard.listen(app, event);
        right_id = capture_id_at(1920, 0);
        (void)on_main(app, [&] { return commands::begin_monitor_selection_sync(app, "region"); });
        placed(kMonitorTitle, {kLeft, kRight});
        loaded_behind = page_listens(app, "region-overlay-0", commands::kRegionOverlayOpenedEvent);
        mapped_behind = placed(kRegionTitle, {});
        (void)on_main(app, [&] { built_behind = family(app, "region-overlay").live; });
        testing_x11::drag(1920 + 300, 200, 1920 + 300, 200, 1);
        if (!heard.wait_for(1, 60s)) return;
        placed(kRegionTitle, {kRight});
        (void)on_main(app, [&] { shown = family(app, "region-overlay").live; });
        // Once the sheet has its showing on the page, a drag selects.
        (void)page_text(app, "region-overlay-0", ".region-hint", [](auto& t) { return t != "none"; });
        testing_x11::drag(1920 + 100, 100, 1920 + 420, 340);
        heard.wait_for(2, 60s);
        (void)on_main(app, [&] { commands::close_region_selection_sync(app); });
        placed(kRegionTitle, {});
    }, 600s), 0);

    ASSERT_TRUE(right_id);
    EXPECT_TRUE(loaded_behind) << "no region sheet was loaded behind the display picker";
    EXPECT_TRUE(mapped_behind.empty()) << "the sheet built behind the picker showed before the pick";
    EXPECT_EQ(built_behind.size(), 1u);
    EXPECT_EQ(shown, built_behind) << "the pick built another sheet";
    EXPECT_EQ(heard.payloads, (std::vector<std::string>{
                                  "monitor:selected {\"id\":" + std::to_string(*right_id) + "}",
                                  R"(region:selected {"x":2020,"y":100,"w":320,"h":240})",
                              }));
}

// Put away, the window picker is hidden and kept, and the target cache emptied; the next request
// shows the same window again, its page told the new request (a window labelled without the dash
// is no picker and is left alone).
TEST_F(Pickers, APutAwayWindowPickerIsKeptAndToldTheNextRequestAndTheTargetCacheEmptied) {
    testing_shell::ShellHarness harness;
    harness.page("/index.html", testing_shell::script_page(R"(
        await ipc.listen('mivor:window-picker:opened', (m) => ipc.emit('picker-told', m.payload));
        await ipc.emit('mivor:page-ready', null);
    )"));
    // Centred on a display the X server lists (the one under the pointer, else the primary one).
    std::vector<Rect> centred_places;
    std::vector<Rect> picker_at, put_away, shown_again;
    std::optional<std::string> label_after_show;
    bool warmed = false, cached_before = false, cached_after = true, listening = false;
    base::Status shown, shown_again_status;
    Family after_close, after_second_show;
    Heard told;
    ASSERT_EQ(run_on_worker(harness, [&](const shell::App& app) {
        told.listen(app, "picker-told");
        (void)on_main(app, [&] {
            return app.create_window({.label = "window-picker", .visible = false});
        });
        shown = commands::show_window_picker(app, "req_A-1", "meeting", [&] {
            warmed = true;
            (void)capture::macos::fetch_capture_targets();
        });
        (void)on_main(app, [&] {
            auto f = family(app, "window-picker");
            for (const auto& [label, id] : f.live)
                if (label != "window-picker") label_after_show = label + " " + app.options(id)->url;
        });
        (void)on_main(app, [&] {
            commands::ShellMonitorSource source(app);
            for (const auto& m : source.monitors().value_or(std::vector<commands::PhysicalMonitor>{}))
                centred_places.push_back({m.x + (int(m.width) - 760) / 2, m.y + (int(m.height) - 600) / 2, 760, 600});
        });
        for (const Rect& place : centred_places)
            if ((picker_at = placed("Pick a window", {place})) == std::vector<Rect>{place}) break;
        // Until its page listens for the next request.
        for (int i = 0; i < 400 && !listening; ++i) {
            listening = on_main(app, [&] {
                            const auto id = app.window_by_label("window-picker-req_A-1");
                            return id && app.page_listens(*id, "mivor:window-picker:opened");
                        }).value_or(false);
            if (!listening) std::this_thread::sleep_for(25ms);
        }
        (void)capture::macos::fetch_capture_targets();
        cached_before = capture::macos::cached_capture_targets().has_value();
        (void)on_main(app, [&] {
            commands::close_window_picker(app);
            cached_after = capture::macos::cached_capture_targets().has_value();
        });
        put_away = placed("Pick a window", {});
        (void)on_main(app, [&] { after_close = family(app, "window-picker"); });
        shown_again_status = commands::show_window_picker(app, "req_B-2", std::nullopt, [] {});
        (void)on_main(app, [&] { after_second_show = family(app, "window-picker"); });
        if (!picker_at.empty()) shown_again = placed("Pick a window", {picker_at[0]});
        told.wait_for(1, 10s);
        (void)on_main(app, [&] { commands::close_window_picker(app); });
        placed("Pick a window", {});
    }), 0);

    ASSERT_TRUE(shown) << shown.error();
    EXPECT_TRUE(warmed);
    ASSERT_EQ(picker_at.size(), 1u);
    EXPECT_NE(std::ranges::find(centred_places, picker_at[0]), centred_places.end()) << picker_at[0];
    EXPECT_EQ(label_after_show, "window-picker-req_A-1 index.html?overlay=window-picker&requestId=req_A-1&purpose=meeting");
    EXPECT_TRUE(listening);
    EXPECT_TRUE(cached_before);
    EXPECT_FALSE(cached_after) << "putting the picker away empties the cache";
    EXPECT_TRUE(put_away.empty());
    EXPECT_EQ(after_close.live.size(), 2u) << "the picker is kept, hidden";
    EXPECT_TRUE(after_close.live.contains("window-picker")) << "a label without the dash is not a picker";
    ASSERT_TRUE(shown_again_status) << shown_again_status.error();
    EXPECT_EQ(after_second_show.live, after_close.live) << "the kept picker shown again, no other built";
    EXPECT_TRUE(after_second_show.closing.empty());
    EXPECT_EQ(shown_again, picker_at);
    EXPECT_EQ(told.payloads, (std::vector<std::string>{R"(picker-told {"requestId":"req_B-2","purpose":"capture"})"}));
}

// The asking page calls show_window_picker through the program's dispatch; the built front end's
// picker lists the windows, the keyboard picks the first one, and the pick reaches the asking
// page by its request id.
TEST_F(Pickers, APickReachesTheAskingPageAndABadRequestIdIsRefused) {
    // The one window of another program on the desktop: the program's own are not offered.
    auto other = testing_x11::PatternWindows::show(
        {{.x = 2000, .y = 100, .width = 400, .height = 300, .seed = 2, .title = "mivor pick me"}});
    ASSERT_TRUE(other) << other.error();
    testing_shell::DispatchedShell shell;
    shell.harness.pages = testing_shell::dist_pages(MIVOR_WEB_DIST);
    shell.main_url = "ask.html";
    shell.harness.page("/ask.html", testing_shell::script_page(R"(
        const refused = await ipc.invoke('show_window_picker', {requestId: 'a b/../c'}).then(() => 'accepted', (e) => String(e));
        const picked = new Promise((resolve) => ipc.listen('mivor:window-picker-picked', (m) => resolve(m.payload)));
        await ipc.invoke('show_window_picker', {requestId: 'req-7', purpose: 'capture'});
        const pick = await picked;
        await ipc.invoke('close_window_picker', {});
        await ipc.invoke('report', {refused, pick});
    )"));
    std::thread keys([] {
        testing_x11::Keyboard keyboard;
        if (!keyboard.ok()) return;
        for (int i = 0; i < 100 && testing_x11::count_windows("Pick a window") == 0; ++i)
            std::this_thread::sleep_for(100ms);
        std::this_thread::sleep_for(1500ms);
        save_screen("window-picker");
        // Until the picker has answered and closed: focus it, choose the first window, pick it.
        for (int i = 0; i < 60; ++i) {
            std::this_thread::sleep_for(500ms);
            if (testing_x11::count_windows("Pick a window") == 0) break;
            if (!keyboard.focus_window("Pick a window")) continue;
            keyboard.press("Down");
            keyboard.press("Return");
        }
    });
    const int code = shell.harness.run();
    keys.join();
    ASSERT_EQ(code, 0);
    EXPECT_EQ(testing_shell::field(shell.report, "refused"),
              R"("invalid requestId `a b/../c`: only letters, digits, \"_\" and \"-\"")");
    const auto pick = testing_shell::field(shell.report, "pick");
    EXPECT_NE(pick.find(R"("requestId":"req-7")"), std::string::npos) << pick;
    EXPECT_NE(pick.find(R"("window":{"id":)" + std::to_string(other->ids().at(0)) + R"(,"title":"mivor pick me")"),
              std::string::npos)
        << pick;
    EXPECT_EQ(placed("Pick a window", {}).size(), 0u);
}

// The display picker and the region sheet are part of choosing what to capture, not windows of their
// own to the user: read back from the X server, they carry the hints by which taskbars and pagers
// leave a window out.
TEST_F(Pickers, DisplayPickerAndRegionSheetStayOutOfTaskbarsAndPagers) {
    testing_shell::ShellHarness harness;
    harness.page("/index.html", "<!doctype html><p>sheet</p>");
    const auto mapped = [](const WindowFacts& f) { return f.mapped; };
    WindowFacts monitor, region;
    base::Status began_monitor, began_region;
    ASSERT_EQ(run_on_worker(harness, [&](const shell::App& app) {
        began_monitor = on_main(app, [&] { return commands::begin_monitor_selection_sync(app, "rec"); });
        monitor = testing_x11::wait_for_window(kMonitorTitle, mapped);
        // The run ends once its last window closes: both families are closed at the end.
        began_region = on_main(app, [&] { return commands::begin_region_selection_sync(app, std::nullopt, false); });
        region = testing_x11::wait_for_window(kRegionTitle, mapped);
        (void)windows::close_region_selection(app);
        (void)windows::close_monitor_selection(app);
    }), 0);

    ASSERT_TRUE(began_monitor) << began_monitor.error();
    ASSERT_TRUE(began_region) << began_region.error();
    for (const auto& [name, facts] : {std::pair{"display picker", monitor}, std::pair{"region sheet", region}}) {
        ASSERT_TRUE(facts.mapped) << name;
        for (const char* state : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
            EXPECT_NE(std::ranges::find(facts.net_wm_state, state), facts.net_wm_state.end())
                << name << " lacks " << state << ": " << testing::PrintToString(facts.net_wm_state);
    }
}

}  // namespace
