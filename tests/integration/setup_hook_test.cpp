// The program's setup hook on a real shell: it makes the main window, registers the hotkey and
// recording-defaults state (keeping state that is already there), clears stale audio-only files
// with a breadcrumb, and leaves the version file for the launcher refresh.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "base/files.h"
#include "hotkey_config/registration.h"
#include "hotkey_config/state.h"
#include "lib/main_window.h"
#include "lib/setup_hook.h"
#include "mivo_defaults/store.h"
#include "support/headless_display.h"
#include "support/scoped_env.h"
#include "support/shell_fixture.h"
#include "support/temp_dir.h"
#include "telemetry/recording_client.h"

namespace {

namespace fs = std::filesystem;
namespace shell = platform::shell;
using testing_support::ScopedEnv;

TEST(SetupHook, MakesTheMainWindowRegistersSettingsStateAndClearsStaleAudio) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_media::TempDir dir;
    ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
    ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "config").string());
    const fs::path recordings = dir.path() / "data/com.tarnwick.mivor/recordings";
    fs::create_directories(recordings);
    // A voice note's movie left behind over a week ago goes; a newer one, and a finished note the
    // library lists however old, stay.
    for (const char* name : {"mivor-audio-old.mov", "mivor-audio-new.mov", "mivor-audio-old.mov.audio.m4a"})
        std::ofstream(recordings / name) << "x";
    for (const char* name : {"mivor-audio-old.mov", "mivor-audio-old.mov.audio.m4a"})
        fs::last_write_time(recordings / name, fs::file_time_type::clock::now() - std::chrono::hours(24 * 8));
    auto client = std::make_shared<telemetry::RecordingClient>();
    telemetry::bind_client(client);

    int launcher_refreshes = 0;
    bool had_window = false, hotkeys = false, kept_defaults = false;
    testing_shell::ShellHarness harness;
    harness.setups.push_back([](shell::App& app) -> base::Status {
        // Defaults someone registered first stay in place.
        mivo_defaults::MivoDefaults earlier;
        earlier.overlay.shape = "square";
        app.manage_in_place<mivo_defaults::Store>(earlier);
        return {};
    });
    harness.setups.push_back([&](shell::App& app) {
        return lib::run_setup_hook(app, {.restart_launcher = [&] { ++launcher_refreshes; }});
    });
    harness.run_handlers.push_back([&](shell::App& app, shell::RunEvent& event) {
        if (!std::holds_alternative<shell::Ready>(event)) return;
        had_window = app.window_by_label("main").has_value();
        hotkeys = app.state<hotkey_config::HotkeyState>() != nullptr &&
                  !app.state<hotkey_config::HotkeyState>()->snapshot().empty();
        kept_defaults = app.state<mivo_defaults::Store>()->get().overlay.shape == "square";
        app.exit(0);
    });
    EXPECT_EQ(harness.run(), 0);
    telemetry::bind_client(nullptr);

    EXPECT_TRUE(had_window);
    EXPECT_TRUE(hotkeys);
    EXPECT_TRUE(kept_defaults);
    EXPECT_EQ(launcher_refreshes, 1);
    EXPECT_EQ(base::read_file(dir.path() / "config/com.tarnwick.mivor/last_launched_version").value_or(""), "0.0.673");
    EXPECT_FALSE(fs::exists(recordings / "mivor-audio-old.mov"));
    EXPECT_TRUE(fs::exists(recordings / "mivor-audio-new.mov"));
    EXPECT_TRUE(fs::exists(recordings / "mivor-audio-old.mov.audio.m4a"));
    using Entry = telemetry::RecordingClient::Entry;
    EXPECT_EQ(client->breadcrumbs(), (std::vector<Entry>{{"audio_only_artifact_reaper", telemetry::Level::Info,
                                                          "deleted 1 stale native audio artifacts"}}));
}

// Without a display to grab keys on, the hotkey state and the shortcuts are managed all the same:
// the hotkey commands answer, and each enabled binding says why it does not work.
TEST(SetupHook, HotkeysStayManagedWhenTheShortcutBackEndCannotStart) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_media::TempDir dir;
    ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
    ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "config").string());
    fs::create_directories(dir.path() / "config/com.tarnwick.mivor");
    std::ofstream(dir.path() / "config/com.tarnwick.mivor/hotkeys.json")
        << R"([{"leaf_id": "video.capture", "mods": ["Ctrl", "Alt"], "code": "KeyR", "enabled": true}])";

    std::vector<hotkey_config::HotkeyBindingStatus> rows;
    bool registrar = false;
    testing_shell::ShellHarness harness;
    harness.setups.push_back([](shell::App& app) {
        return lib::run_setup_hook(app, {.global_shortcuts = [](const shell::App&) {
                                             return platform::hotkeys::make_x11_global_shortcuts([](auto) {}, ":97");
                                         }});
    });
    harness.run_handlers.push_back([&](shell::App& app, shell::RunEvent& event) {
        if (!std::holds_alternative<shell::Ready>(event)) return;
        auto state = app.state<hotkey_config::HotkeyState>();
        auto shortcuts = app.state<hotkey_config::ShortcutRegistrar>();
        registrar = shortcuts != nullptr;
        if (state && shortcuts) {
            std::ostringstream log;
            hotkey_config::register_all(*state, *shortcuts->shortcuts, shortcuts->fire, log);
            rows = state->snapshot();
        }
        app.exit(0);
    });
    EXPECT_EQ(harness.run(), 0);
    ASSERT_TRUE(registrar) << "the hotkey commands would answer \"state not managed\"";
    const auto it = std::ranges::find_if(rows, [](const auto& row) { return row.binding.leaf_id == "video.capture"; });
    ASSERT_NE(it, rows.end());
    EXPECT_EQ(it->status, "conflict");
    EXPECT_EQ(it->error, "global shortcuts unavailable: open X display: cannot connect to \":97\"");
}

// The recording windows' pages share the main page's web process, and the camera overlay's sets up
// that process's media stack as it loads, seconds on a busy machine during which the main page
// neither painted nor heard a shortcut. The windows are built by the hook; their pages load once
// the main page has said it is ready, never before; the blank validation page never says so, and
// the validation shows the overlay itself: there they load at once. The main page here says it is
// ready only once the test has looked.
TEST(SetupHook, TheRecordingPagesWaitForTheMainPageUnlessItIsTheValidationPage) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    struct Case {
        const char* name;
        std::optional<const char*> validation;  // MIVOR_CAPTURE_VALIDATION_MODE, when set
    };
    for (const Case& c : {Case{"the front end", std::nullopt}, Case{"the validation page", ""}}) {
        SCOPED_TRACE(c.name);
        testing_media::TempDir dir;
        ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
        ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "config").string());
        ScopedEnv validation(lib::kValidationModeVariable,
                             c.validation ? std::optional<std::string>(*c.validation) : std::nullopt);

        const auto recording_windows = [](const shell::App& app) {
            return int(app.window_by_label("camera-overlay").has_value()) +
                   int(app.window_by_label("recorder-controls").has_value());
        };
        testing_shell::ShellHarness harness;
        // The main page asks whether it may say it is ready and, once answered, says so; the
        // recording windows' pages tell that they loaded.
        harness.page("/index.html", testing_shell::script_page(R"JS(
          if (location.hash) return ipc.invoke('recording_window_loaded', {});
          await ipc.invoke('main_page_loaded', {});
          await ipc.emit('mivor:page-ready', null);)JS"));
        std::optional<int> at_ready, before_main_page_ready;
        std::set<std::string> loaded;
        harness.commands["main_page_loaded"] = [&](shell::App&, shell::Invocation& call) {
            before_main_page_ready = int(loaded.size());
            call.resolver.json(nullptr);
        };
        harness.commands["recording_window_loaded"] = [&](shell::App& app, shell::Invocation& call) {
            loaded.insert(call.caller.window_label);
            call.resolver.json(nullptr);
            if (loaded.size() == 2 && before_main_page_ready) app.exit(0);
        };
        harness.setups.push_back([](shell::App& app) { return lib::run_setup_hook(app, {}); });
        harness.run_handlers.push_back([&](shell::App& app, shell::RunEvent& event) {
            if (std::holds_alternative<shell::Ready>(event)) at_ready = recording_windows(app);
        });
        // The validation page is blank: nothing tells when it loaded, so the test ends once the
        // recording windows have.
        if (c.validation) before_main_page_ready = -1;
        EXPECT_EQ(harness.run(std::chrono::seconds(120)), 0) << "loaded: " << loaded.size();
        EXPECT_EQ(at_ready, 2) << "the hook builds both windows";
        if (!c.validation) {
            EXPECT_EQ(before_main_page_ready, 0);
        }
        EXPECT_EQ(loaded, (std::set<std::string>{"camera-overlay", "recorder-controls"}));
    }
}

}  // namespace
