// The visibility steps where a real window cannot be made to fail: rollbacks and undo paths with
// a window whose steps fail on demand; the centring rule and the pure rules of the main window.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "lib/fire_capture.h"
#include "lib/main_window.h"
#include "lib/navigation.h"
#include "main_visibility/controller.h"

namespace {

namespace mv = main_visibility;
namespace shell = platform::shell;
using mv::MainHiddenMode;
using mv::MainVisibility;

// A window that logs its steps and fails the ones named in `failing` with their text.
class FailingWindow final : public shell::WindowOps {
public:
    std::vector<std::string> log;
    std::map<std::string, std::string> failing;
    shell::PhysicalPosition position{100, 50};
    bool visible = true, minimized = false;
    std::optional<shell::Monitor> monitor = shell::Monitor{.size = {1920, 1080}, .scale = 1, .primary = true};

    base::Result<shell::PhysicalPosition> outer_position() override { return answer("outer_position", position); }
    base::Result<shell::PhysicalSize> inner_size() override { return answer("inner_size", shell::PhysicalSize{900, 600}); }
    base::Status move_to(shell::PhysicalPosition p) override {
        return act("move " + std::to_string(p.x) + "," + std::to_string(p.y), [&] { position = p; });
    }
    base::Status move_to(shell::LogicalPosition p) override {
        return act("move logical " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)),
                   [&] { position = {int(p.x), int(p.y)}; });
    }
    base::Status set_alpha(double a) override { return act("alpha " + std::to_string(int(a)), [] {}); }
    base::Status set_ignore_cursor_events(bool i) override { return act(i ? "ignore" : "accept", [] {}); }
    base::Status show() override { return act("show", [&] { visible = true; }); }
    base::Status hide() override { return act("hide", [&] { visible = false; }); }
    base::Status minimize() override { return act("minimize", [&] { minimized = true; }); }
    base::Status unminimize() override { return act("unminimize", [&] { minimized = false; }); }
    base::Status focus() override { return act("focus", [] {}); }
    base::Result<bool> is_visible() override { return answer("is_visible", visible); }
    base::Result<bool> is_minimized() override { return answer("is_minimized", minimized); }
    base::Result<std::optional<shell::Monitor>> primary_monitor() override { return answer("primary_monitor", monitor); }

private:
    // The step's first word names it in `failing`.
    template <class F>
    base::Status act(const std::string& step, F change) {
        log.push_back(step);
        if (auto it = failing.find(step.substr(0, step.find(' '))); it != failing.end()) return base::fail(it->second);
        change();
        return {};
    }
    template <class T>
    base::Result<T> answer(const std::string& step, T value) {
        if (auto it = failing.find(step); it != failing.end()) return base::fail(it->second);
        return value;
    }
};

struct Published {
    std::vector<MainVisibility> seen;
    bool recording = false;
    mv::Surroundings surroundings() {
        return {.tray_is_recording = [this] { return recording; },
                .publish = [this](MainVisibility v) { seen.push_back(v); }};
    }
};

TEST(MainVisibilityRollback, AFailedShowOfAMinimisedWindowMinimisesItAgainAndCommitsNothing) {
    FailingWindow window;
    window.minimized = true;
    window.failing["show"] = "window 1 not found";
    mv::MainHiddenState state;
    Published published;
    auto shown = mv::show_window(window, state, published.surroundings(), true);
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), "show main window failed: window 1 not found");
    EXPECT_TRUE(window.minimized);
    EXPECT_EQ(window.log.back(), "minimize");
    EXPECT_EQ(state.snapshot(), (mv::MainHiddenSnapshot{MainHiddenMode::Visible, std::nullopt}));
    EXPECT_TRUE(published.seen.empty());
}

TEST(MainVisibilityRollback, AFailedRollbackIsAppendedToTheStepsError) {
    FailingWindow window;
    mv::MainHiddenState state;
    state.commit(MainHiddenMode::HiddenForRecorder, std::nullopt);
    window.failing["focus"] = "no focus";
    window.failing["hide"] = "no hide";
    Published published;
    auto shown = mv::show_window(window, state, published.surroundings(), true);
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(),
              "focus main window failed: no focus; visibility rollback failed: hide main window failed: no hide");
    EXPECT_EQ(state.snapshot().mode, MainHiddenMode::HiddenForRecorder);
    EXPECT_TRUE(published.seen.empty());
}

TEST(MainVisibilityRollback, AFailedShowOfAParkedWindowParksItAgainKeepingTheSavedPosition) {
    FailingWindow window;
    window.position = {-32000, -32000};
    mv::MainHiddenState state;
    state.commit(MainHiddenMode::Parked, shell::PhysicalPosition{300, 200});
    window.failing["unminimize"] = "gone";
    Published published;
    auto shown = mv::show_window(window, state, published.surroundings(), false);
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), "unminimize main window failed: gone");
    EXPECT_EQ(window.position, mv::kParkingPoint);
    EXPECT_EQ(state.snapshot(), (mv::MainHiddenSnapshot{MainHiddenMode::Parked, shell::PhysicalPosition{300, 200}}));
}

TEST(MainVisibilityRollback, AFailedParkingStepIsUndoneAndNothingIsCommitted) {
    struct Case {
        const char* failing;
        std::string error;
        std::vector<std::string> undo;  // the steps after the failed one
    };
    const Case cases[] = {
        {"move", "park main window failed: boom", {"move 100,50", "alpha 1", "accept"}},
        {"alpha", "read native main window failed: boom", {"move 100,50", "alpha 1", "accept"}},
        {"ignore", "disable hit testing for main window failed: boom", {"move 100,50", "alpha 1", "accept"}},
        {"show", "show parked main window failed: boom", {"move 100,50", "alpha 1", "accept"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        FailingWindow window;
        window.failing[c.failing] = "boom";
        mv::MainHiddenState state;
        Published published;
        auto parked = mv::hide_window(window, state, published.surroundings(), mv::HideKind::Park);
        ASSERT_FALSE(parked);
        EXPECT_EQ(parked.error(), c.error);
        auto failed_at = std::find_if(window.log.begin(), window.log.end(),
                                      [&](const std::string& s) { return s.starts_with(c.failing); });
        ASSERT_NE(failed_at, window.log.end());
        EXPECT_EQ(std::vector<std::string>(failed_at + 1, window.log.end()), c.undo);
        EXPECT_EQ(state.snapshot().mode, MainHiddenMode::Visible);
        EXPECT_TRUE(published.seen.empty());
    }
}

TEST(MainVisibilityRollback, AWindowAlreadyParkedIsNotMovedBackByTheUndo) {
    FailingWindow window;
    window.position = {-32000, -31000};
    window.failing["show"] = "boom";
    auto parked = mv::park(window);
    ASSERT_FALSE(parked);
    EXPECT_EQ(window.log, (std::vector<std::string>{"move -32000,-32000", "alpha 0", "ignore", "show", "alpha 1",
                                                    "accept"}));
}

TEST(MainVisibilityRollback, ReadingStepsNameThemselves) {
    struct Case {
        const char* failing;
        MainHiddenMode mode;
        shell::PhysicalPosition position;
        std::string error;
    };
    const Case cases[] = {
        {"is_visible", MainHiddenMode::Visible, {0, 0}, "read visibility of main window failed: x"},
        {"is_minimized", MainHiddenMode::Visible, {0, 0}, "read minimized state of main window failed: x"},
        {"outer_position", MainHiddenMode::Hidden, {0, 0}, "read position of main window failed: x"},
        {"primary_monitor", MainHiddenMode::Hidden, {-20000, -20000}, "read primary monitor for main window failed: x"},
        {"inner_size", MainHiddenMode::Hidden, {-20000, -20000}, "read size of main window failed: x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        FailingWindow window;
        window.position = c.position;
        window.failing[c.failing] = "x";
        mv::MainHiddenState state;
        state.commit(c.mode, std::nullopt);
        Published published;
        auto shown = mv::show_window(window, state, published.surroundings(), false);
        ASSERT_FALSE(shown);
        EXPECT_EQ(shown.error(), c.error);
    }
    FailingWindow no_monitor;
    no_monitor.position = {-16000, -16000};
    no_monitor.monitor.reset();
    mv::MainHiddenState state;
    Published published;
    auto shown = mv::show_window(no_monitor, state, published.surroundings(), false);
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), "recenter main window failed: primary monitor not found");
}

TEST(MainVisibility, CentringHalvesTheRoomInLogicalPixelsAndNeverGoesNegative) {
    struct Case {
        const char* name;
        shell::PhysicalSize monitor;
        double scale;
        shell::PhysicalSize window;
        shell::LogicalPosition at;
    };
    const Case cases[] = {
        {"plain", {1920, 1080}, 1, {900, 600}, {510, 240}},
        {"scale 2", {3840, 2160}, 2, {1800, 1200}, {510, 240}},
        {"odd room", {1921, 1081}, 1, {900, 600}, {510.5, 240.5}},
        {"larger than the monitor", {1280, 720}, 1, {2000, 600}, {0, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const shell::Monitor monitor{.size = c.monitor, .scale = c.scale, .primary = true};
        EXPECT_EQ(mv::centred_position(monitor, c.window), c.at);
    }
}

TEST(MainVisibility, TheParkedZoneStartsAtMinusSixteenThousandOnBothAxes) {
    EXPECT_TRUE(mv::in_parked_zone({-16000, -16000}));
    EXPECT_TRUE(mv::in_parked_zone({-32000, -32000}));
    EXPECT_FALSE(mv::in_parked_zone({-16000, -15999}));
    EXPECT_FALSE(mv::in_parked_zone({-15999, -16000}));
    EXPECT_FALSE(mv::in_parked_zone({0, -32000}));
}

TEST(MainVisibility, StateQueriesFollowTheMode) {
    struct Case {
        MainHiddenMode mode;
        bool hidden, recorder_hidden, normally_hidden_for_recorder;
    };
    const Case cases[] = {
        {MainHiddenMode::Visible, false, false, false},
        {MainHiddenMode::Hidden, false, false, false},
        {MainHiddenMode::HiddenForRecorder, false, true, true},
        {MainHiddenMode::Parked, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(mv::name_of(c.mode));
        mv::MainHiddenState state;
        state.commit(c.mode, std::nullopt);
        EXPECT_EQ(state.is_hidden(), c.hidden);
        EXPECT_EQ(state.is_recorder_hidden(), c.recorder_hidden);
        EXPECT_EQ(state.is_normally_hidden_for_recorder(), c.normally_hidden_for_recorder);
    }
}

TEST(MainWindow, FramesAdmitOurSchemesAndTheFramedHostTheTopFrameOnlyOurPages) {
    struct Case {
        const char* scheme;
        const char* host;
        bool production, development;          // in a frame
        bool top_production, top_development;  // as the window's own document
    };
    const Case cases[] = {
        {"ipc", "localhost", true, true, false, false},
        {"asset", "localhost", true, true, false, false},
        {"asset", "", true, true, false, false},
        {"mivor-app", "localhost", true, true, true, true},
        {"mivor-app", "elsewhere", true, true, false, false},
        {"https", "www.mivor.example", true, true, false, false},
        {"http", "www.mivor.example", false, false, false, false},
        {"https", "evil.mivor.example", false, false, false, false},
        {"https", "www.mivor.example.evil", false, false, false, false},
        {"http", "localhost", false, true, false, true},
        {"https", "localhost", false, true, false, true},
        {"ws", "localhost", false, true, false, false},
        {"http", "localhost.evil", false, false, false, false},
        {"http", "127.0.0.1", false, false, false, false},
        {"file", "", false, false, false, false},
        {"data", "", false, false, false, false},
        {"mivor", "record", false, false, false, false},
    };
    const lib::NavigationRules production{.framed_host = "www.mivor.example"};
    lib::NavigationRules development = production;
    development.development = true;
    const auto in_production = lib::navigation_policy(production);
    const auto in_development = lib::navigation_policy(development);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scheme) + "://" + c.host);
        EXPECT_EQ(in_production("main", c.scheme, c.host, false), c.production);
        EXPECT_EQ(in_development("main", c.scheme, c.host, false), c.development);
        EXPECT_EQ(in_production("main", c.scheme, c.host, true), c.top_production);
        EXPECT_EQ(in_development("main", c.scheme, c.host, true), c.top_development);
    }
}

TEST(MainWindow, TheValidationVariableSelectsTheBlankPageWhenSetEvenEmpty) {
    EXPECT_EQ(lib::main_start_page(nullptr), "index.html");
    EXPECT_EQ(lib::main_start_page(""), "index.html?validation=blank");
    EXPECT_EQ(lib::main_start_page("1"), "index.html?validation=blank");
    EXPECT_EQ(lib::main_start_page("\xff\xfe"), "index.html");
}

TEST(MainWindow, CaptureIdsReachThePageAsJsonStrings) {
    EXPECT_EQ(lib::capture_script("video.camera"),
              "window.__mivorHotkeyCapture && window.__mivorHotkeyCapture(\"video.camera\")");
    EXPECT_EQ(lib::capture_script(R"(a"b\c)"), R"(window.__mivorHotkeyCapture && window.__mivorHotkeyCapture("a\"b\\c"))");
    EXPECT_EQ(lib::capture_script("\xff"), "window.__mivorHotkeyCapture && window.__mivorHotkeyCapture(\"hotkey\")");
}

}  // namespace
