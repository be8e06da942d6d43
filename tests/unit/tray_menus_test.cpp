// The tray's menus from snapshots: signed out, idle (upload, accelerators, recent mivos) and
// recording, each written out one line per entry; and the small text functions.
#include <gtest/gtest.h>

#include "tray/menus.h"

namespace {

using namespace tray;

// "id|label|flags|accelerator" per entry; submenus indented.
void render(const Menu& menu, std::vector<std::string>& lines, const std::string& indent = "") {
    // Disabled and accelerator suffixes appear only when they apply, while a check item always
    // shows checked or unchecked.
    for (const auto& entry : menu) {
        if (const auto* item = std::get_if<MenuItem>(&entry))
            lines.push_back(indent + item->id + "|" + item->label + (item->enabled ? "" : "|disabled") +
                            (item->accelerator ? "|" + *item->accelerator : ""));
        else if (const auto* check = std::get_if<CheckItem>(&entry))
            lines.push_back(indent + check->id + "|" + check->label + (check->checked ? "|checked" : "|unchecked"));
        else if (std::holds_alternative<Separator>(entry))
            lines.push_back(indent + "---");
        else {
            // Any entry that is not an item, check item or separator is taken to be a submenu;
            // std::get throws if it is not.
            const auto& sub = std::get<Submenu>(entry);
            // The submenu's label goes in brackets, and its entries follow, indented two more
            // spaces per level.
            lines.push_back(indent + "[" + sub.label + "]");
            render(sub.items, lines, indent + "  ");
        }
    }
}
std::vector<std::string> lines(const Menu& menu) {
    std::vector<std::string> out;
    render(menu, out);
    return out;
}

// Line by line, so a failure names the first entry that differs.
void expect_lines(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
    // Walks to the longer length and pads the shorter side with "(none)", so missing or extra
    // entries also fail; only the first difference is reported.
    for (size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
        const std::string a = i < actual.size() ? actual[i] : "(none)", e = i < expected.size() ? expected[i] : "(none)";
        if (a != e) {
            ADD_FAILURE() << "entry " << i << ": got [" << a << "], expected [" << e << "]";
            return;
        }
    }
}

// Builds a binding status from a leaf, modifiers and key code, with the second and last fields
// empty; status defaults to "ok" and the row to enabled.
hotkey_config::HotkeyBindingStatus row(std::string leaf, std::vector<std::string> mods, std::string code,
                                       std::string status = "ok", bool enabled = true) {
    return {{std::move(leaf), std::nullopt, std::move(mods), std::move(code), enabled}, std::move(status), std::nullopt};
}

// Signed out, the user can still get the main window back and stop a running recording.
TEST(TrayMenus, SignedOutOffersTheWindowAndARunningRecordingsStop) {
    TrayStateInner s;
    s.window_visible = true;
    // The boolean argument drives the autostart check, and the last argument is the current time
    // in ms.
    EXPECT_EQ(lines(signed_out_menu(s, true, 0)),
              (std::vector<std::string>{"sign_in|Sign In…", "---", "window.toggle|Hide Mivor",
                                        "autostart|Start at login|checked", "---", "quit|Quit Mivor"}));
    s.window_visible = false;
    s.recording_kind = "Screen";
    s.recording_started_ms = 1'000'000;
    // Elapsed 1,065,000 − 1,000,000 = 65,000 ms shows as 1:05; the stop item goes first, ahead of
    // sign-in.
    EXPECT_EQ(lines(signed_out_menu(s, false, 1'065'000)),
              (std::vector<std::string>{"recording.stop|Stop Recording (Screen · 1:05)", "---", "sign_in|Sign In…", "---",
                                        "window.toggle|Show Mivor", "autostart|Start at login|unchecked", "---",
                                        "quit|Quit Mivor"}));
}

TEST(TrayMenus, IdleWithUploadAcceleratorsAndRecentMivos) {
    TrayStateInner s;
    s.signed_in = true;
    s.uploading = true;
    s.window_visible = false;
    s.recent = {{"u0", "Newest"}, {"u1", "A label of exactly thirty-six chars!"}, {"u2", std::string(40, 'x')},
                {"u3", "Label with _mnemonic_ and <b>markup</b>"}};
    s.last = RecentMivo{"u0", "A long last label that goes on and on"};
    // Only ok, enabled rows with a usable key get accelerators; the conflict, pending, empty-code,
    // Fn and disabled rows show none.
    const std::vector<hotkey_config::HotkeyBindingStatus> hotkeys = {
        row("image.capture.full_screen", {"Super", "Shift"}, "Digit1"),
        row("image.capture.region", {"Option", "Control"}, "KeyR"),
        row("video.capture", {"Super"}, "F5", "conflict"),
        row("video.capture.window", {"Super"}, "F6", "pending"),
        row("audio.capture", {"Super"}, ""),
        row("meeting.capture", {"Fn"}, "KeyM"),
        row("video.camera", {"Super"}, "KeyC", "ok", false),
        row("mivo.new_menu", {"Super"}, "KeyN"),
        row("mivo.new_menu", {"Super", "Alt"}, "KeyK"),  // a later row for the same leaf wins
    };
    // The recent submenu skips index 0 and numbers the rest from 1; labels are cut to 36 scalars
    // (the 40 x's to 35 plus "…"), and markup and underscores pass through as text.
    expect_lines(lines(signed_in_menu(s, hotkeys, false, 0)),
              (std::vector<std::string>{
                  "uploading.placeholder|Uploading mivo…|disabled",
                  "---",
                  "mivo.new_menu|New Mivo...|Cmd+Alt+K",
                  "---",
                  "image.capture.full_screen|Screenshot|Cmd+Shift+1",
                  "image.capture.window|Screenshot Window…",
                  "image.capture.region|Screenshot Region…|Alt+Ctrl+R",
                  "---",
                  "video.capture|Record Screen",
                  "video.capture.window|Record Window…",
                  "video.capture.region|Record Region…",
                  "meeting.capture|Record Meeting…",
                  "video.camera|Record Camera",
                  "---",
                  "audio.capture|Voice Note",
                  "---",
                  "mivo.copy_last|Copy Link — A long last label that goes on …",  // 31 scalars, then "…"
                  "[Recent Mivos]",
                  "  mivo.copy_recent.1|A label of exactly thirty-six chars!",
                  "  mivo.copy_recent.2|" + std::string(35, 'x') + "…",
                  "  mivo.copy_recent.3|Label with _mnemonic_ and <b>markup…",
                  "---",
                  "window.toggle|Show Mivor",
                  "open.settings|Settings…",
                  "open.shortcuts|Shortcuts…",
                  "autostart|Start at login|unchecked",
                  "---",
                  "sign_out|Sign Out",
                  "---",
                  "quit|Quit Mivor",
              }));

    // One recent mivo and a last one: the separator and the copy item, no submenu.
    TrayStateInner one;
    // With a single recent entry, the submenu has nothing past index 0 and so does not appear.
    one.recent = {{"u0", "Only"}};
    one.last = one.recent[0];
    auto l = lines(signed_in_menu(one, {}, false, 0));
    EXPECT_EQ(std::count(l.begin(), l.end(), "mivo.copy_last|Copy Link — Only"), 1);
    EXPECT_EQ(std::count_if(l.begin(), l.end(), [](const std::string& x) { return x.starts_with("["); }), 0);
    // Not uploading, so no placeholder; with no hotkey rows, the new-mivo item has no accelerator.
    EXPECT_EQ(l.front(), "mivo.new_menu|New Mivo...");
}

TEST(TrayMenus, RecordingShowsElapsedTimeAndNoUploadPlaceholder) {
    TrayStateInner s;
    s.recording_kind = "Screen";
    s.recording_started_ms = 1'000'000;
    s.uploading = true;
    s.window_visible = true;
    // While recording, the menu shrinks to stop, window toggle and quit, and the upload
    // placeholder is hidden; 125,000 ms shows as 2:05.
    EXPECT_EQ(lines(signed_in_menu(s, {}, true, 1'125'000)),
              (std::vector<std::string>{"recording.stop|Stop Recording (Screen · 2:05)", "---", "window.toggle|Hide Mivor",
                                        "---", "quit|Quit Mivor"}));
    // A start in the future counts as no time at all.
    EXPECT_EQ(lines(signed_in_menu(s, {}, true, 5))[0], "recording.stop|Stop Recording (Screen · 0:00)");
}

TEST(TrayMenus, TextFunctions) {
    // Minutes are not wrapped into hours: 3725 seconds gives 62:05.
    EXPECT_EQ(format_duration(65'000), "1:05");
    EXPECT_EQ(format_duration((62 * 60 + 5) * 1000), "62:05");
    // Partial seconds are dropped, so 999 ms is 0:00.
    EXPECT_EQ(format_duration(999), "0:00");
    // Super becomes Cmd, and the Digit and Key prefixes are stripped from codes.
    EXPECT_EQ(format_accelerator({"Super", "Shift"}, "Digit1"), "Cmd+Shift+1");
    EXPECT_EQ(format_accelerator({"Super", "Alt"}, "KeyK"), "Cmd+Alt+K");
    EXPECT_EQ(format_accelerator({}, "F5"), "F5");
    // Fn has no accelerator form, so the whole binding gets none.
    EXPECT_EQ(format_accelerator({"Fn"}, "F5"), std::nullopt);
    // A code without a known prefix is passed through as written, and a bare "Key" strips to
    // nothing.
    EXPECT_EQ(format_accelerator({"Shift"}, "Digi1"), "Shift+Digi1");
    EXPECT_EQ(format_accelerator({"Shift"}, "Key"), "Shift+");
    // Counts code points rather than bytes: a limit of 5 keeps four characters plus "…", a label
    // at the limit is unchanged, and a limit of 0 leaves only "…".
    EXPECT_EQ(truncate_label("héllo wörld", 5), "héll…");
    EXPECT_EQ(truncate_label("abc", 3), "abc");
    EXPECT_EQ(truncate_label("abc", 0), "…");
}

}  // namespace
