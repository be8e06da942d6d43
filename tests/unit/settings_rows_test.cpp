// The hotkey and recording-defaults rows of the command table: names, modes and arguments in
// reading order, and calls through the dispatch against the state the setup hook manages.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "base/json/write.h"
#include "dispatch/dispatcher.h"
#include "dispatch/row_groups.h"
#include "dispatch/table.h"
#include "hotkey_config/presets.h"
#include "hotkey_config/state.h"
#include "mivo_defaults/store.h"
#include "hotkey_config/registration.h"
#include "runtime/runtime.h"
#include "support/dispatch_fixture.h"
#include "support/sync_calls.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using base::json::Object;
using base::json::Value;
using testing_dispatch::describe;

// The settings group is compared row by row, in the order settings_rows() returns it, against the
// table below. A row that is added, dropped or moved changes the count or the name found at an
// index.
TEST(SettingsRows, NamesModesAndArgumentsInReadingOrder) {
    // Each expected row has its command name and its arguments as key and kind pairs, in the order
    // the row declares them.
    const struct {
        const char* name;
        std::vector<std::pair<std::string, dispatch::Kind>> args;
    } expected[] = {
        {"get_hotkeys", {{"app", dispatch::Kind::App}, {"state", dispatch::Kind::State}}},
        {"get_mivo_defaults", {{"state", dispatch::Kind::State}}},
        {"list_presets", {}},
        {"refresh_hotkeys",
         {{"app", dispatch::Kind::App}, {"state", dispatch::Kind::State}, {"registrar", dispatch::Kind::State}}},
        {"set_hotkeys",
         {{"app", dispatch::Kind::App},
          {"state", dispatch::Kind::State},
          {"registrar", dispatch::Kind::State},
          {"bindings", dispatch::Kind::Record}}},
        {"set_mivo_defaults",
         {{"app", dispatch::Kind::App}, {"state", dispatch::Kind::State}, {"defaults", dispatch::Kind::Record}}},
    };
    const auto rows = dispatch::settings_rows();
    // ASSERT rather than EXPECT, so the indexed loop below never reads past the end of either
    // array.
    ASSERT_EQ(rows.size(), std::size(expected));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].mode, dispatch::Mode::Sync) << expected[i].name;
        // set_mivo_defaults is the only row that answers null; every other row in the group
        // answers JSON.
        EXPECT_EQ(rows[i].answer, std::string_view(expected[i].name) == "set_mivo_defaults" ? dispatch::AnswerKind::Null
                                                                                             : dispatch::AnswerKind::Json)
            << expected[i].name;
        // The row's keys are copied into owned strings so the whole argument list, order included,
        // can be compared in one step with the expected pairs.
        std::vector<std::pair<std::string, dispatch::Kind>> args;
        for (const auto& a : rows[i].args) args.emplace_back(std::string(a.key), a.kind);
        EXPECT_EQ(args, expected[i].args) << expected[i].name;
        // The table selects the group's rows like any other.
        EXPECT_NE(dispatch::select(expected[i].name), nullptr) << expected[i].name;
    }
}

using Calls = testing_dispatch::SyncCalls;

// The host manages nothing here. A row that takes state fails with an error naming the field and
// the command. list_presets takes no arguments, so it still answers a JSON array.
TEST(SettingsRows, WithoutManagedStateTheCallNamesTheMissingState) {
    Calls c;
    EXPECT_TRUE(c.call("get_hotkeys").starts_with("error:state not managed for field `state` on command `get_hotkeys`"));
    EXPECT_EQ(c.call("list_presets").substr(0, 6), "json:[");
}

TEST(SettingsRows, HotkeysAndDefaultsAnswerFromTheManagedStateAndSaveToTheConfigFolder) {
    testing_media::TempDir dir;
    // set_mivo_defaults writes its file under XDG_CONFIG_HOME, so the variable points at the
    // temporary folder that is read back below.
    testing_support::ScopedEnv config("XDG_CONFIG_HOME", dir.path().string());
    Calls c;
    hotkey_config::HotkeyBinding binding;
    binding.leaf_id = "video.capture";
    binding.mods = {"Super", "Alt"};
    binding.code = "KeyR";
    binding.enabled = true;
    // The state is built from the pending rows of one binding. The expected get_hotkeys answer
    // goes through the same conversion, so the answer must be exactly those rows as compact JSON.
    c.host->manage_in_place<hotkey_config::HotkeyState>(hotkey_config::pending_rows({binding}));
    // A default-built store. The first read below shows main.window visible on start as true
    // before anything is set.
    c.host->manage_in_place<mivo_defaults::Store>();

    EXPECT_EQ(c.call("get_hotkeys"), "json:" + base::json::to_compact(hotkey_config::rows_to_json(
                                                   hotkey_config::pending_rows({binding}))));
    // Only an 18-character prefix is checked: the array's first preset object opens with its
    // leaf_id.
    EXPECT_EQ(c.call("list_presets").substr(0, 18), "json:[{\"leaf_id\":\"");

    const std::string first = c.call("get_mivo_defaults");
    EXPECT_TRUE(first.find("\"main.window\":{\"visible_on_start\":true}") != std::string::npos) << first;

    // The answer is json:null, which matches the row's Null answer kind. The next read shows the
    // new value.
    EXPECT_EQ(c.call("set_mivo_defaults", Object{{"defaults", Object{{"main.window", Object{{"visible_on_start", false}}}}}}),
              "json:null");
    EXPECT_TRUE(c.call("get_mivo_defaults").find("\"main.window\":{\"visible_on_start\":false}") != std::string::npos);
    // The set also saves the defaults to a file in the configured folder. The saved text has a
    // space after the colon, unlike the compact answers, so it is matched on its own pattern.
    const auto saved = base::read_file(dir.path() / "com.tarnwick.mivor/mivo_defaults.json");
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_NE(saved->find("\"visible_on_start\": false"), std::string::npos) << *saved;

    // A string where a record is expected is refused. The error names the argument and the
    // command.
    const std::string refused = c.call("set_mivo_defaults", Object{{"defaults", "circle"}});
    EXPECT_TRUE(refused.starts_with("error:invalid args `defaults` for command `set_mivo_defaults`: ")) << refused;
}

// Accepts every combination; counts what it was asked.
class CountingShortcuts final : public platform::hotkeys::GlobalShortcuts {
public:
    // Counters the test reads after each dispatched call.
    int registered = 0, released = 0;
    // Counts each request to release every shortcut and always reports success.
    base::Status unregister_all() override {
        ++released;
        return {};
    }
    // Counts each chord it is asked to register, ignores the handler and always succeeds.
    base::Status register_chord(const platform::hotkeys::Chord&, platform::hotkeys::Handler) override {
        ++registered;
        return {};
    }
};

// One enabled binding passed through set_hotkeys registers one chord, refreshes the tray once and
// saves hotkeys.json. refresh_hotkeys then goes through release and registration again, so every
// counter reaches two.
TEST(SettingsRows, SetHotkeysSavesAndRegistersAndRefreshRegistersAgain) {
    testing_media::TempDir dir;
    testing_support::ScopedEnv config("XDG_CONFIG_HOME", dir.path().string());
    Calls c;
    auto shortcuts = std::make_shared<CountingShortcuts>();
    int tray_refreshes = 0;
    c.host->manage_in_place<hotkey_config::HotkeyState>();
    // The registrar is managed by value. It holds the counting shortcuts, a string callback that
    // is ignored and a callback that counts tray refreshes; the set and refresh rows take it as
    // their registrar state.
    c.host->manage(hotkey_config::ShortcutRegistrar{shortcuts, [](const std::string&) {}, [&] { ++tray_refreshes; }});

    const std::string saved = c.call(
        "set_hotkeys", Object{{"bindings", base::json::Array{Object{{"leaf_id", "video.capture"},
                                                                    {"mods", base::json::Array{"Super", "Alt"}},
                                                                    {"code", "KeyR"},
                                                                    {"enabled", true}}}}});
    EXPECT_TRUE(saved.starts_with("json:[{\"leaf_id\":\"video.capture\"")) << saved;
    // The saved row reports the status ok, since the counting shortcuts accept every chord.
    EXPECT_NE(saved.find("\"status\":\"ok\""), std::string::npos) << saved;
    EXPECT_EQ(shortcuts->registered, 1);
    EXPECT_EQ(tray_refreshes, 1);
    EXPECT_NE(base::read_file(dir.path() / "com.tarnwick.mivor/hotkeys.json").value_or("").find("KeyR"), std::string::npos);

    EXPECT_EQ(c.call("refresh_hotkeys").substr(0, 6), "json:[");
    EXPECT_EQ(shortcuts->registered, 2);
    // By now each of the two rounds has released all shortcuts once.
    EXPECT_EQ(shortcuts->released, 2);
    EXPECT_EQ(tray_refreshes, 2);
    // A bindings value that is not an array is refused, naming the argument.
    EXPECT_TRUE(c.call("set_hotkeys", Object{{"bindings", "none"}}).starts_with("error:invalid args `bindings`"));
}

}  // namespace
