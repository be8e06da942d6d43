// The main page and the tray together, as the program starts them (its setup hook, the embedded
// front end, its policy and dispatch), with the tray read and clicked over the session bus as a
// desktop panel does, and loopback servers for the backend and storage: signing in and out and an
// upload show in the tray's menu; a recording shows its stop there, which ends it; the tray's Settings…, Shortcuts… and Sign Out act on the page;
// links handed over by a second launch are routed by the page (an unknown one gets a plain
// notice); Control+Shift+D pressed on the window opens the debugger window.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app_context/app_context.h"
#include "assets/embedded_table.h"
#include "backend/environment.h"
#include "base/json/value.h"
#include "base/json/write.h"
#include "base/process.h"
#include "commands/keychain.h"
#include "commands/storage_upload.h"
#include "deeplink/deeplink.h"
#include "dispatch/dispatcher.h"
#include "dispatch/shell_host.h"
#include "front_end.h"
#include "lib/main_page.h"
#include "lib/setup_hook.h"
#include "lib/shell_context.h"
#include "main_visibility/main_visibility.h"
#include "main_visibility/state.h"
#include "platform/keychain/secret_store.h"
#include "platform_bindings/tray_bindings.h"
#include "runtime/runtime.h"
#include "support/backend_fixture.h"
#include "support/headless_display.h"
#include "support/loopback_http.h"
#include "support/mivor_program.h"
#include "support/scoped_env.h"
#include "support/secret_service_keyring.h"
#include "support/shell_fixture.h"
#include "support/status_notifier_host.h"
#include "support/storage_server.h"
#include "support/temp_dir.h"
#include "support/upload_fixture.h"
#include "support/user_desktop.h"
#include "support/x11_keyboard.h"
#include "support/x11_window_facts.h"
#include "video/macos/control.h"
#include "windows/main_thread.h"
#include "video/macos/stop.h"

namespace {

namespace fs = std::filesystem;
namespace shell = platform::shell;
using base::json::Value;
using namespace std::chrono_literals;

constexpr const char* kTitle = "Mivor tray and page under test";

// The account endpoints the page calls through the proxy.
class Backend {
public:
    Backend() : server_([this](const testing_http::Request& r) { return answer(r); }) {}
    std::string origin() const { return server_.origin(); }
    std::string host() const { return "127.0.0.1:" + std::to_string(server_.port()); }
    std::string storage_url;

private:
    testing_http::Response answer(const testing_http::Request& r) {
        auto json = [](int status, std::string body) { return testing_http::Response{status, "application/json", std::move(body)}; };
        if (r.path == "/v1/auth/sign-in")
            return json(200, R"({"refresh_token":"refresh-1","access_token":"access-1","email":"ada@test.example"})");
        if (r.path == "/v1/auth/sign-out") return json(200, "{}");
        if (r.path == "/v1/uploads")
            return json(200, R"({"upload_url":")" + storage_url +
                                 R"(","headers":{"content-type":"video/quicktime"},"resumable":false,"share_url":")" +
                                 origin() + R"(/v/up1"})");
        return json(404, "{}");
    }
    testing_http::LoopbackServer server_;
};

// What the user does, in the page once it has loaded. `tray` answers the tray menu's top-level
// labels ("-" for separators) as the desktop panel reads them; `trayClick` clicks an entry there;
// `link` hands a second launch's arguments to the program; `press` presses keys on the window;
// `shown` says whether a window of that label is on screen; `report` ends the run.
// The helpers both users' scripts begin with.
constexpr const char* kHelpers = R"JS(
  const ipc = window.__mivorIpc;
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const r = { steps: [], menus: {} };
  const until = async (what, test, ms = 45000) => {
    for (let waited = 0; waited < ms; waited += 100) {
      const value = await test();
      if (value) return value;
      await sleep(100);
    }
    throw new Error('gave up waiting for ' + what + ' in: ' + document.body.innerText.slice(0, 600));
  };
  const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text && !b.disabled);
  const click = async (text) => (await until('button ' + text, () => button(text))).click();
  const fill = async (name, value) => {
    const input = await until('field ' + name, () => document.querySelector(`input[name="${name}"]`));
    input.value = value;
    input.dispatchEvent(new Event('input', { bubbles: true }));
    await sleep(50);
  };
  const account = () => (document.querySelector('.account-panel') || {}).innerText || '';
  // The tray's menu once it holds `label` (or, with `absent`, once it does not).
  const menu = async (name, label, absent = false) => {
    const labels = await until('the tray menu ' + (absent ? 'without ' : 'with ') + label, async () => {
      const read = await ipc.invoke('tray', {});
      return read.some((l) => l.startsWith(label)) !== absent && read;
    });
    r.menus[name] = labels;
  };
)JS";

// The script of a user who does `steps` once the page has loaded.
std::string user_script(std::string_view steps) {
    return "window.addEventListener('load', async () => {" + std::string(kHelpers) + std::string(steps) + "});\n";
}

constexpr const char* kUser = R"JS(
  const settingsFor = (section) => until('the settings at ' + section, () => document.querySelector(`.settings-view[data-section="${section}"]`));
  const closeSettings = async () => {
    await click('Done');
    await until('the settings closed', () => !document.querySelector('.settings-view'));
  };
  try {
    await menu('start', 'Sign In…');
    await fill('email', 'ada@test.example');
    await fill('password', 'correct');
    await click('Sign in');
    await until('the signed-in line', () => account().includes('Signed in as ada@test.example'));
    await menu('signedIn', 'Sign Out');
    r.steps.push('signed in');

    // A recording of this session, uploaded: the tray shows the upload, then the shared link.
    await click('Start recording');
    await until('a running recording', () => button('Stop'));
    await sleep(1500);
    await click('Stop');
    await click('Upload');
    await until('upload progress', () => document.querySelector('.upload-uploading progress'));
    await menu('uploading', 'Uploading mivo…');
    r.uploaded = (await until('the uploaded line', () => account().match(/Uploaded: (\S+)/), 90000))[1];
    await menu('shared', 'Copy Link — ');
    await menu('uploaded', 'Uploading mivo…', true);
    r.steps.push('uploaded');

    // A recording while signed in: the tray's menu offers its stop, and that stop ends it.
    await click('Start recording');
    await until('a running recording', () => button('Stop'));
    await menu('recording', 'Stop Recording (');
    await ipc.invoke('trayClick', { label: 'Stop Recording (' });
    await until('the recording stopped', () => !button('Stop'));
    await menu('stopped', 'Stop Recording (', true);
    r.steps.push('stopped from the tray');

    await ipc.invoke('trayClick', { label: 'Shortcuts…' });
    await settingsFor('shortcuts');
    await closeSettings();
    await ipc.invoke('trayClick', { label: 'Settings…' });
    await settingsFor('settings');
    await closeSettings();
    r.steps.push('tray settings');

    await ipc.invoke('link', { args: ['mivor', 'mivor://nowhere/else?x=1'] });
    r.notice = (await until('the notice', () => document.querySelector('.page-notice p'))).textContent;
    await click('Dismiss');
    await ipc.invoke('link', { args: ['mivor', 'mivor://shortcuts'] });
    await settingsFor('shortcuts');
    await closeSettings();
    r.steps.push('links');

    await ipc.invoke('press', { mods: ['Control', 'Shift'], key: 'd' });
    await until('the debugger window', () => ipc.invoke('shown', { label: 'debugger' }));
    r.steps.push('debugger');

    await ipc.invoke('trayClick', { label: 'Sign Out' });
    await until('the sign-in form', () => document.querySelector('input[name="email"]'));
    await menu('signedOut', 'Sign Out', true);
    r.steps.push('signed out');
  } catch (e) {
    r.failure = String(e.message || e);
  }
  await ipc.invoke('report', r);
)JS";

// Signed out, with the keyring locked: the page's start asks for the kept token and the desktop's
// unlock prompt opens. Meanwhile the user records, stops from the tray, hides and shows the main
// window from it; `prompt` says whether the unlock prompt is on screen.
constexpr const char* kSignedOutUser = R"JS(
  try {
    await until('the unlock prompt', () => ipc.invoke('prompt', {}));
    await click('Start recording');
    await until('a running recording', () => button('Stop'));
    await menu('recording', 'Stop Recording (');
    await ipc.invoke('trayClick', { label: 'Stop Recording (' });
    await until('the recording stopped', () => !button('Stop'));
    await menu('stopped', 'Stop Recording (', true);
    r.steps.push('stopped from the tray');
    r.promptOpen = await ipc.invoke('prompt', {});
    // A hidden page's timers may sleep: the tray's Hide and Show are driven from outside it.
    r.window = await ipc.invoke('hideAndShow', {});
    r.steps.push('hidden and shown from the tray');
    // The user cancels the prompt at last: the page says why it is signed out.
    await ipc.invoke('cancelPrompt', {});
    r.account = (await until('the keyring notice', () => account().match(/[^\n]*keyring[^\n]*/)))[0];
  } catch (e) {
    r.failure = String(e.message || e);
  }
  await ipc.invoke('report', r);
)JS";

std::string member(const Value& value, std::string_view name) {
    const Value* found = value.object() ? base::json::find(*value.object(), name) : nullptr;
    if (!found) return "<absent>";
    return found->string() ? *found->string() : base::json::to_compact(*found);
}

std::string text_arg(const shell::Invocation& call, std::string_view name) {
    const Value* found = call.args().object() ? base::json::find(*call.args().object(), name) : nullptr;
    return found && found->string() ? *found->string() : "";
}

std::vector<std::string> texts_arg(const shell::Invocation& call, std::string_view name) {
    std::vector<std::string> out;
    const Value* found = call.args().object() ? base::json::find(*call.args().object(), name) : nullptr;
    if (found && found->array())
        for (const auto& item : *found->array())
            if (item.string()) out.push_back(*item.string());
    return out;
}

class TrayPage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(testing_x11::outside_headless_session(), "");
        auto desktop = testing_desktop::UserDesktop::start();
        ASSERT_TRUE(desktop.has_value()) << desktop.error();
        desktop_ = std::move(*desktop);
        ASSERT_TRUE(commands::clear_refresh_token());
        backend_.storage_url = storage_.url();
        auto env = testing_backend::test_environment(backend_sleeper_);
        env.hosts = {.backend = backend_.origin(), .sign_in = backend_.origin(), .web = backend_.host(), .web_scheme = "http"};
        backend_env_.emplace(env);
    }
    void TearDown() override {
        (void)commands::clear_refresh_token();
        if (video::macos::is_recording()) (void)video::macos::stop();
    }

    // Runs the page with `steps` as its user, the tray read and clicked over the session bus, and
    // the commands of `more` besides; answers the exit code and the user's report.
    using Command = std::function<void(shell::App&, shell::Invocation&)>;
    std::pair<int, Value> run_user(std::string_view steps, const std::string& shot_name,
                                   std::map<std::string, Command> more = {}) {
        const std::string script = user_script(steps);
        auto host = testing_support::StatusNotifierHost::start();
        if (!host) return {-1, Value(host.error())};

        auto table = std::make_shared<const assets::EmbeddedTable>(assets::embedded::front_end());
        auto context = std::make_shared<const app_context::AppContext>(app_context::build_app_context(table));
        auto bound = lib::shell_config(context);
        if (!bound) return {-1, Value(bound.error())};

        runtime::Runtime rt;
        std::optional<dispatch::Dispatcher> dispatcher;
        testing_shell::ShellHarness harness;
        harness.adjust = [&](shell::ShellConfig& config) {
            config.assets = bound->assets;
            config.content_security_policy = bound->content_security_policy;
            config.access = bound->access;
        };
        harness.fallback = [&](shell::App& app, shell::Invocation& call) {
            if (!dispatcher) dispatcher.emplace(rt, std::make_shared<dispatch::ShellHost>(app));
            return (*dispatcher)(call);
        };
        harness.setups.push_back([script](shell::App& app) -> base::Status {
            app.manage(main_visibility::MainHiddenState{});
            // As the program's own main window does: the tray's requests wait for the page's word.
            lib::install_main_page_gate(app);
            auto made = app.create_window({.label = "main", .url = "index.html", .title = kTitle,
                                           .inner_size = shell::LogicalSize{900, 760},
                                           .position = shell::LogicalPosition{0, 0}, .init_scripts = {script}});
            if (!made) return base::fail(made.error());
            return {};
        });
        harness.setups.push_back([](shell::App& app) {
            return lib::run_setup_hook(app, {.restart_launcher = [] {}, .tray_desktop = platform_bindings::tray_desktop()});
        });

        // The tray's menu as the panel reads it: top-level labels, "-" for a separator.
        const auto read_labels = [&] {
            base::json::Array labels;
            if (!(*host)->items().empty())
                if (auto layout = (*host)->menu_layout((*host)->items().front()))
                    for (const auto& item : *layout)
                        if (item.parent == 0) labels.push_back(item.type == "separator" ? "-" : item.label);
            return labels;
        };
        harness.commands["tray"] = [&](shell::App&, shell::Invocation& call) { call.resolver.json(read_labels()); };
        const auto click_entry = [&](const std::string& label) -> base::Status {
            const std::string service = (*host)->items().empty() ? "" : (*host)->items().front();
            auto layout = (*host)->menu_layout(service);
            if (!layout) return std::unexpected(layout.error());
            // By the label's start: the stop entry's label carries the running time.
            auto it = std::ranges::find_if(*layout, [&](const testing_support::HostMenuItem& m) { return m.label.starts_with(label); });
            if (it == layout->end()) return base::fail("no tray entry " + label);
            auto clicked = (*host)->menu_event(service, it->id, "clicked");
            if (!clicked) return std::unexpected(clicked.error());
            return {};
        };
        harness.commands["trayClick"] = [&](shell::App&, shell::Invocation& call) {
            auto clicked = click_entry(text_arg(call, "label"));
            clicked ? call.resolver.json(nullptr) : call.resolver.error(clicked.error());
        };
        // A second launch's arguments, handed to the running program as the single-instance add-on does.
        harness.commands["link"] = [&](shell::App& app, shell::Invocation& call) {
            deeplink::on_second_launch(
                {.emit = [app](std::string_view event, const Value& payload) { return app.emit(std::string(event), payload); },
                 .show_main = [app]() -> base::Status {
                     auto shown = main_visibility::show_main(app, true);
                     if (!shown) return std::unexpected(shown.error());
                     return {};
                 }},
                texts_arg(call, "args"));
            call.resolver.json(nullptr);
        };
        harness.commands["shown"] = [&](shell::App& app, shell::Invocation& call) {
            auto window = app.window_by_label(text_arg(call, "label"));
            call.resolver.json(window && app.is_visible(*window).value_or(false));
        };
        // Key presses run off the main thread, which has to stay free to deliver them to the page.
        testing_x11::Keyboard keyboard;
        if (!keyboard.ok()) return {-1, Value("no keyboard")};
        std::vector<std::thread> helpers;
        harness.commands["press"] = [&](shell::App&, shell::Invocation& call) {
            helpers.emplace_back([&keyboard, mods = texts_arg(call, "mods"), key = text_arg(call, "key"),
                                  resolver = std::move(call.resolver)]() mutable {
                keyboard.focus_window(kTitle);
                std::this_thread::sleep_for(200ms);
                keyboard.chord(mods, key);
                resolver.json(nullptr);
            });
        };
        // The tray's Hide, then its Show, from a thread of its own while the main thread runs: the
        // main window's visibility and the menu read after each (a hidden page's timers may sleep).
        harness.commands["hideAndShow"] = [&](shell::App& app, shell::Invocation& call) {
            helpers.emplace_back([&, app, resolver = std::move(call.resolver)]() mutable {
                const auto shown = [app] {
                    return *windows::run_on_main_thread_sync(app, [app] {
                        auto window = app.window_by_label("main");
                        return window && app.is_visible(*window).value_or(false);
                    });
                };
                const auto offers = [&](const char* label) {
                    const auto labels = read_labels();
                    return std::ranges::find(labels, Value(label)) != labels.end();
                };
                (void)click_entry("Hide Mivor");
                const bool hidden = testing_program::wait_until([&] { return !shown() && offers("Show Mivor"); }, 30s);
                base::json::Array hidden_menu = read_labels();
                (void)click_entry("Show Mivor");
                const bool back = testing_program::wait_until([&] { return shown() && offers("Hide Mivor"); }, 30s);
                resolver.json(base::json::Object{{"hidden", hidden}, {"menu", std::move(hidden_menu)}, {"shown", back}});
            });
        };
        Value report;
        const fs::path shot = fs::path(MIVOR_BUILD_DIR) / "web-screens" / shot_name;
        fs::create_directories(shot.parent_path());
        harness.commands["report"] = [&](shell::App& app, shell::Invocation& call) {
            report = call.args();
            call.resolver.json(nullptr);
            helpers.emplace_back([&shot, handle = app] {
                std::this_thread::sleep_for(1s);
                (void)base::run({.program = "import", .args = {"-window", "root", "-crop", "900x760+0+0", "+repage", shot.string()},
                                 .timeout = std::chrono::seconds(30)});
                handle.exit(0);
            });
        };

        for (auto& [name, command] : more) harness.commands[name] = std::move(command);
        const int code = harness.run(std::chrono::seconds(240));
        for (auto& helper : helpers) helper.join();
        harness.app.reset();
        return {code, report};
    }

    std::unique_ptr<testing_desktop::UserDesktop> desktop_;
    testing_media::TempDir dir_;
    testing_support::ScopedEnv data_home_{"XDG_DATA_HOME", (dir_.path() / "data").string()};
    testing_support::ScopedEnv config_home_{"XDG_CONFIG_HOME", (dir_.path() / "config").string()};
    testing_support::ScopedEnv tmpdir_{"TMPDIR", fs::canonical(dir_.path()).string()};
    testing_support::ScopedEnv no_proxy_{"no_proxy", "*"};
    commands::ScopedSecretStore keychain_{platform::keychain::open_secret_service_entry};
    testing_upload::RecordingSleeper upload_sleeper_;
    testing_upload::TestClock upload_clock_;
    commands::ScopedUploadEnvironment upload_env_{testing_upload::test_environment(upload_clock_, upload_sleeper_)};
    // The first PUT is held for a few seconds, as a slow storage service does: long enough for the
    // tray to show the upload.
    testing_http::StorageServer storage_{testing_http::StorageServer::first_put_held(4)};
    Backend backend_;
    testing_backend::RecordingSleeper backend_sleeper_;
    std::optional<backend::ScopedEnvironment> backend_env_;
};

TEST_F(TrayPage, TrayFollowsThePageAndThePageAnswersTheTrayLinksAndDeveloperKeys) {
    auto [code, report] = run_user(kUser, "tray-page.png");
    ASSERT_EQ(code, 0) << base::json::to_compact(report);
    ASSERT_EQ(member(report, "failure"), "<absent>") << base::json::to_compact(report);
    EXPECT_EQ(member(report, "steps"),
              R"(["signed in","uploaded","stopped from the tray","tray settings","links","debugger","signed out"])");

    const std::string menus = member(report, "menus");
    // Signed out at the start and again after the tray's Sign Out; signed in between.
    const std::string signed_out = R"(["Sign In…","-","Hide Mivor","Start at login","-","Quit Mivor"])";
    EXPECT_NE(menus.find(R"("start":)" + signed_out), std::string::npos) << menus;
    EXPECT_NE(menus.find(R"("signedOut":)" + signed_out), std::string::npos) << menus;
    EXPECT_NE(menus.find(R"("signedIn":["New Mivo...","-","Screenshot")"), std::string::npos) << menus;
    // The upload: its disabled row first, then the shared link under the recording's file name.
    EXPECT_NE(menus.find(R"("uploading":["Uploading mivo…","-","New Mivo...")"), std::string::npos) << menus;
    EXPECT_NE(menus.find(R"("Copy Link — )"), std::string::npos) << menus;
    // Signed in and recording: the stop entry leads the menu, with the recording's kind.
    EXPECT_NE(menus.find(R"("recording":["Stop Recording (Screen · )"), std::string::npos) << menus;
    EXPECT_EQ(member(report, "uploaded"), backend_.origin() + "/v/up1");
    EXPECT_EQ(member(report, "notice"), "This link can’t be opened by this version of Mivor: mivor://nowhere/else?x=1");
}

// The page starts signed out and its load of the kept token waits on the locked keyring's unlock
// prompt: the windows and the tray stay live meanwhile. The signed-out tray stops the recording and
// hides and shows the main window, all while the prompt is still open.
TEST_F(TrayPage, SignedOutTrayStopsARecordingAndShowsTheWindowWhileTheKeyringAsksToUnlock) {
    testing_keyring::DefaultKeyring keyring;
    ASSERT_TRUE(keyring.found());
    ASSERT_TRUE(commands::save_refresh_token("kept"));
    keyring.let_the_desktop_prompt();
    keyring.lock();
    // Longer than the whole scenario: the prompt must still be open at its end.
    commands::ScopedSecretStore patient{[](std::string_view service, std::string_view account) {
        return platform::keychain::open_secret_service_entry_within(service, account, std::chrono::minutes(5));
    }};
    const auto prompt_shown = [](shell::App&, shell::Invocation& call) {
        call.resolver.json(testing_x11::read_window(testing_keyring::kUnlockPromptTitle).mapped);
    };
    // Escape on the prompt, from a thread of its own, until it is gone.
    std::vector<std::thread> cancels;
    const auto cancel_prompt = [&cancels](shell::App&, shell::Invocation& call) {
        cancels.emplace_back([resolver = std::move(call.resolver)]() mutable {
            testing_x11::Keyboard keyboard;
            bool closed = false;
            for (int attempt = 0; attempt < 5 && !closed; ++attempt) {
                keyboard.focus_window(testing_keyring::kUnlockPromptTitle);
                keyboard.press("Escape");
                closed = testing_keyring::wait_for_unlock_prompt(false, 5s);
            }
            closed ? resolver.json(nullptr) : resolver.error("the unlock prompt stayed");
        });
    };
    auto [code, report] = run_user(kSignedOutUser, "tray-page-signed-out.png",
                                   {{"prompt", prompt_shown}, {"cancelPrompt", cancel_prompt}});
    for (auto& thread : cancels) thread.join();
    keyring.unlock("headless");

    ASSERT_EQ(code, 0) << base::json::to_compact(report);
    ASSERT_EQ(member(report, "failure"), "<absent>") << base::json::to_compact(report);
    EXPECT_EQ(member(report, "steps"), R"(["stopped from the tray","hidden and shown from the tray"])");
    EXPECT_EQ(member(report, "promptOpen"), "true");
    const std::string menus = member(report, "menus");
    EXPECT_NE(menus.find(R"("recording":["Stop Recording (Screen · )"), std::string::npos) << menus;
    EXPECT_EQ(member(report, "account"), "The system keyring can’t be used, so your sign-in can’t be kept.");
    EXPECT_EQ(member(report, "window"),
              R"({"hidden":true,"menu":["Sign In…","-","Show Mivor","Start at login","-","Quit Mivor"],"shown":true})");
}

}  // namespace
