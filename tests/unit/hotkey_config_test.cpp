/*
 * Tests the hotkey configuration layer: the fixed preset list, the JSON reader's accepted forms
 * and exact error texts, the indented written form, and the `repair` pass that renames legacy
 * presets, drops earlier duplicates and moves an old menu chord. Loading is driven through
 * ConfigDir, a per-test temporary config folder that also captures what `load` logs. Those tests
 * pin down which on-disk situations fall back to the defaults silently, which log a parse error,
 * and when a legacy file is backed up and rewritten. The last tests cover locating the config
 * folder from XDG_CONFIG_HOME and the flat JSON rows that HotkeyState answers with.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/json/write.h"
#include "commands/app_dirs.h"
#include "commands/hotkeys.h"
#include "mivo_defaults/store.h"
#include "hotkey_config/binding.h"
#include "hotkey_config/bindings_file.h"
#include "hotkey_config/presets.h"
#include "hotkey_config/state.h"
#include "../support/scoped_env.h"
#include "../support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using hotkey_config::HotkeyBinding;

// Returns the file's bytes, or an "<unreadable: ...>" marker carrying the read error. A failed
// read then shows up in an EXPECT_EQ diff instead of passing for an empty file.
std::string slurp(const fs::path& path) {
    auto bytes = base::read_file(path);
    return bytes ? *bytes : "<unreadable: " + bytes.error() + ">";
}

// Binary mode keeps the bytes exactly as given. The temporary stream flushes and closes at the end
// of the statement. If the folder is missing, opening fails and nothing is written, with no error
// reported.
void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Builds a binding with no legacy preset, in the aggregate's field order: leaf id, preset, mods,
// code, enabled.
HotkeyBinding bound(std::string leaf_id, std::vector<std::string> mods, std::string code, bool enabled) {
    return {std::move(leaf_id), std::nullopt, std::move(mods), std::move(code), enabled};
}

// The compact JSON pins both the content and the order of the rows. Later tests index
// default_bindings and loaded lists by these positions (menu first, full-screen shot second), so
// reordering presets breaks them as well.
TEST(HotkeyPresets, TheTenRowsInOrderWithTheirKeys) {
    EXPECT_EQ(
        base::json::to_compact(commands::list_presets()),
        R"([{"leaf_id":"mivo.new_menu","label":"New Mivo selector","group":"Mivor","description":"Open the same capture chooser shown by the New Mivo menu."},)"
        R"({"leaf_id":"image.capture.full_screen","label":"Full screen","group":"Image","description":"Capture the entire primary display."},)"
        R"({"leaf_id":"image.capture.window","label":"Window","group":"Image","description":"Pick a window from a list, then capture it."},)"
        R"({"leaf_id":"image.capture.region","label":"Region","group":"Image","description":"Drag to select a screen region, then capture it."},)"
        R"({"leaf_id":"video.capture","label":"Full screen","group":"Video","description":"Start recording the full screen (no microphone)."},)"
        R"({"leaf_id":"video.capture.window","label":"Window","group":"Video","description":"Pick a window, then record just that window."},)"
        R"({"leaf_id":"video.capture.region","label":"Region","group":"Video","description":"Drag to select a region, then record it."},)"
        R"({"leaf_id":"meeting.capture","label":"Record meeting","group":"Meeting","description":"Start a meeting recording and choose the meeting source."},)"
        R"({"leaf_id":"video.camera","label":"Camera","group":"Video","description":"Record from the webcam as a selfie video mivo."},)"
        R"({"leaf_id":"audio.capture","label":"Voice note","group":"Audio","description":"Start an audio-only recording from the default microphone."}])");
}

// Each case either reads into `bindings` or fails with `error`. Error texts are compared exactly,
// so a reader change must keep their wording.
TEST(HotkeyBindingReader, ReadsEveryFormAndRefusesWithTheReadersTexts) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<HotkeyBinding> bindings;  // when it reads
        const char* error;                    // when it does not
    };
    // The expected result for three different spellings: a plain object, an object with extra
    // keys, and the five-element positional array.
    const HotkeyBinding shot = bound("image.capture.window", {"Super", "Shift"}, "Digit2", true);
    // A legacy entry reads with an empty leaf id and keeps its preset name, which `repair` renames
    // later.
    HotkeyBinding legacy = bound("", {"Super"}, "KeyW", true);
    legacy.preset = "tray:rec:window";
    const Case cases[] = {
        {"empty list", "[]", {}, nullptr},
        {"object", R"([{"leaf_id":"image.capture.window","mods":["Super","Shift"],"code":"Digit2","enabled":true}])",
         {shot}, nullptr},
        {"other keys skipped whatever their value",
         R"([{"label":{"a":[1,null]},"leaf_id":"image.capture.window","mods":["Super","Shift"],"code":"Digit2","enabled":true,"x":null}])",
         {shot}, nullptr},
        {"positional", R"([["image.capture.window",null,["Super","Shift"],"Digit2",true]])", {shot}, nullptr},
        {"legacy preset, no leaf id", R"([{"preset":"tray:rec:window","mods":["Super"],"code":"KeyW","enabled":true}])",
         {legacy}, nullptr},
        {"null preset", R"([{"preset":null,"mods":[],"code":"","enabled":false}])", {bound("", {}, "", false)}, nullptr},
        {"surrounding whitespace", " \n[]\t\n", {}, nullptr},
        {"missing enabled", R"([{"leaf_id":"a","mods":[],"code":"KeyA"}])", {}, "missing field `enabled`"},
        {"missing mods", R"([{"code":"KeyA","enabled":true}])", {}, "missing field `mods`"},
        {"missing code", R"([{"mods":[],"enabled":true}])", {}, "missing field `code`"},
        {"duplicate", R"([{"code":"KeyA","mods":[],"code":"KeyB","enabled":true}])", {}, "duplicate field `code`"},
        {"null leaf id", R"([{"leaf_id":null,"mods":[],"code":"","enabled":true}])", {},
         "invalid type: null, expected a string"},
        {"null enabled", R"([{"mods":[],"code":"","enabled":null}])", {}, "invalid type: null, expected a boolean"},
        {"number among mods", R"([{"mods":["Super",1],"code":"","enabled":true}])", {},
         "invalid type: integer `1`, expected a string"},
        {"mods not a list", R"([{"mods":"Super","code":"","enabled":true}])", {},
         "invalid type: string \"Super\", expected a sequence"},
        {"four elements", R"([["a",null,[],"KeyA"]])", {},
         "invalid length 4, expected struct HotkeyBinding with 5 elements"},
        {"six elements", R"([["a",null,[],"KeyA",true,1]])", {},
         "invalid length 6, expected struct HotkeyBinding with 5 elements"},
        {"empty element", "[[]]", {}, "invalid length 0, expected struct HotkeyBinding with 5 elements"},
        {"element a text", R"(["video.capture"])", {},
         "invalid type: string \"video.capture\", expected struct HotkeyBinding"},
        {"one bad element fails all",
         R"([{"mods":[],"code":"","enabled":true},{"mods":[],"code":"","enabled":1}])", {},
         "invalid type: integer `1`, expected a boolean"},
        {"top level object", "{}", {}, "invalid type: map, expected a sequence"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = hotkey_config::read_bindings(c.text);
        // A non-null `error` selects the failing path; bindings are compared only when the read
        // succeeds.
        if (c.error) {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error(), c.error);
        } else {
            // Streaming the error into the assertion shows why a read that should have worked did
            // not.
            ASSERT_TRUE(read.has_value()) << read.error();
            EXPECT_EQ(*read, c.bindings);
        }
    }
    // Not JSON at all: the parser's own text, whatever its wording.
    for (const char* text : {"", "[] x", "[{]", "[1,]"}) {
        SCOPED_TRACE(text);
        // Only the failure itself is checked here, because these texts come from the JSON parser
        // rather than the binding reader.
        EXPECT_FALSE(hotkey_config::read_bindings(text).has_value());
    }
}

// The written form uses two-space indentation and leaves out the preset. Reading it back and
// writing again gives identical text, so one write is a fixed point.
TEST(HotkeyBindingsFile, WrittenFormIsPrettyWithoutPresetAndReadsBack) {
    HotkeyBinding with_preset = bound("video.capture", {"Super", "Alt"}, "KeyR", true);
    with_preset.preset = "tray:rec:window";
    const std::vector<HotkeyBinding> list = {with_preset, bound("", {}, "", false)};
    const std::string text = hotkey_config::bindings_file_text(list);
    EXPECT_EQ(text,
              "[\n"
              "  {\n"
              "    \"leaf_id\": \"video.capture\",\n"
              "    \"mods\": [\n"
              "      \"Super\",\n"
              "      \"Alt\"\n"
              "    ],\n"
              "    \"code\": \"KeyR\",\n"
              "    \"enabled\": true\n"
              "  },\n"
              "  {\n"
              "    \"leaf_id\": \"\",\n"
              "    \"mods\": [],\n"
              "    \"code\": \"\",\n"
              "    \"enabled\": false\n"
              "  }\n"
              "]");
    // An empty list is written as "[]" with nothing between the brackets.
    EXPECT_EQ(hotkey_config::bindings_file_text({}), "[]");

    auto back = hotkey_config::read_bindings(text);
    ASSERT_TRUE(back.has_value()) << back.error();
    // The written text has no preset, so the expected read-back has it cleared.
    with_preset.preset.reset();
    EXPECT_EQ(*back, (std::vector<HotkeyBinding>{with_preset, list[1]}));
    // Because a second write reproduces the text byte for byte, a file that was just written
    // compares equal to its own rewrite.
    EXPECT_EQ(hotkey_config::bindings_file_text(*back), text);
}

// Defaults follow the preset list one-to-one and by index.
TEST(HotkeyBindingsFile, DefaultsEnableOnlyTheFullScreenShot) {
    const auto defaults = hotkey_config::default_bindings();
    ASSERT_EQ(defaults.size(), 10u);
    const auto presets = hotkey_config::available_presets();
    // Leaf ids are compared pairwise, so defaults and presets must keep the same length and order.
    for (std::size_t i = 0; i < defaults.size(); ++i) {
        SCOPED_TRACE(presets[i].leaf_id);
        EXPECT_EQ(defaults[i].leaf_id, presets[i].leaf_id);
        EXPECT_FALSE(defaults[i].preset.has_value());
        // From the third row on, every default has no chord and is disabled; the first two rows
        // are checked separately below.
        if (i >= 2) {
            EXPECT_EQ(defaults[i], bound(presets[i].leaf_id, {}, "", false));
        }
    }
    // The menu default carries a chord but is disabled. Of the ten rows, only the full-screen shot
    // is enabled.
    EXPECT_EQ(defaults[0], bound("mivo.new_menu", {"Super", "Alt"}, "KeyK", false));
    EXPECT_EQ(defaults[1], bound("image.capture.full_screen", {"Super", "Shift"}, "Digit1", true));
}

// `repair` edits the list in place and returns whether it changed anything.
TEST(HotkeyBindingsFile, RepairRenamesLegacyPresetsKeepsTheLastDuplicateAndMovesTheOldMenuChord) {
    struct Case {
        const char* name;
        std::vector<HotkeyBinding> in;
        std::vector<HotkeyBinding> out;
        bool changed;
    };
    // Builds an enabled Super+W binding carrying a preset name. The optional leaf id is used for
    // the case where a preset stands beside a leaf id.
    const auto legacy = [](std::string preset, std::string leaf_id = "") {
        HotkeyBinding b = bound(std::move(leaf_id), {"Super"}, "KeyW", true);
        b.preset = std::move(preset);
        return b;
    };
    // Clearing an unknown preset, or a preset that stands beside a leaf id, counts as no change.
    // True comes only from a rename, a dropped duplicate or the moved Shift+Super+K menu chord. In
    // the second case both recordings become video.capture: the earlier one is removed and the
    // later one keeps its place after audio.capture.
    const Case cases[] = {
        {"every legacy name",
         {legacy("tray:shot:fullscreen"), legacy("tray:shot:window"), legacy("tray:shot:region"),
          legacy("tray:rec:fullscreen+audio"), legacy("tray:rec:stop"), legacy("open_app")},
         {bound("image.capture.full_screen", {"Super"}, "KeyW", true),
          bound("image.capture.window", {"Super"}, "KeyW", true),
          bound("image.capture.region", {"Super"}, "KeyW", true), bound("video.capture", {"Super"}, "KeyW", true),
          bound("recording.stop", {"Super"}, "KeyW", true), bound("app.open", {"Super"}, "KeyW", true)},
         true},
        {"window and region recordings both become the full-screen one; the later wins",
         {legacy("tray:rec:window"), bound("audio.capture", {}, "", false),
          [&] { auto b = legacy("tray:rec:region"); b.code = "KeyR"; return b; }()},
         {bound("audio.capture", {}, "", false), bound("video.capture", {"Super"}, "KeyR", true)},
         true},
        {"unknown preset or preset beside a leaf id: cleared, no change",
         {legacy("tray:rec:nonsense"), legacy("tray:rec:window", "audio.capture")},
         {bound("", {"Super"}, "KeyW", true), bound("audio.capture", {"Super"}, "KeyW", true)},
         false},
        {"bindings without a leaf id are never duplicates",
         {bound("", {}, "", false), bound("", {}, "", false)},
         {bound("", {}, "", false), bound("", {}, "", false)},
         false},
        {"old menu chord in either order",
         {bound("mivo.new_menu", {"Shift", "Super"}, "KeyK", true)},
         {bound("mivo.new_menu", {"Super", "Alt"}, "KeyK", true)},
         true},
        {"other menu chords stay",
         {bound("mivo.new_menu", {"Super", "Shift", "Alt"}, "KeyK", true),
          bound("image.capture.window", {"Super", "Shift"}, "KeyK", true)},
         {bound("mivo.new_menu", {"Super", "Shift", "Alt"}, "KeyK", true),
          bound("image.capture.window", {"Super", "Shift"}, "KeyK", true)},
         false},
        {"menu chord on another key stays",
         {bound("mivo.new_menu", {"Super", "Shift"}, "KeyJ", false)},
         {bound("mivo.new_menu", {"Super", "Shift"}, "KeyJ", false)},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy, because `repair` mutates its argument and the case table is const.
        auto list = c.in;
        EXPECT_EQ(hotkey_config::repair(list), c.changed);
        EXPECT_EQ(list, c.out);
    }
}

// A configuration folder for one test, with what `load` wrote to its log.
struct ConfigDir {
    // Each ConfigDir owns a fresh temporary tree, which is removed with it.
    testing_media::TempDir temp;
    fs::path dir = temp / "config";
    fs::path file = dir / "hotkeys.json";
    // The backup name is fixed; the tests check its existence to learn whether `load` made a
    // backup.
    fs::path backup = dir / "hotkeys.json.pre-menu-framework-bak";
    // Collects everything `load` logs. The silent paths are expected to leave it empty.
    std::ostringstream log;

    // Creates the folder up front, so most tests start from an existing empty config folder.
    ConfigDir() { fs::create_directories(dir); }
    // Passes the folder as a successful Result, the same shape that folder location yields.
    std::vector<HotkeyBinding> load() { return hotkey_config::load(base::Result<fs::path>(dir), log); }
};

TEST(HotkeyBindingsFile, MissingFileGivesTheDefaultsAndCreatesNothing) {
    ConfigDir config;
    // With the folder itself gone, `load` recreates it (see below) but writes no file into it.
    fs::remove(config.dir);
    EXPECT_EQ(config.load(), hotkey_config::default_bindings());
    EXPECT_TRUE(fs::is_directory(config.dir));
    EXPECT_TRUE(fs::is_empty(config.dir));
    EXPECT_EQ(config.log.str(), "");
}

// An empty list is not treated like a missing file. Every preset is appended disabled, the
// full-screen shot included, and the menu row keeps its chord.
TEST(HotkeyBindingsFile, AnEmptyListGetsEveryPresetDisabledAndStaysAsItIs) {
    ConfigDir config;
    put(config.file, "[]");
    auto expected = std::vector<HotkeyBinding>{};
    for (const auto& preset : hotkey_config::available_presets())
        expected.push_back(hotkey_config::disabled_binding(preset.leaf_id));
    EXPECT_EQ(config.load(), expected);
    EXPECT_EQ(expected[0], bound("mivo.new_menu", {"Super", "Alt"}, "KeyK", false));
    EXPECT_EQ(expected[1], bound("image.capture.full_screen", {}, "", false));
    // Appending rows alone is not a repair, so the file keeps its "[]" and no backup is made.
    EXPECT_EQ(slurp(config.file), "[]");
    EXPECT_FALSE(fs::exists(config.backup));
    EXPECT_EQ(config.log.str(), "");
}

TEST(HotkeyBindingsFile, AnUnparsableFileIsLoggedAndLeftAlone) {
    // Four texts: the wrong top-level type, nothing at all, an entry missing `enabled`, and
    // trailing text after a valid list.
    const char* texts[] = {"{}", "", R"([{"mods":[],"code":"KeyA"}])", "[] trailing"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        ConfigDir config;
        put(config.file, text);
        EXPECT_EQ(config.load(), hotkey_config::default_bindings());
        // The expected log line is built from the reader's own error, so this test follows any
        // change to the reader's wording.
        const auto error = hotkey_config::read_bindings(text).error();
        // One line per failure, naming the file path, the reader's error and the fallback.
        EXPECT_EQ(config.log.str(), "[hotkey] parse " + config.file.string() + " failed: " + error +
                                        " — using defaults\n");
        // The unparsable file is left byte for byte, with no backup, so the user can correct it.
        EXPECT_EQ(slurp(config.file), text);
        EXPECT_FALSE(fs::exists(config.backup));
    }
}

// These cases fail before any parsing, and `load` logs nothing for them.
TEST(HotkeyBindingsFile, AFileThatCannotBeReadGivesTheDefaultsSilently) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because none of the planting lambdas capture
        // anything.
        void (*plant)(const fs::path& file);
    };
    const Case cases[] = {
        {"fifo (never opened for reading)", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
        {"folder", [](const fs::path& f) { fs::create_directory(f); }},
        {"link to a FIFO",
         [](const fs::path& f) {
             // The link target "fifo" is relative, so it resolves next to the link inside the
             // config folder.
             ASSERT_EQ(::mkfifo((f.parent_path() / "fifo").c_str(), 0600), 0);
             fs::create_symlink("fifo", f);
         }},
        {"larger than the cap",
         [](const fs::path& f) { put(f, "[" + std::string(hotkey_config::kBindingsFileCap, ' ') + "]"); }},
        {"not UTF-8", [](const fs::path& f) { put(f, "[] \xff"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigDir config;
        c.plant(config.file);
        EXPECT_EQ(config.load(), hotkey_config::default_bindings());
        EXPECT_EQ(config.log.str(), "");
        EXPECT_FALSE(fs::exists(config.backup));
    }
}

// The legacy preset tray:rec:window becomes video.capture in the first row. The other nine presets
// are appended after it, beginning with the menu row.
TEST(HotkeyBindingsFile, ALegacyFileIsBackedUpOnceAndRewritten) {
    ConfigDir config;
    const std::string old = R"([{"preset":"tray:rec:window","mods":["Super"],"code":"KeyW","enabled":true,"label":"x"}])";
    put(config.file, old);

    const auto loaded = config.load();
    ASSERT_EQ(loaded.size(), 10u);
    EXPECT_EQ(loaded[0], bound("video.capture", {"Super"}, "KeyW", true));
    EXPECT_EQ(loaded[1], bound("mivo.new_menu", {"Super", "Alt"}, "KeyK", false));
    // The appended rows skip any leaf id already present, so video.capture appears exactly once.
    EXPECT_EQ(std::ranges::count(loaded, std::string("video.capture"), &HotkeyBinding::leaf_id), 1);
    EXPECT_EQ(config.log.str(), "");
    // The backup holds the original bytes, including the preset and the unknown "label" key.
    EXPECT_EQ(slurp(config.backup), old);
    // Only the repaired list is written, without the preset, the unknown key or the appended rows.
    EXPECT_EQ(slurp(config.file),
              "[\n  {\n    \"leaf_id\": \"video.capture\",\n    \"mods\": [\n      \"Super\"\n    ],\n"
              "    \"code\": \"KeyW\",\n    \"enabled\": true\n  }\n]");

    // A later repair keeps the backup of the first.
    put(config.file, R"([{"leaf_id":"mivo.new_menu","mods":["Super","Shift"],"code":"KeyK","enabled":true}])");
    // The old Shift+Super+K menu chord is moved to Super+Alt+K, and its enabled flag is kept.
    const auto again = config.load();
    EXPECT_EQ(again[0], bound("mivo.new_menu", {"Super", "Alt"}, "KeyK", true));
    // The backup already exists, so the second repair leaves the first backup's content alone.
    EXPECT_EQ(slurp(config.backup), old);
    // Only the repaired list is written, through the same writer that bindings_file_text uses.
    EXPECT_EQ(slurp(config.file), hotkey_config::bindings_file_text({again[0]}));

    // The rewritten file needs no repair: nothing is written on the next start.
    const auto before = fs::last_write_time(config.file);
    EXPECT_EQ(config.load(), again);
    // An unchanged modification time shows that `load` wrote nothing for a file that needed no
    // repair.
    EXPECT_EQ(fs::last_write_time(config.file), before);
}

TEST(HotkeyBindingsFile, AnEntryAtTheBackupPathIsNeverReplaced) {
    ConfigDir config;
    // fs::exists follows links and reports false here, but the entry still blocks the backup path.
    fs::create_symlink("nowhere", config.backup);  // a dangling link is still an entry
    put(config.file, R"([{"preset":"open_app","mods":[],"code":"","enabled":false}])");
    EXPECT_EQ(config.load()[0], bound("app.open", {}, "", false));
    EXPECT_TRUE(fs::is_symlink(config.backup));
    // Nothing was written through the link, because its target never came into being.
    EXPECT_FALSE(fs::exists(config.dir / "nowhere"));
    EXPECT_EQ(config.log.str(), "");
}

// Clearing an unknown preset is not a repair, so no backup is made. The leafless row is kept and
// the ten presets are appended, making eleven rows.
TEST(HotkeyBindingsFile, AnUnknownPresetWithoutLeafIdSurvivesLoading) {
    ConfigDir config;
    put(config.file, R"([{"preset":"tray:gone","mods":["Alt"],"code":"KeyG","enabled":true}])");
    const auto loaded = config.load();
    ASSERT_EQ(loaded.size(), 11u);
    EXPECT_EQ(loaded[0], bound("", {"Alt"}, "KeyG", true));
    EXPECT_FALSE(fs::exists(config.backup));
}

TEST(HotkeyBindingsFile, AFolderThatCannotBeHadGivesTheDefaultsWithALine) {
    ConfigDir config;
    // A failed folder Result is logged under "config_path failed" with the app_config_dir prefix,
    // and the defaults are returned.
    EXPECT_EQ(hotkey_config::load(base::Result<fs::path>(std::unexpected("no HOME")), config.log),
              hotkey_config::default_bindings());
    EXPECT_EQ(config.log.str(), "[hotkey] config_path failed: app_config_dir: no HOME\n");

    std::ostringstream log;
    // A regular file placed where a folder must be makes creating "plain/sub" fail.
    put(config.temp / "plain", "");
    EXPECT_EQ(hotkey_config::load(base::Result<fs::path>(config.temp / "plain" / "sub"), log),
              hotkey_config::default_bindings());
    // Only the prefix is checked, because the rest of the line comes from the operating system.
    EXPECT_TRUE(log.str().starts_with("[hotkey] config_path failed: create config dir: ")) << log.str();
}

TEST(HotkeyBindingsFile, BothSettingsFilesLieInTheLocatedFolderWithTheirOwnErrorTexts) {
    testing_media::TempDir temp;
    {
        // Sets XDG_CONFIG_HOME for this block only; ScopedEnv restores it when the block ends.
        testing_support::ScopedEnv config_home("XDG_CONFIG_HOME", temp.path().string());
        const auto located = commands::locate_app_config_dir();
        ASSERT_TRUE(located.has_value()) << located.error();
        EXPECT_EQ(*located, temp / "com.tarnwick.mivor");
        // Locating only computes the path. The folder exists afterwards because config_path
        // creates it, as checked below.
        EXPECT_FALSE(fs::exists(*located)) << "locating creates nothing";
        EXPECT_EQ(hotkey_config::config_path(located), temp / "com.tarnwick.mivor" / "hotkeys.json");
        EXPECT_EQ(mivo_defaults::config_path(located), temp / "com.tarnwick.mivor" / "mivo_defaults.json");
        EXPECT_TRUE(fs::is_directory(*located));
    }
    // A folder that cannot be located (no HOME and no home in the password database).
    const base::Result<fs::path> located = base::fail("neither XDG_CONFIG_HOME nor HOME names an absolute directory");
    // The two settings modules wrap the same location error with different prefixes.
    EXPECT_EQ(hotkey_config::config_path(located).error(), "app_config_dir: " + located.error());
    EXPECT_EQ(mivo_defaults::config_path(located).error(), "resolve config dir: " + located.error());
}

TEST(HotkeyState, RowsStartPendingAndAnswerAsFlatObjects) {
    // pending_rows starts every row as "pending" with a null error.
    hotkey_config::HotkeyState state(hotkey_config::pending_rows({bound("video.capture", {"Super"}, "KeyR", true)}));
    EXPECT_EQ(base::json::to_compact(commands::get_hotkeys(state)),
              R"([{"leaf_id":"video.capture","mods":["Super"],"code":"KeyR","enabled":true,"status":"pending","error":null}])");
    // `replace` swaps the whole row list: each row is a binding, a status and an error text.
    state.replace({{bound("audio.capture", {}, "", true), "invalid", "empty key code"}});
    EXPECT_EQ(base::json::to_compact(commands::get_hotkeys(state)),
              R"([{"leaf_id":"audio.capture","mods":[],"code":"","enabled":true,"status":"invalid","error":"empty key code"}])");
}

}  // namespace
