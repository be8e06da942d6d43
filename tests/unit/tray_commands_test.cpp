// The running tray over fake services: menu choices, the changes the front end makes (shared
// mivos, sign-in, uploads, the window's visibility, recordings) through the command table, the
// menus as status-item menus, and start at login as an autostart entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/files.h"
#include "base/json/write.h"
#include "dispatch/dispatcher.h"
#include "dispatch/row_groups.h"
#include "dispatch/table.h"
#include "runtime/runtime.h"
#include "support/dispatch_fixture.h"
#include "support/sync_calls.h"
#include "support/temp_dir.h"
#include "tray/autostart.h"
#include "tray/native_menu.h"
#include "tray/tray.h"

namespace {

namespace fs = std::filesystem;
using namespace tray;
using base::json::Object;
using base::json::Value;

// A tray whose services write down what they were asked.
struct Recorded {
    // Held in a shared_ptr because the dispatch host is later handed this same tray through
    // manage_shared.
    std::shared_ptr<Tray> tray = std::make_shared<Tray>();
    // One short text per service call, in call order. take() reads the list and clears it.
    std::vector<std::string> calls;
    // Every menu passed to set_menu is stored, so the size of this list counts how many times the
    // menu was rebuilt.
    std::vector<Menu> menus;
    // Sets what user_visible answers. A test can set it to an error to model a visibility state
    // that cannot be read.
    base::Result<bool> visible = true;
    // Answered both by main_window_exists and by ensure_main_window, so ensuring the window fails
    // whenever this is false.
    bool main_exists = true;
    bool autostart = false;
    // When set, set_autostart still records the request but returns a failure and leaves autostart
    // as it was.
    bool autostart_fails = false;

    Recorded() {
        auto& s = tray->services;
        s.set_menu = [this](const Menu& menu) { menus.push_back(menu); };
        s.set_icon = [this](IconKind kind) {
            calls.push_back(kind == IconKind::Idle ? "icon idle" : "icon recording");
            return true;
        };
        // Runs the task at once on the calling thread, so a handler's effects are visible as soon
        // as it returns.
        s.on_main_thread = [](std::function<void()> task) { task(); };
        s.fire_capture = [this](const std::string& leaf) { calls.push_back("capture " + leaf); };
        s.user_visible = [this] { return visible; };
        s.show_main = [this]() -> base::Status {
            calls.push_back("show");
            return {};
        };
        s.hide_main = [this]() -> base::Status {
            calls.push_back("hide");
            return {};
        };
        s.main_window_exists = [this] { return main_exists; };
        s.ensure_main_window = [this] {
            calls.push_back("ensure");
            return main_exists;
        };
        s.emit = [this](std::string_view event) -> base::Status {
            calls.push_back("emit " + std::string(event));
            return {};
        };
        s.write_clipboard = [this](const std::string& text) -> base::Status {
            calls.push_back("clipboard " + text);
            return {};
        };
        s.autostart_enabled = [this]() -> base::Result<bool> { return autostart; };
        // The request is recorded before the failure check, so a refused change still appears in
        // calls.
        s.set_autostart = [this](bool enable) -> base::Status {
            calls.push_back(enable ? "autostart on" : "autostart off");
            if (autostart_fails) return base::fail("read-only folder");
            autostart = enable;
            return {};
        };
        s.hotkeys = [] { return std::vector<hotkey_config::HotkeyBindingStatus>{}; };
        s.request_quit = [this] { calls.push_back("quit"); };
        s.sleeper = &never_wakes();
    }
    // The menu built last, by its entries' ids ("-" for separators, "[label]" for submenus).
    std::vector<std::string> last_ids() const {
        // Reads menus.back(), so at least one menu must have been built first.
        std::vector<std::string> ids;
        for (const auto& e : menus.back())
            ids.push_back(std::visit([](const auto& v) -> std::string {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, Separator>) return "-";
                else if constexpr (std::is_same_v<T, Submenu>) return "[" + v.label + "]";
                else return v.id;
            }, e));
        return ids;
    }
    std::optional<bool> autostart_check() const {
        for (const auto& e : menus.back())
            if (auto* check = std::get_if<CheckItem>(&e)) return check->checked;
        return std::nullopt;
    }
    // Leaves calls empty, so each check sees only the calls made since the previous take.
    std::vector<std::string> take() { return std::exchange(calls, {}); }

    // Blink threads of these tests sleep until the process ends; they never touch the icon. The
    // sleeper outlives every test, as the threads may first reach it after their test ended.
    static base::Sleeper& never_wakes() {
        // A function-local static is built on the first call and lives until the process exits, as
        // the existing note requires.
        static struct : base::Sleeper {
            void sleep(std::chrono::nanoseconds) override { std::this_thread::sleep_for(std::chrono::hours(24)); }
        } sleeper;
        return sleeper;
    }
};

// Recorded in the order c, b, a, so the list is newest first (a, b, c) and a is the last link.
// take() drops the calls the setup made.
void signed_in_with_three(Recorded& r) {
    update_auth(*r.tray, true);
    for (const char* url : {"https://m.example/v/c", "https://m.example/v/b", "https://m.example/v/a"})
        record_mivo(*r.tray, url, std::nullopt);
    r.take();
}

// Each case gets a fresh tray set up by signed_in_with_three. Capture ids are passed to
// fire_capture unchanged. copy_recent counts from zero over a, b, c, so 1 is b and +2 is c. Index
// 7 is past the end, and a minus sign, an empty suffix, trailing letters or an overflowing number
// do nothing. The window is visible, so toggling it hides it. Page choices show the window and
// then emit. Sign-out also ensures the window exists, while sign-in only shows it. Unknown ids and
// the upload placeholder make no call.
TEST(TrayCommands, MenuChoicesActThroughTheirServices) {
    const struct {
        std::string id;
        std::vector<std::string> calls;
    } cases[] = {
        {"video.capture", {"capture video.capture"}},
        {"mivo.new_menu", {"capture mivo.new_menu"}},
        {"recording.stop", {"capture recording.stop"}},
        {"audio.capture", {"capture audio.capture"}},
        {"mivo.copy_last", {"clipboard https://m.example/v/a"}},
        {"mivo.copy_recent.1", {"clipboard https://m.example/v/b"}},
        {"mivo.copy_recent.+2", {"clipboard https://m.example/v/c"}},
        {"mivo.copy_recent.7", {}},
        {"mivo.copy_recent.-1", {}},
        {"mivo.copy_recent.", {}},
        {"mivo.copy_recent.1x", {}},
        {"mivo.copy_recent.99999999999999999999999", {}},
        {"window.toggle", {"hide"}},
        {"open.settings", {"show", "emit tray:open-settings"}},
        {"open.shortcuts", {"show", "emit tray:open-shortcuts"}},
        {"sign_out", {"show", "ensure", "emit tray:sign-out"}},
        {"sign_in", {"show"}},
        {"quit", {"quit"}},
        {"uploading.placeholder", {}},
        {"no.such.entry", {}},
    };
    for (const auto& c : cases) {
        Recorded r;
        signed_in_with_three(r);
        handle_menu_event(*r.tray, c.id);
        EXPECT_EQ(r.take(), c.calls) << c.id;
    }
}

// A visibility state that cannot be read makes the toggle do nothing rather than guess.
TEST(TrayCommands, WindowToggleAndPageEventsFollowTheWindow) {
    Recorded r;
    r.visible = false;
    handle_menu_event(*r.tray, "window.toggle");
    EXPECT_EQ(r.take(), std::vector<std::string>{"show"});
    r.visible = std::unexpected(std::string("main visibility state is not registered"));
    handle_menu_event(*r.tray, "window.toggle");
    EXPECT_EQ(r.take(), std::vector<std::string>{});
    // Without the main window the settings event has no page to go to; sign-out builds it again.
    r.main_exists = false;
    handle_menu_event(*r.tray, "open.settings");
    handle_menu_event(*r.tray, "sign_out");
    // Without a main window, settings only shows. Sign-out shows and tries to ensure the window,
    // but ensuring fails, so no sign-out event is emitted.
    EXPECT_EQ(r.take(), (std::vector<std::string>{"show", "show", "ensure"}));
    handle_right_click(*r.tray);
    EXPECT_EQ(r.take(), std::vector<std::string>{"show"});
}

// Autostart starts out false, so the first click enables it, and the check mark follows the state
// the desktop reports.
TEST(TrayCommands, StartAtLoginToggleShowsTheStateTheDesktopHas) {
    Recorded r;
    handle_menu_event(*r.tray, "autostart");
    EXPECT_EQ(r.take(), std::vector<std::string>{"autostart on"});
    EXPECT_EQ(r.autostart_check(), true);
    handle_menu_event(*r.tray, "autostart");
    EXPECT_EQ(r.autostart_check(), false);
    // A failed change: the menu is made again with the check mark as it was, not as clicked.
    r.autostart_fails = true;
    const size_t built = r.menus.size();
    handle_menu_event(*r.tray, "autostart");
    // "autostart off" is left over from the second click, since take() was not called after it.
    // "autostart on" is the refused attempt.
    EXPECT_EQ(r.take(), (std::vector<std::string>{"autostart off", "autostart on"}));
    // Exactly one rebuild happens, and it shows the state that stayed (false), not the one that
    // was clicked.
    EXPECT_EQ(r.menus.size(), built + 1);
    EXPECT_EQ(r.autostart_check(), false);
}

// With no label, or one made only of blanks, the text is the fixed prefix plus the last non-empty
// path segment, and a trailing slash is ignored. A non-blank label is kept exactly, spaces
// included. "///" has no segment, so only the prefix remains, and a text with no slash is used
// whole.
TEST(TrayCommands, SharedMivosKeepFiveNewestFirstWithOneEntryPerLink) {
    const struct {
        const char* url;
        std::optional<std::string> label;
        const char* shown;
    } labels[] = {
        {"https://m.example/v/abc", std::nullopt, "Mivo abc"},
        {"https://m.example/v/abc/", std::nullopt, "Mivo abc"},
        {"https://m.example/v/abc", "  ", "Mivo abc"},
        {"https://m.example/v/abc", " Demo ", " Demo "},
        {"///", std::nullopt, "Mivo"},
        {"plain", std::nullopt, "Mivo plain"},
    };
    for (const auto& c : labels) EXPECT_EQ(mivo_label(c.url, c.label), c.shown) << c.url;

    Recorded r;
    update_auth(*r.tray, true);
    for (int i = 1; i <= 6; ++i) record_mivo(*r.tray, "https://m.example/v/" + std::to_string(i), std::nullopt);
    record_mivo(*r.tray, "https://m.example/v/4", "again");
    record_mivo(*r.tray, "", "ignored");
    auto s = r.tray->state->snapshot();
    std::vector<std::string> urls;
    for (const auto& m : s.recent) urls.push_back(m.url.substr(20));
    EXPECT_EQ(urls, (std::vector<std::string>{"4", "6", "5", "3", "2"}));
    EXPECT_EQ(s.last, (RecentMivo{"https://m.example/v/4", "again"}));

    // Forgetting the last one makes the next entry the copy item; forgetting all removes it and
    // its separator.
    forget_mivo(*r.tray, "https://m.example/v/4");
    EXPECT_EQ(r.tray->state->snapshot().last->url, "https://m.example/v/6");
    for (const char* u : {"6", "5", "3", "2"}) forget_mivo(*r.tray, std::string("https://m.example/v/") + u);
    EXPECT_EQ(r.tray->state->snapshot().last, std::nullopt);
    const auto ids = r.last_ids();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "mivo.copy_last"), 0);
    // This guards the counting from the end below. The end is used so that the check does not
    // depend on how many entries sit above.
    ASSERT_GE(ids.size(), 10u);
    EXPECT_EQ(ids[ids.size() - 10], "audio.capture");
    EXPECT_EQ(ids[ids.size() - 9], "-");
    EXPECT_EQ(ids[ids.size() - 8], "window.toggle");
}

TEST(TrayCommands, SignInUploadsVisibilityAndRecordingsRebuildTheMenu) {
    Recorded r;
    // The first call builds one menu. The identical second call must add none.
    set_window_visible(*r.tray, true);
    ASSERT_EQ(r.menus.size(), 1u);
    set_window_visible(*r.tray, true);
    EXPECT_EQ(r.menus.size(), 1u) << "an unchanged visibility rebuilds nothing";
    EXPECT_EQ(r.last_ids().front(), "sign_in");

    signed_in_with_three(r);
    set_uploading(*r.tray, true);
    // While an upload runs, the placeholder takes the top place that sign-in held before.
    EXPECT_EQ(r.last_ids().front(), "uploading.placeholder");

    set_recording_kind(r.tray, "Screen");
    EXPECT_TRUE(is_recording(*r.tray));
    // The icon changes once, and the menu shrinks to the stop entry, the window toggle and quit,
    // each separated.
    EXPECT_EQ(r.take(), std::vector<std::string>{"icon recording"});
    EXPECT_EQ(r.last_ids(), (std::vector<std::string>{"recording.stop", "-", "window.toggle", "-", "quit"}));
    EXPECT_TRUE(r.tray->state->snapshot().uploading) << "a recording start keeps the upload flag";

    // Signing out during a recording shows the signed-out menu at once and forgets what was shared;
    // the recording goes on, and its stop stays first in the menu.
    update_auth(*r.tray, false);
    EXPECT_EQ(r.last_ids(), (std::vector<std::string>{"recording.stop", "-", "sign_in", "-", "window.toggle", "autostart",
                                                      "-", "quit"}));
    const auto s = r.tray->state->snapshot();
    EXPECT_FALSE(s.uploading || s.last || !s.recent.empty());
    EXPECT_TRUE(is_recording(*r.tray));
}

// Accepts digits with an optional leading plus sign and leading zeros. It rejects an empty suffix,
// a lone plus, a minus, spaces on either side, ids without the prefix, and 18446744073709551616,
// which is 2^64 and so overflows a 64-bit size_t.
TEST(TrayCommands, RecentIndexes) {
    const struct {
        const char* id;
        std::optional<size_t> index;
    } cases[] = {
        {"mivo.copy_recent.1", 1}, {"mivo.copy_recent.+3", 3}, {"mivo.copy_recent.007", 7},
        {"mivo.copy_recent.", std::nullopt}, {"mivo.copy_recent.+", std::nullopt}, {"mivo.copy_recent.-1", std::nullopt},
        {"mivo.copy_recent. 1", std::nullopt}, {"mivo.copy_recent.1 ", std::nullopt},
        {"mivo.copy_recent.18446744073709551616", std::nullopt}, {"mivo.copy_last", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(recent_index(c.id), c.index) << c.id;
}

// "Cmd" as a whole modifier becomes "Super", while "CmdOrCtrl" passes through unchanged. In
// "Cmd++", the second plus is the key itself and is kept.
TEST(TrayCommands, MenusBecomeStatusItemMenusWithTheSuperKeyForCmd) {
    const struct {
        const char* in;
        const char* out;
    } accelerators[] = {
        {"Cmd+Shift+1", "Super+Shift+1"}, {"CmdOrCtrl+Q", "CmdOrCtrl+Q"}, {"Ctrl+Alt+K", "Ctrl+Alt+K"},
        {"F5", "F5"}, {"Cmd++", "Super++"},
    };
    for (const auto& c : accelerators) EXPECT_EQ(native_accelerator(c.in), c.out) << c.in;

    const Menu menu{MenuItem{"a", "Cut_<b>x</b>", false, "Cmd+X"}, Separator{}, CheckItem{"autostart", "Start at login", true, true},
                    Submenu{"Recent Mivos", true, {MenuItem{"mivo.copy_recent.1", "One"}}}};
    // Labels are copied as given, underscore and markup included. The enabled and checked flags
    // carry over, and a child with no accelerator gets an empty one.
    const auto native = to_native_menu(menu);
    using K = glimbar::MenuItemKind;
    ASSERT_EQ(native.size(), 4u);
    EXPECT_EQ(native[0].kind, K::Item);
    EXPECT_EQ(native[0].label, "Cut_<b>x</b>");
    EXPECT_FALSE(native[0].enabled);
    EXPECT_EQ(native[0].accelerator, "Super+X");
    EXPECT_EQ(native[1].kind, K::Separator);
    EXPECT_EQ(native[2].kind, K::Check);
    EXPECT_TRUE(native[2].checked);
    EXPECT_EQ(native[3].kind, K::Submenu);
    ASSERT_EQ(native[3].children.size(), 1u);
    EXPECT_EQ(native[3].children[0].id, "mivo.copy_recent.1");
    EXPECT_EQ(native[3].children[0].accelerator, "");
}

// A missing entry reads as disabled, and removing one that is missing succeeds.
TEST(TrayAutostart, AnEntryTheDesktopStartsAtLogin) {
    testing_media::TempDir dir;
    const fs::path file = dir.path() / "autostart/com.tarnwick.mivor.desktop";
    EXPECT_EQ(autostart_enabled(file), false);
    EXPECT_TRUE(disable_autostart(file).has_value()) << "removing a missing entry succeeds";

    ASSERT_TRUE(enable_autostart(file, "/opt/my $apps/mivor\"x").has_value());
    EXPECT_EQ(autostart_enabled(file), true);
    const auto text = base::read_file(file).value_or("");
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\nName=Mivor\n")) << text;
    // The Exec path is quoted, and the dollar sign and the inner double quote each get two
    // backslashes in the file. The space stays inside the quotes.
    EXPECT_NE(text.find("\nExec=\"/opt/my \\\\$apps/mivor\\\\\"x\"\n"), std::string::npos) << text;

    // A file that exists still counts as disabled when it holds either of these keys.
    for (const char* off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        std::ofstream(file) << "[Desktop Entry]\nExec=mivor\n" << off << "\n";
        EXPECT_EQ(autostart_enabled(file), false) << off;
    }
    ASSERT_TRUE(disable_autostart(file).has_value());
    EXPECT_FALSE(fs::exists(file));

    // A folder that cannot be made: the failure names the folder.
    std::ofstream(dir.path() / "blocked") << "a file";
    // "blocked" is a plain file, so the autostart folder beneath it cannot be created. The error
    // must start with "create <folder>: ".
    const auto refused = enable_autostart(dir.path() / "blocked/autostart/x.desktop", "/usr/bin/mivor");
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("create " + (dir.path() / "blocked/autostart").string() + ": ")) << refused.error();
}

using Calls = testing_dispatch::SyncCalls;

// Six tray rows in this fixed order, all synchronous and all answering null, each with "app" as
// its first argument key. select must return a pointer into the full rows() table, which shows
// that the tray rows are part of that table rather than a copy.
TEST(TrayRows, NamesArgumentsAndCallsOnTheBuiltTray) {
    const struct {
        const char* name;
        std::vector<std::string> keys;
    } expected[] = {
        {"set_auth_state", {"app", "signedIn"}},
        {"set_recording_state", {"app", "recording", "kind"}},
        {"tray_forget_mivo", {"app", "viewerUrl"}},
        {"tray_record_mivo", {"app", "viewerUrl", "label"}},
        {"tray_set_uploading", {"app", "uploading"}},
        {"tray_set_window_visible", {"app", "visible"}},
    };
    const auto rows = dispatch::tray_rows();
    ASSERT_EQ(rows.size(), std::size(expected));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].mode, dispatch::Mode::Sync);
        EXPECT_EQ(rows[i].answer, dispatch::AnswerKind::Null);
        std::vector<std::string> keys;
        for (const auto& a : rows[i].args) keys.emplace_back(a.key);
        EXPECT_EQ(keys, expected[i].keys) << expected[i].name;
        EXPECT_EQ(dispatch::select(expected[i].name), &*std::find_if(dispatch::rows().begin(), dispatch::rows().end(),
                                                                      [&](const auto& r) { return r.name == expected[i].name; }));
    }

    Calls c;
    // Before the tray is built the commands do nothing and still answer null.
    EXPECT_EQ(c.call("set_auth_state", Object{{"signedIn", true}}), "json:null");

    Recorded r;
    // From here on, every command reaches this same tray, so its state can be read straight after
    // each call.
    c.host->manage_shared(r.tray);
    const struct {
        const char* name;
        Value args;
        std::optional<std::string> kind;
    } recordings[] = {
        {"set_recording_state", Object{{"recording", true}}, "Screen"},
        {"set_recording_state", Object{{"recording", true}, {"kind", ""}}, ""},
        {"set_recording_state", Object{{"recording", false}, {"kind", "Camera"}}, std::nullopt},
        {"set_recording_state", Object{{"recording", true}, {"kind", "Camera"}}, "Camera"},
    };
    for (const auto& rec : recordings) {
        EXPECT_EQ(c.call(rec.name, rec.args), "json:null");
        EXPECT_EQ(r.tray->state->snapshot().recording_kind, rec.kind) << base::json::to_compact(rec.args);
    }
    EXPECT_EQ(c.call("set_auth_state", Object{{"signedIn", true}}), "json:null");
    // q is recorded without a label, so its label is derived. r is recorded and then forgotten,
    // which leaves q as the last link.
    EXPECT_EQ(c.call("tray_record_mivo", Object{{"viewerUrl", "https://m.example/v/q"}}), "json:null");
    EXPECT_EQ(c.call("tray_record_mivo", Object{{"viewerUrl", "https://m.example/v/r"}, {"label", "Demo"}}), "json:null");
    EXPECT_EQ(c.call("tray_forget_mivo", Object{{"viewerUrl", "https://m.example/v/r"}}), "json:null");
    EXPECT_EQ(c.call("tray_set_uploading", Object{{"uploading", true}}), "json:null");
    EXPECT_EQ(c.call("tray_set_window_visible", Object{{"visible", true}}), "json:null");
    const auto s = r.tray->state->snapshot();
    EXPECT_TRUE(s.signed_in && s.uploading && s.window_visible);
    EXPECT_EQ(s.last, (RecentMivo{"https://m.example/v/q", "Mivo q"}));
    // A string where a boolean is expected is refused with an error that names both the key and
    // the command.
    const std::string refused = c.call("tray_set_uploading", Object{{"uploading", "yes"}});
    EXPECT_TRUE(refused.starts_with("error:invalid args `uploading` for command `tray_set_uploading`")) << refused;
}

}  // namespace
