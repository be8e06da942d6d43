// The main window's looks, measured in the built front end in a real web view with the program's
// own dispatch behind it, in both themes: every enabled button's text against what is really
// behind it (WCAG contrast, at least 4.5:1) in the main view and in Settings; a shortcut row that
// keeps its layout while it records a key; Settings asking before it drops unsaved edits; Start off
// with the reason said while a window source has no window; a refused start said in the pinned
// message place, in view however far the page scrolls, leaving the buttons where they were; and a
// real recording whose timer box and control row keep their size and place through recording,
// paused and resumed. Screenshots of each state are kept in <build>/web-screens/.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/json/write.h"
#include "base/process.h"
#include "lib/setup_hook.h"
#include "main_visibility/main_visibility.h"
#include "support/front_end_window.h"
#include "support/headless_display.h"
#include "support/program_front_end.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_front_end;
namespace shell = platform::shell;

// The page's own measure of a button: its text colour against what really lies behind it,
// composed through every translucent layer (WCAG 2 relative luminance and contrast).
constexpr const char* kContrast = R"JS(
const rgba = (css) => {
  const parts = css.match(/rgba?\(([^)]+)\)/)[1].split(/[ ,/]+/).filter(Boolean).map(Number);
  return [parts[0], parts[1], parts[2], parts.length > 3 ? parts[3] : 1];
};
const over = (top, below) => [0, 1, 2].map((i) => top[i] * top[3] + below[i] * (1 - top[3])).concat(1);
const behind = (el) => {
  const layers = [];
  for (let e = el; e; e = e.parentElement) {
    const c = rgba(getComputedStyle(e).backgroundColor);
    if (c[3] > 0) layers.push(c);
    if (c[3] >= 1) break;
  }
  return layers.reverse().reduce((below, layer) => over(layer, below), [255, 255, 255, 1]);
};
const luminance = (c) => {
  const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * f(c[0]) + 0.7152 * f(c[1]) + 0.0722 * f(c[2]);
};
const contrast = (el) => {
  const back = behind(el);
  const text = over(rgba(getComputedStyle(el).color), back);
  const [a, b] = [luminance(text), luminance(back)].sort((x, y) => y - x);
  return (a + 0.05) / (b + 0.05);
};
const buttons = () => [...document.querySelectorAll('button')]
  .filter((b) => !b.disabled && b.getClientRects().length > 0)
  .map((b) => ({ text: b.textContent.trim(), ratio: Math.round(contrast(b) * 100) / 100 }));
)JS";

// The display picker's overlay: its buttons, once shown.
constexpr const char* kPicker = R"JS(
window.addEventListener('load', async () => {
  for (let waited = 0; waited < 30000 && !document.querySelector('.monitor-cancel'); waited += 100)
    await new Promise((r) => setTimeout(r, 100));
  await window.__mivorIpc.invoke('picker-report', { buttons: buttons() });
});
)JS";

// What the user does, with the measurements taken in the page. `shot` asks the test for a
// screenshot; `report` ends the run.
constexpr const char* kUser = R"JS(
window.addEventListener('load', async () => {
  const ipc = window.__mivorIpc;
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (what, test, ms = 60000) => {
    for (let waited = 0; waited < ms; waited += 100) {
      const value = test();
      if (value) return value;
      await sleep(100);
    }
    throw new Error('gave up waiting for ' + what);
  };
  const button = (text, root = document) => [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
  const click = async (text) => (await until('button ' + text, () => { const b = button(text); return b && !b.disabled && b; })).click();

  const rect = (el) => { const r = el.getBoundingClientRect(); return [Math.round(r.width), Math.round(r.height)]; };
  const geometry = () => {
    const row = document.querySelector('.rp-controls');
    const left = row.getBoundingClientRect().left;
    return {
      timer: rect(document.querySelector('.rp-timer')),
      row: rect(row),
      stop: (() => { const b = button('Stop', row); if (!b) return null; const r = b.getBoundingClientRect(); return [Math.round(r.left - left), Math.round(r.width)]; })(),
    };
  };

  const seen = {};
  try {
    await until('the displays', () => [...document.querySelectorAll('.rp-target option')].some((o) => o.textContent.includes('primary')));
    await sleep(500);
    seen.mainButtons = buttons();

    await click('Settings');
    const row = await until('the shortcuts', () => document.querySelector('.binding'));
    seen.settingsButtons = buttons();
    await ipc.invoke('shot', { name: 'settings' });
    // The defaults' section renders once its record, inputs and cameras are read, after the shortcuts.
    (await until('the defaults', () => document.querySelector('.defaults'))).scrollIntoView();
    await sleep(200);
    await ipc.invoke('shot', { name: 'settings-defaults' });
    document.querySelector('.settings-view').scrollTop = 0;
    // The row's width and where its parts sit on its first line (a hint line may follow).
    const parts = () => {
      const box = row.getBoundingClientRect();
      const at = (el) => { const r = el.getBoundingClientRect(); return [Math.round(r.left - box.left), Math.round(r.top - box.top)]; };
      return [Math.round(box.width), at(row.querySelector('.chord')), at(button('Clear', row)), at(row.querySelector('.binding-on'))];
    };
    const before = parts();
    (button('Change', row) || button('Record', row)).click();
    await until('the recorder', () => row.classList.contains('binding--recording'));
    seen.rowWhileRecording = [before, parts()];
    await ipc.invoke('shot', { name: 'shortcut-recording' });
    button('Cancel', row).click();
    await until('the row back', () => !row.classList.contains('binding--recording'));

    // An edit not saved: Done asks, "Keep editing" stays, "Close without saving" closes.
    row.querySelector('.binding-on input').click();
    await sleep(300);
    await click('Done');
    seen.asked = (await until('the question', () => document.querySelector('.settings-unsaved'))).innerText;
    await click('Keep editing');
    seen.keptOpen = !!document.querySelector('.settings-view') && !document.querySelector('.settings-unsaved');
    await click('Done');
    await click('Close without saving');
    seen.closed = !document.querySelector('.settings-view');

    // A window source with no window chosen cannot start: Start is off and the state line says why.
    document.querySelector('.rp-source input[value="window"]').click();
    await until('the window choice', () => document.querySelector('.rp-target[data-source="window"]'));
    seen.windowStart = [button('Start recording').disabled, document.querySelector('.rp-phase').textContent];
    document.querySelector('.rp-source input[value="display"]').click();
    await until('the display choice', () => !button('Start recording').disabled);
    // A refused start (a shortcut for a capture this version cannot make) is said where the user
    // looks, and stays in view when the page scrolls.
    // The message appearing above the page leaves what is under the pointer in its place.
    const startTop = () => Math.round(button('Start recording').getBoundingClientRect().top);
    const beforeNotice = startTop();
    window.__mivorHotkeyCapture('video.capture.nowhere');
    const notice = await until('the refusal', () => document.querySelector('.page-notice--error .page-notice-text'));
    await new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted)));
    seen.startMoved = startTop() - beforeNotice;
    await ipc.invoke('shot', { name: 'notice' });
    document.querySelector('.main-view-scroll').scrollTop = 100000;
    await sleep(200);
    const box = notice.getBoundingClientRect();
    seen.refusal = [notice.textContent, box.top >= 0 && box.bottom <= window.innerHeight, document.querySelector('.main-view-scroll').scrollTop > 0];
    document.querySelector('.main-view-scroll').scrollTop = 0;

    await click('Start recording');
    await until('the recording', () => document.querySelector('.rp-timer--recording'));
    // The recording parks the main window out of the picture; the user opens it again.
    await ipc.invoke('set_main_window_visible', { visible: true });
    await sleep(1500);
    seen.recording = geometry();
    seen.recordingButtons = buttons();
    await ipc.invoke('shot', { name: 'recording' });
    await click('Pause');
    await until('the pause', () => document.querySelector('.rp-timer--paused'));
    await sleep(300);
    seen.paused = geometry();
    seen.pausedButtons = buttons();
    await ipc.invoke('shot', { name: 'paused' });
    await click('Resume');
    await until('the resume', () => document.querySelector('.rp-timer--recording'));
    await sleep(300);
    seen.resumed = geometry();
    await click('Stop');
    await until('the end', () => document.querySelector('.rp-timer--idle') && button('Start recording') && !button('Start recording').disabled);
    seen.idle = geometry();
    seen.notice = (document.querySelector('.page-notice-text') || {}).textContent || '';
  } catch (e) {
    seen.exception = String(e);
    seen.text = document.body.innerText;
  }
  await ipc.invoke('report', seen);
});
)JS";

class MainWindowLayout : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { ASSERT_EQ(testing_x11::outside_headless_session(), ""); }
    testing_media::TempDir dir;
    testing_support::ScopedEnv data_home{"XDG_DATA_HOME", (dir.path() / "data").string()};
    testing_support::ScopedEnv config_home{"XDG_CONFIG_HOME", (dir.path() / "config").string()};
};

class MainWindowDefaults : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(testing_x11::outside_headless_session(), ""); }
    testing_media::TempDir dir;
    testing_support::ScopedEnv data_home{"XDG_DATA_HOME", (dir.path() / "data").string()};
    testing_support::ScopedEnv config_home{"XDG_CONFIG_HOME", (dir.path() / "config").string()};
};

void take_shot(const fs::path& file, const std::string& area = "900x760+0+0") {
    (void)base::run({.program = "import",
                     .args = {"-window", "root", "-crop", area, "+repage", file.string()},
                     .timeout = std::chrono::seconds(30)});
}

// The program's main window (its visibility state managed, as the program does) with the user's
// script; the setup hook goes after the windows a test adds.
void main_window(testing_shell::ShellHarness& harness, const std::string& script) {
    harness.setups.push_back([&script](shell::App& app) -> base::Status {
        app.manage(main_visibility::MainHiddenState{});
        auto made = app.create_window({.label = "main", .url = "index.html", .title = "Mivor layout under test",
                                       .inner_size = shell::LogicalSize{900, 760},
                                       .position = shell::LogicalPosition{0, 0}, .init_scripts = {script}});
        if (!made) return base::fail(made.error());
        return {};
    });
}

base::Status setup_hook(shell::App& app) { return lib::run_setup_hook(app, {.restart_launcher = [] {}}); }

// The buttons of a list of {text, ratio} below 4.5:1.
std::string below_contrast(const Value& list) {
    std::string low;
    if (!list.array()) return "<no list>";
    for (const Value& entry : *list.array()) {
        const double ratio = std::stod(field(entry, "ratio"));
        if (ratio < 4.5) low += text_field(entry, "text") + " " + field(entry, "ratio") + "; ";
    }
    return low;
}

const Value& member(const Value& report, std::string_view name) {
    static const Value absent;
    const Value* value = report.object() ? base::json::find(*report.object(), name) : nullptr;
    return value ? *value : absent;
}

TEST_P(MainWindowLayout, ButtonsReadableTimerAndControlsStillAndSettingsAskBeforeDropping) {
    const std::string theme = GetParam();
    const fs::path shots = fs::path(MIVOR_BUILD_DIR) / "web-screens";
    fs::create_directories(shots);

    // The program's own front end, policy and setup hook (tray, panels, shortcuts, defaults).
    testing_shell::ProgramFrontEnd program;
    testing_shell::ShellHarness harness;
    ASSERT_TRUE(program.bind(harness));
    const std::string themed = "localStorage.setItem('mivor-theme-cache', '" + theme + "');\n" + kContrast;
    const std::string script = themed + kUser;
    const std::string picker = themed + kPicker;
    main_window(harness, script);
    // Beside it, the first of two display pickers, as a display recording would show it.
    harness.setups.push_back([&picker](shell::App& app) -> base::Status {
        auto made = app.create_window({.label = "picker-under-test",
                                       .url = "index.html?overlay=monitor&id=1&index=1&count=2&purpose=rec",
                                       .inner_size = shell::LogicalSize{600, 400},
                                       .position = shell::LogicalPosition{1000, 0}, .init_scripts = {picker}});
        if (!made) return base::fail(made.error());
        return {};
    });
    harness.setups.push_back(setup_hook);

    harness.commands["shot"] = [&](shell::App&, shell::Invocation& call) {
        // The window's pixels are on the X server already: the shot does not need this thread.
        take_shot(shots / ("main-" + theme + "-" + text_field(call.args(), "name") + ".png"));
        call.resolver.json(nullptr);
    };
    Value picker_report;
    std::atomic<bool> picker_done{false};
    std::thread picker_shooter;
    harness.commands["picker-report"] = [&](shell::App&, shell::Invocation& call) {
        picker_report = call.args();
        call.resolver.json(nullptr);
        // Off the main thread, which has to paint the overlay first.
        picker_shooter = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            take_shot(shots / ("display-picker-" + theme + ".png"), "600x400+1000+0");
            picker_done = true;
        });
    };
    Value report;
    std::thread ender;
    harness.commands["report"] = [&](shell::App& app, shell::Invocation& call) {
        report = call.args();
        call.resolver.json(nullptr);
        ender = std::thread([&, handle = app] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            take_shot(shots / ("main-" + theme + "-stopped.png"));
            for (int waited = 0; waited < 300 && !picker_done; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            handle.exit(0);
        });
    };
    const int code = harness.run(std::chrono::seconds(180));
    if (ender.joinable()) ender.join();
    if (picker_shooter.joinable()) picker_shooter.join();
    std::printf("display picker buttons: %s\n", field(picker_report, "buttons").c_str());
    ASSERT_EQ(code, 0) << base::json::to_compact(report);
    const Value& r = report;
    ASSERT_EQ(field(r, "exception"), "<absent>") << base::json::to_compact(r);

    EXPECT_EQ(below_contrast(member(r, "mainButtons")), "") << field(r, "mainButtons");
    EXPECT_EQ(below_contrast(member(r, "settingsButtons")), "") << field(r, "settingsButtons");
    EXPECT_EQ(below_contrast(member(r, "recordingButtons")), "") << field(r, "recordingButtons");
    EXPECT_EQ(below_contrast(member(r, "pausedButtons")), "") << field(r, "pausedButtons");
    EXPECT_NE(field(r, "pausedButtons").find("Resume"), std::string::npos) << field(r, "pausedButtons");
    EXPECT_NE(field(r, "mainButtons").find("Start recording"), std::string::npos) << field(r, "mainButtons");
    // The display picker's card is dark in both themes; its Cancel must read on it.
    EXPECT_EQ(field(picker_report, "buttons").find("Cancel") == std::string::npos, false) << field(picker_report, "buttons");
    EXPECT_EQ(below_contrast(member(picker_report, "buttons")), "") << field(picker_report, "buttons");

    // The shortcut row keeps its width and its parts in place while it waits for a key.
    const Value& row = member(r, "rowWhileRecording");
    ASSERT_TRUE(row.array() && row.array()->size() == 2) << field(r, "rowWhileRecording");
    EXPECT_EQ(base::json::to_compact((*row.array())[0]), base::json::to_compact((*row.array())[1]));

    EXPECT_NE(text_field(r, "asked").find("Your shortcut changes are not saved."), std::string::npos) << text_field(r, "asked");
    EXPECT_EQ(field(r, "keptOpen"), "true");
    EXPECT_EQ(field(r, "closed"), "true");

    EXPECT_EQ(field(r, "startMoved"), "0") << "the notice pushed Start recording down";
    EXPECT_EQ(field(r, "windowStart"), R"([true,"Choose a window to record."])");
    EXPECT_EQ(field(r, "refusal"), R"(["“video.capture.nowhere” is not a capture Mivor can start.",true,true])");

    // Recording, paused and resumed: the same timer box, the same row, Stop in the same place.
    const std::string recording = field(r, "recording");
    EXPECT_NE(field(member(r, "recording"), "stop"), "null") << recording;
    EXPECT_EQ(field(r, "paused"), recording);
    EXPECT_EQ(field(r, "resumed"), recording);
    EXPECT_EQ(field(member(r, "idle"), "timer"), field(member(r, "recording"), "timer"));
    EXPECT_EQ(field(member(r, "idle"), "row"), field(member(r, "recording"), "row"));
    EXPECT_NE(text_field(r, "notice").find("Saved "), std::string::npos) << text_field(r, "notice");
}

// Reads what the record panel starts from; the first run also turns the microphone on. The panel
// starts from the built-in "display" and takes the saved source and microphone in one step once
// the defaults are read, so a source other than "display" says they have applied (the saved
// "region" has no target list to wait for).
constexpr const char* kStartChoice = R"JS(
window.addEventListener('load', async () => {
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const source = () => document.querySelector('.rp-source--selected input')?.value;
  for (let waited = 0; waited < 60000 && (source() ?? 'display') === 'display'; waited += 100) await sleep(100);
  await sleep(300);
  const microphone = () => document.querySelector('.rp-audio input[type=checkbox]');
  const seen = {
    source: document.querySelector('.rp-source--selected input').value,
    microphone: microphone().checked,
  };
  if (localStorage.getItem('turn-microphone-on') === 'yes') {
    microphone().click();
    await sleep(500);
    seen.turnedOn = microphone().checked;
  }
  await window.__mivorIpc.invoke('report', seen);
});
)JS";

TEST_F(MainWindowDefaults, SavedDefaultsApplyAtStartAndTheMicrophoneChoiceSurvivesARestart) {
    fs::create_directories(dir.path() / "config/com.tarnwick.mivor");
    std::ofstream(dir.path() / "config/com.tarnwick.mivor/mivo_defaults.json")
        << R"({"video.capture": {"source": "region"}, "audio.capture": {"mic_on_start": null}})";

    auto run = [&](bool turn_on) {
        testing_shell::ProgramFrontEnd program;
        testing_shell::ShellHarness harness;
        EXPECT_TRUE(program.bind(harness));
        const std::string script =
            std::string("localStorage.setItem('turn-microphone-on', '") + (turn_on ? "yes" : "no") + "');\n" + kStartChoice;
        main_window(harness, script);
        harness.setups.push_back(setup_hook);
        Value report;
        harness.commands["report"] = [&](shell::App& app, shell::Invocation& call) {
            report = call.args();
            call.resolver.json(nullptr);
            app.exit(0);
        };
        EXPECT_EQ(harness.run(std::chrono::seconds(120)), 0);
        return report;
    };
    // The saved source; "as last time" with nothing remembered: no microphone. The user turns it on.
    const Value first = run(true);
    EXPECT_EQ(base::json::to_compact(first), R"({"source":"region","microphone":false,"turnedOn":true})");
    // The next start remembers it.
    const Value second = run(false);
    EXPECT_EQ(base::json::to_compact(second), R"({"source":"region","microphone":true})");
}

INSTANTIATE_TEST_SUITE_P(Themes, MainWindowLayout, ::testing::Values("light", "dark"),
                         [](const auto& info) { return info.param; });

}  // namespace
