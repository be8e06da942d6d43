// The settings view of the program's own front end (embedded table, production policy) in a real
// web view, behind the program's setup hook and dispatch with real X11 global shortcuts: the
// user opens Settings, sees each binding's status (a bare key refused by the engine), records a
// shortcut with real key presses, saves it (it then fires system-wide), changes two recording
// defaults and saves them; both files land in the configuration directory. A screenshot is kept
// in <build>/web-screens/settings.png.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app_context/app_context.h"
#include "assets/embedded_table.h"
#include "base/json/parse.h"
#include "base/json/write.h"
#include "base/process.h"
#include "dispatch/dispatcher.h"
#include "dispatch/shell_host.h"
#include "front_end.h"
#include "lib/main_page.h"
#include "lib/setup_hook.h"
#include "lib/shell_context.h"
#include "platform/hotkeys/global_shortcuts.h"
#include "runtime/runtime.h"
#include "support/headless_display.h"
#include "support/program_front_end.h"
#include "support/scoped_env.h"
#include "support/shell_fixture.h"
#include "support/temp_dir.h"
#include "support/x11_keyboard.h"

namespace {

namespace fs = std::filesystem;
namespace shell = platform::shell;
using base::json::Value;

// The press helper finds and focuses the window by this title, so it has to match the title given
// to create_window below.
constexpr const char* kTitle = "Mivor settings under test";

// What the user does, run in the page once it has loaded. `press` asks the test for real key
// presses on the window; `report` ends the run with what the view showed.
constexpr const char* kUser = R"JS(
window.addEventListener('load', async () => {
  const ipc = window.__mivorIpc;
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (what, test) => {
    for (let waited = 0; waited < 30000; waited += 100) {
      const value = test();
      if (value) return value;
      await sleep(100);
    }
    throw new Error('gave up waiting for ' + what);
  };
  const button = (root, text) => [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
  const row = (leaf) => document.querySelector('.binding[data-leaf="' + leaf + '"]');
  const chord = (leaf) => row(leaf).querySelector('.chord').textContent;
  const rows = () => Object.fromEntries([...document.querySelectorAll('.binding')].map((r) => [
    r.dataset.leaf,
    [r.querySelector('.chord').textContent, r.querySelector('.badge').textContent,
     (r.querySelector('.binding-problem') || {}).textContent || ''],
  ]));
  const field = (label) => [...document.querySelectorAll('.defaults label')].find((l) => l.textContent.startsWith(label));
  const seen = {};
  try {
    (await until('the Settings button', () => button(document, 'Settings'))).click();
    await until('the bindings', () => row('image.capture.region'));
    seen.before = rows();

    button(row('image.capture.region'), 'Record').click();
    await until('the recorder', () => chord('image.capture.region') === 'Press a shortcut…');
    await ipc.invoke('press', { mods: [], key: 'q' });
    seen.bareKey = (await until('the refusal', () => row('image.capture.region').querySelector('.binding-hint.quiet') === null &&
                                                    row('image.capture.region').querySelector('.binding-hint'))).textContent;
    await ipc.invoke('press', { mods: ['Control', 'Alt'], key: 'r' });
    await until('the recorded shortcut', () => chord('image.capture.region') === 'Ctrl + Alt + R');
    seen.recorded = rows()['image.capture.region'];

    button(document, 'Save shortcuts').click();
    seen.shortcutsSaved = (await until('the saved shortcuts', () => document.querySelector('.hotkeys .settings-done'))).textContent;
    seen.after = rows();

    // The saved shortcut is now the desktop's: pressing it starts the region capture in the main
    // view, which first asks where to capture.
    await ipc.invoke('press', { mods: ['Control', 'Alt'], key: 'r' });
    seen.fired = (await until('the capture', () => document.querySelector('.rp-phase') &&
                                                  document.querySelector('.rp-phase').textContent.includes('Choosing') &&
                                                  document.querySelector('.rp-phase'))).textContent;

    field('Include computer audio').querySelector('input').click();
    const shape = field('Shape').querySelector('select');
    shape.value = 'square';
    shape.dispatchEvent(new Event('change', { bubbles: true }));
    (await until('the defaults changed', () => !button(document, 'Save defaults').disabled && button(document, 'Save defaults'))).click();
    seen.defaultsSaved = (await until('the saved defaults', () => document.querySelector('.defaults .settings-done'))).textContent;
    seen.text = document.querySelector('.settings-view').innerText;
  } catch (e) {
    seen.exception = String(e);
    seen.text = document.body.innerText;
  }
  await ipc.invoke('report', seen);
});
)JS";

// A file that cannot be opened yields an empty string, because nothing is inserted from the
// unopened buffer. The JSON parse assertions below then fail and print that empty text.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// This returns the named member of the report as text. A string member comes back bare, and any
// other member as compact JSON, for example `["Ctrl + Alt + R","Not saved yet",""]`. It returns
// "<absent>" when the report is not an object or lacks the member.
std::string member(const Value& value, std::string_view name) {
    const Value* found = value.object() ? base::json::find(*value.object(), name) : nullptr;
    if (!found) return "<absent>";
    return found->string() ? *found->string() : base::json::to_compact(*found);
}

// Members are built in declaration order, so the temporary directory exists before the two XDG
// variables point inside it. The configuration path is derived from that same directory.
// Destruction runs in reverse order.
class SettingsView : public ::testing::Test {
protected:
    // Only an empty answer lets the test go on. Any other text fails it before a window or file is
    // made, and that text becomes the failure message.
    void SetUp() override { ASSERT_EQ(testing_x11::outside_headless_session(), ""); }
    testing_media::TempDir dir;
    testing_support::ScopedEnv data_home{"XDG_DATA_HOME", (dir.path() / "data").string()};
    testing_support::ScopedEnv config_home{"XDG_CONFIG_HOME", (dir.path() / "config").string()};
    fs::path config = dir.path() / "config/com.tarnwick.mivor";
};

TEST_F(SettingsView, RecordsAShortcutByKeyPressesAndSavesBothSettingsFiles) {
    // The bindings are written before the harness runs, so the setup hook starts from these three
    // rows.
    fs::create_directories(config);
    // One working binding, one bare key the engine refuses, one capture without a shortcut.
    std::ofstream(config / "hotkeys.json") << R"([
  {"leaf_id": "image.capture.full_screen", "mods": ["Super", "Shift"], "code": "Digit1", "enabled": true},
  {"leaf_id": "video.capture", "mods": [], "code": "KeyQ", "enabled": true},
  {"leaf_id": "image.capture.region", "mods": [], "code": "", "enabled": false}
])";

    testing_shell::ProgramFrontEnd program;
    testing_shell::ShellHarness harness;
    ASSERT_TRUE(program.bind(harness));
    // The main window first, with the user's script; the setup hook keeps it and does the rest.
    harness.setups.push_back([](shell::App& app) -> base::Status {
        // As the program's own main window does: captures wait for the page's word.
        lib::install_main_page_gate(app);
        // The 900x760 size at the origin matches the "900x760+0+0" crop of the screenshot. The
        // user's script runs in the page as an init script.
        auto made = app.create_window({.label = "main", .url = "index.html", .title = kTitle,
                                       .inner_size = shell::LogicalSize{900, 760},
                                       .position = shell::LogicalPosition{0, 0}, .init_scripts = {kUser}});
        // A failed window creation ends setup with that error, so the run fails instead of waiting
        // for a report that never comes.
        if (!made) return base::fail(made.error());
        return {};
    });
    // This runs after the window setup above. Relaunching is a no-op here, and the global
    // shortcuts come from the real X11 back end.
    harness.setups.push_back([](shell::App& app) {
        return lib::run_setup_hook(app, {.restart_launcher = [] {},
                                         .global_shortcuts = [](const shell::App& app) {
                                             // Each task the shortcut back end hands over goes
                                             // through the copied app handle's post. The result of
                                             // post is ignored.
                                             return platform::hotkeys::make_x11_global_shortcuts(
                                                 [app](std::function<void()> task) { (void)app.post(std::move(task)); });
                                         }});
    });

    // Key presses run off the main thread, which has to stay free to deliver them to the page.
    testing_x11::Keyboard keyboard;
    ASSERT_TRUE(keyboard.ok());
    std::vector<std::thread> helpers;
    // The arguments are read leniently: non-string mods are skipped and a missing key stays empty.
    // The page's `invoke('press')` settles only when the helper thread resolves after the chord is
    // sent, so the script can await each key press.
    harness.commands["press"] = [&](shell::App&, shell::Invocation& call) {
        std::vector<std::string> mods;
        std::string key;
        if (const auto* args = call.args().object()) {
            if (const auto* list = base::json::find(*args, "mods"); list && list->array())
                for (const auto& m : *list->array())
                    if (m.string()) mods.push_back(*m.string());
            if (const auto* k = base::json::find(*args, "key"); k && k->string()) key = *k->string();
        }
        // mods and key are copied into the thread, and the resolver is moved in. The keyboard is
        // shared by reference, which is why every helper is joined before the test ends.
        helpers.emplace_back([&keyboard, mods, key, resolver = std::move(call.resolver)]() mutable {
            // The key goes where the focus is: pressed before the focus has moved, on a busy
            // machine, it lands nowhere.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // Each round asks for focus, then polls up to 20 times at 50 ms, about one second,
            // before asking again. After 30 seconds without focus the chord is sent anyway.
            while (std::chrono::steady_clock::now() < limit) {
                keyboard.focus_window(kTitle);
                bool focused = false;
                for (int poll = 0; poll < 20 && !(focused = keyboard.focus_is_in(kTitle)); ++poll)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (focused) break;
            }
            // This gives the page a moment after the focus change before the keys arrive.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            keyboard.chord(mods, key);
            resolver.json(nullptr);
        });
    };
    Value report;
    const fs::path shot = fs::path(MIVOR_BUILD_DIR) / "web-screens" / "settings.png";
    fs::create_directories(shot.parent_path());
    // The old screenshot is removed first, so the existence check at the end only passes if this
    // run wrote one.
    fs::remove(shot);
    // The page gets its answer at once. A helper waits one second, grabs the root window cropped
    // to the main window's area, and then exits the app with 0 whether or not the grab worked.
    harness.commands["report"] = [&](shell::App& app, shell::Invocation& call) {
        report = call.args();
        call.resolver.json(nullptr);
        helpers.emplace_back([&shot, handle = app] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            (void)base::run({.program = "import",
                             .args = {"-window", "root", "-crop", "900x760+0+0", "+repage", shot.string()},
                             .timeout = std::chrono::seconds(30)});
            handle.exit(0);
        });
    };

    // The run is capped at 120 seconds. A nonzero code prints the whole report.
    const int code = harness.run(std::chrono::seconds(120));
    // Helpers still hold references to keyboard, shot and the app handle, so all of them are
    // joined before any assertion can return.
    for (auto& helper : helpers) helper.join();
    ASSERT_EQ(code, 0) << base::json::to_compact(report);
    // An exception member means a step in the script timed out or threw. The page text taken then
    // is printed to show where it stopped.
    ASSERT_EQ(member(report, "exception"), "<absent>") << member(report, "text");

    // Each binding with the engine's status; the bare key with the engine's own reason.
    const std::string before = member(report, "before");
    // Each row is [chord, badge, problem] in compact JSON, so the whole entry is searched as one
    // substring.
    EXPECT_NE(before.find(R"("image.capture.full_screen":["Super + Shift + 1","Active",""])"), std::string::npos) << before;
    // The row's problem text is the engine's lowercase reason. The hint shown while recording,
    // checked below, is the same reason capitalised and ending with a period.
    EXPECT_NE(before.find(R"x("video.capture":["Q","Cannot be used","only F1 to F24 and Print Screen work without a modifier key (Ctrl, Alt, Shift or Super)"])x"),
              std::string::npos)
        << before;
    EXPECT_NE(before.find(R"("image.capture.region":["Not set","Off",""])"), std::string::npos) << before;
    EXPECT_EQ(member(report, "bareKey"),
              "Only F1 to F24 and Print Screen work without a modifier key (Ctrl, Alt, Shift or Super).");
    // Before saving, the new chord shows with a "Not saved yet" badge.
    EXPECT_EQ(member(report, "recorded"), R"(["Ctrl + Alt + R","Not saved yet",""])");
    EXPECT_EQ(member(report, "shortcutsSaved"), "Shortcuts saved.");
    EXPECT_NE(member(report, "after").find(R"("image.capture.region":["Ctrl + Alt + R","Active",""])"), std::string::npos)
        << member(report, "after");
    // This text appears only if the saved Ctrl+Alt+R, pressed as a real key, reached the page
    // through the global shortcut.
    EXPECT_NE(member(report, "fired").find("Choosing what to capture"), std::string::npos);
    EXPECT_EQ(member(report, "defaultsSaved"), "Defaults saved.");

    // The files as the engine writes them.
    const std::string hotkeys = read_all(config / "hotkeys.json");
    auto saved = base::json::parse(hotkeys);
    ASSERT_TRUE(saved) << hotkeys;
    const std::string compact = base::json::to_compact(*saved);
    // The engine writes the recorded chord as mods ["Ctrl","Alt"] with code "KeyR", enabled.
    EXPECT_NE(compact.find(R"({"leaf_id":"image.capture.region","mods":["Ctrl","Alt"],"code":"KeyR","enabled":true})"),
              std::string::npos)
        << hotkeys;
    // The refused bare key is kept in the file unchanged; refusal only shows up in its status.
    EXPECT_NE(compact.find(R"({"leaf_id":"video.capture","mods":[],"code":"KeyQ","enabled":true})"), std::string::npos) << hotkeys;
    const std::string defaults = read_all(config / "mivo_defaults.json");
    auto written = base::json::parse(defaults);
    ASSERT_TRUE(written) << defaults;
    // The whole file is compared. Only include_system_audio true and shape "square" come from the
    // user's two changes in the script.
    EXPECT_EQ(base::json::to_compact(*written),
              R"({"video.capture":{"source":"","camera_device_id":null,"mic_device_id":null},)"
              R"("audio.capture":{"mic_device_id":null,"include_system_audio":true,"mic_on_start":null},)"
              R"("camera.overlay":{"shape":"square","visible_on_start":false,"device_id":null},)"
              R"("main.window":{"visible_on_start":true}})");
    // The screenshot is taken after the report, so this checks the helper's grab finished before
    // the join.
    EXPECT_TRUE(fs::exists(shot)) << shot;
}

}  // namespace
