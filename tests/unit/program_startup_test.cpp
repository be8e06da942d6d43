// The desktop program's start-up rules that need no display: the command line, the saved
// window-state filter, the add-ons on the real builder, the launcher refresh file, the context
// thread, and the run-event handler's exit guard, Ready and Reopen.
#include <gtest/gtest.h>
#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "lib/add_ons.h"
#include "lib/command_line.h"
#include "lib/context_thread.h"
#include "lib/dock_refresh.h"
#include "lib/run_events.h"
#include "lib/window_state_filter.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "telemetry/recording_client.h"

namespace {

namespace fs = std::filesystem;
namespace shell = platform::shell;
using testing_support::ScopedEnv;

// Two kinds of label are left out. The first kind is families matched with their suffixes:
// "window-picker" stays tracked but "window-picker-req_1" does not, while region and monitor
// overlays are out with or without a suffix. The second kind is the self-placing windows, matched
// exactly. Matching is case-sensitive, and the empty label is tracked.
TEST(WindowStateFilter, OverlaysAndSelfPlacingWindowsAreNotTracked) {
    const struct {
        const char* label;
        bool tracked;
    } cases[] = {
        {"main", true},
        {"camera-overlay", true},
        {"window-picker", true},
        {"window-picker-req_1", false},
        {"region-overlay", false},
        {"region-overlay-2", false},
        {"region-overlay-req-7f3a", false},
        {"monitor-overlay-0", false},
        {"monitor-overlay", false},
        {"debugger", false},
        {"recorder-controls", false},
        {"post-capture-hud", false},
        {"capture-launcher", false},
        // Only the exact labels of the self-placing windows are left out.
        {"recorder-controls-2", true},
        {"debugger ", true},
        {"capture-launcher-old", true},
        {"Region-overlay", true},
        {"", true},
    };
    for (const auto& c : cases) EXPECT_EQ(lib::tracks_window_state(c.label), c.tracked) << '"' << c.label << '"';
}

// An unknown option before help makes the launch misuse, and it is named in option. Non-option
// arguments such as a deep link are passed over. "--" ends option reading, so a later "--help" is
// only an argument. A lone "-" is an argument.
TEST(CommandLine, HelpAndVersionWinAndUnknownOptionsAreMisuse) {
    using lib::LaunchAction;
    const struct {
        std::vector<std::string> args;
        LaunchAction action;
        std::string option;
    } cases[] = {
        {{}, LaunchAction::Run, ""},
        {{"mivor://open?share=1"}, LaunchAction::Run, ""},
        {{"--help"}, LaunchAction::Help, ""},
        {{"-h"}, LaunchAction::Help, ""},
        {{"mivor://x", "--version"}, LaunchAction::Version, ""},
        {{"-V"}, LaunchAction::Version, ""},
        {{"--frobnicate", "--help"}, LaunchAction::Misuse, "--frobnicate"},
        {{"--", "--help"}, LaunchAction::Run, ""},
        {{"-"}, LaunchAction::Run, ""},
    };
    for (const auto& c : cases) {
        const auto launch = lib::read_command_line(c.args);
        EXPECT_EQ(launch.action, c.action) << testing::PrintToString(c.args);
        EXPECT_EQ(launch.option, c.option) << testing::PrintToString(c.args);
    }
    EXPECT_EQ(lib::version_text(), "mivor 0.0.673\n");
    EXPECT_TRUE(lib::usage_text().starts_with("Usage: mivor ")) << lib::usage_text();
    // The misuse text names the option and points to --help on its second line.
    EXPECT_EQ(lib::misuse_text("-x"), "mivor: unknown option -x\nTry 'mivor --help' for more information.\n");
}

// The builder's own record of what start-up registered: the single instance comes first and is
// dropped whenever the validation variable is set, even to the empty text; the rest keep their
// order. Clipboard (after the opener) and start at login (after the dialogs) take their places
// with the tray's work.
TEST(AddOns, SingleInstanceFirstUnlessCaptureValidationIsSetThenTheRestInOrder) {
    // The expected order after the optional single instance; the test compares it in full.
    const std::vector<std::string> rest = {"notification", "deep-link", "opener", "process", "updater",
                                           "dialog", "global-shortcut", "window-state"};
    auto with_single = rest;
    with_single.insert(with_single.begin(), "single-instance");
    const struct {
        std::optional<std::string> validation;
        std::vector<std::string> names;
    } cases[] = {
        {std::nullopt, with_single},
        {"", rest},
        {"camera", rest},
        {"0", rest},
        // Not valid UTF-8: counts as unset.
        {"\xff\xfe", with_single},
    };
    for (const auto& c : cases) {
        // With nullopt the variable is unset; any string value sets it, the empty one included.
        ScopedEnv env("MIVOR_CAPTURE_VALIDATION_MODE", c.validation);
        shell::ShellConfig config;
        config.unique = false;
        shell::Builder builder(std::move(config));
        // The validation flag is read from the environment and passed in, so it must be computed
        // while the ScopedEnv is in force.
        lib::register_add_ons(builder, lib::capture_validation_mode_set());
        EXPECT_EQ(builder.add_on_names(), c.names) << testing::PrintToString(c.validation);
        // The single instance is on exactly when its add-on was registered first.
        EXPECT_EQ(builder.is_single_instance(), c.names.front() == "single-instance")
            << testing::PrintToString(c.validation);
    }
}

// The stored version is compared byte for byte. A trailing newline, an empty file or a missing
// file all count as different: each one calls the refresh once and rewrites the file with exactly
// the new version.
TEST(DockRefresh, RewritesTheVersionFileAndRefreshesUnlessTheVersionMatchesExactly) {
    const struct {
        const char* name;
        std::optional<std::string> before;  // none: no file
        bool refreshed;
    } cases[] = {
        {"first start", std::nullopt, true},
        {"same version", "0.0.673", false},
        {"trailing newline differs", "0.0.673\n", true},
        {"older version", "0.0.672", true},
        {"empty file", "", true},
    };
    for (const auto& c : cases) {
        testing_media::TempDir dir;
        // The folder is created only when a previous file exists, so in the first-start case the
        // function must create the folders itself for the read below to find the file.
        const fs::path config = dir.path() / "config/com.tarnwick.mivor";
        if (c.before) {
            fs::create_directories(config);
            std::ofstream(config / "last_launched_version", std::ios::binary) << *c.before;
        }
        int refreshes = 0;
        lib::refresh_macos_dock_on_upgrade(config, "0.0.673", [&] { ++refreshes; });
        EXPECT_EQ(refreshes, c.refreshed ? 1 : 0) << c.name;
        EXPECT_EQ(base::read_file(config / "last_launched_version").value_or("<none>"), "0.0.673") << c.name;
    }
}

TEST(DockRefresh, NothingWithoutAConfigFolderAndFailuresDoNotStopIt) {
    int refreshes = 0;
    // A failed config path means nothing to compare or write, so no refresh is asked for.
    lib::refresh_macos_dock_on_upgrade(base::fail("no HOME"), "0.0.673", [&] { ++refreshes; });
    EXPECT_EQ(refreshes, 0);

    // A file where the folder should be: nothing can be written, the refresh is still asked for.
    testing_media::TempDir dir;
    std::ofstream(dir.path() / "blocker") << "x";
    // Writing beneath a regular file fails, and nothing can be read there either, which counts as
    // a version change, so the refresh is still called once.
    lib::refresh_macos_dock_on_upgrade(dir.path() / "blocker", "0.0.673", [&] { ++refreshes; });
    EXPECT_EQ(refreshes, 1);
}

TEST(ContextThread, BuildsOnANamedThreadWithAnEightMebibyteStack) {
    size_t stack = 0;
    std::string name;
    auto context = lib::build_context_on_thread([&] {
        pthread_attr_t attributes;
        // pthread_getattr_np reports the running thread's attributes, including the stack size it
        // was created with.
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
        char buffer[32] = {};
        // pthread_getname_np fills the buffer with the thread's name; Linux caps names at 16 bytes
        // including the NUL, so 32 is enough.
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name = buffer;
        app_context::AppContext made;
        made.config.version = "built on the thread";
        return made;
    });
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->config.version, "built on the thread");
    // The stack must be at least the constant, since the size reported may be rounded up.
    EXPECT_GE(stack, lib::kContextThreadStack);
    EXPECT_EQ(name, lib::kContextThreadName);
}

TEST(ContextThreadDeathTest, AConstructorThatThrowsEndsTheProcessWith101) {
    // The threadsafe style re-executes the test binary for the death test instead of only forking,
    // which matters because the function starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(lib::build_context_on_thread([]() -> app_context::AppContext { throw std::runtime_error("bad glob"); }),
                testing::ExitedWithCode(101), "generated application context panicked during creation");
}

// --- run events -------------------------------------------------------------------------------

struct Handler {
    // The step counters are raised by the callbacks from make(), and recording feeds is_recording.
    bool recording = false;
    int quits = 0, saves = 0, restores = 0, receipts = 0, gates = 0, shows = 0;
    // Default-constructed, it is what show_main answers until a test sets a failure.
    base::Status show_answer;
    std::shared_ptr<telemetry::RecordingClient> client = std::make_shared<telemetry::RecordingClient>();
    shell::App app{nullptr};  // the handler only hands it to the steps below

    // Telemetry sent while the Handler lives is recorded in client. The destructor unbinds it so
    // that later tests do not write into a dead recorder.
    Handler() { telemetry::bind_client(client); }
    ~Handler() { telemetry::bind_client(nullptr); }

    shell::RunEventHandler make(bool validation_mode = false) {
        return lib::run_event_handler({
            .is_recording = [this] { return recording; },
            .restore_for_exit = [this](const shell::App&) { ++restores; },
            .request_quit = [this](const shell::App&) { ++quits; },
            .save_and_exit = [this](const shell::App&) { ++saves; },
            .show_main = [this](const shell::App&) { ++shows; return show_answer; },
            .write_startup_smoke_receipt = [this](const shell::App&) { ++receipts; },
            .spawn_update_gate = [this](const shell::App&) { ++gates; },
            .validation_mode = validation_mode,
        });
    }
    // Each call builds a fresh handler and an ExitRequested event; the handler marks the event
    // prevented in place, and that flag is read back.
    bool exit_prevented(std::optional<int> code, bool from_signal = false) {
        shell::RunEvent event = shell::ExitRequested{.code = code, .from_signal = from_signal};
        make()(app, event);
        return std::get<shell::ExitRequested>(event).prevented;
    }
};

// A code means a programmatic exit: it passes with one restore when nothing records, and is
// refused and reported while recording. No code means a user quit, which is always prevented and
// sent to request_quit. A signal is prevented and goes to save_and_exit.
TEST(ExitGuard, ProgrammaticExitsWaitForTheRecordingAndQuitsGoToTheQuitFlow) {
    const struct {
        const char* name;
        bool recording;
        std::optional<int> code;
        bool signal;
        bool prevented;
        int quits, saves, restores;
        const char* report;  // null: none
    } cases[] = {
        {"exit 0, nothing recording", false, 0, false, false, 0, 0, 1, nullptr},
        {"exit 1, nothing recording", false, 1, false, false, 0, 0, 1, nullptr},
        {"exit 0 while recording", true, 0, false, true, 0, 0, 0, "blocked programmatic exit (code=Some(0)) during an active recording"},
        {"exit -3 while recording", true, -3, false, true, 0, 0, 0, "blocked programmatic exit (code=Some(-3)) during an active recording"},
        {"user quit, nothing recording", false, std::nullopt, false, true, 1, 0, 0, nullptr},
        {"user quit while recording", true, std::nullopt, false, true, 1, 0, 0, nullptr},
        // A signal asks nobody (a logout must not hang on a dialog): save what runs, then exit.
        {"signal, nothing recording", false, std::nullopt, true, true, 0, 1, 0, nullptr},
        {"signal while recording", true, std::nullopt, true, true, 0, 1, 0, nullptr},
    };
    for (const auto& c : cases) {
        Handler h;
        h.recording = c.recording;
        EXPECT_EQ(h.exit_prevented(c.code, c.signal), c.prevented) << c.name;
        EXPECT_EQ(h.quits, c.quits) << c.name;
        EXPECT_EQ(h.saves, c.saves) << c.name;
        EXPECT_EQ(h.restores, c.restores) << c.name;
        using Entry = telemetry::RecordingClient::Entry;
        std::vector<Entry> expected;
        if (c.report) expected.push_back({"programmatic_exit_blocked_recording", telemetry::Level::Error, c.report});
        EXPECT_EQ(h.client->messages(), expected) << c.name;
    }
}

// Each refused request adds one telemetry message. Once recording ends, the same request passes
// and restores for exit without reporting anything.
TEST(ExitGuard, EachRefusedRequestIsReportedOnceAndTheExitPassesWhenTheRecordingEnds) {
    Handler h;
    h.recording = true;
    EXPECT_TRUE(h.exit_prevented(0));
    EXPECT_TRUE(h.exit_prevented(0));
    EXPECT_EQ(h.client->messages().size(), 2u);
    h.recording = false;
    EXPECT_FALSE(h.exit_prevented(0));
    EXPECT_EQ(h.client->messages().size(), 2u);
    EXPECT_EQ(h.restores, 1);
}

// A receipt variable, even an empty one, writes the smoke receipt. A validation variable, even an
// empty one, stops the update gate. Only a start with neither variable spawns the gate.
TEST(RunEvents, ReadyWritesTheSmokeReceiptOrStartsTheUpdateGateOutsideValidation) {
    const struct {
        const char* name;
        std::optional<std::string> receipt, validation;
        int receipts, gates;
    } cases[] = {
        {"plain start", std::nullopt, std::nullopt, 0, 1},
        {"smoke run", "/tmp/receipt.json", std::nullopt, 1, 0},
        {"smoke run, empty path", "", std::nullopt, 1, 0},
        {"validation run", std::nullopt, "camera", 0, 0},
        {"both", "/tmp/receipt.json", "", 1, 0},
    };
    for (const auto& c : cases) {
        ScopedEnv receipt("MIVOR_STARTUP_SMOKE_RECEIPT", c.receipt);
        ScopedEnv validation("MIVOR_CAPTURE_VALIDATION_MODE", c.validation);
        Handler h;
        shell::RunEvent ready = shell::Ready{};
        // The validation flag is computed after both ScopedEnv objects are in force.
        h.make(lib::capture_validation_mode_set())(h.app, ready);
        EXPECT_EQ(h.receipts, c.receipts) << c.name;
        EXPECT_EQ(h.gates, c.gates) << c.name;
    }
}

TEST(RunEvents, ReopenShowsTheMainWindowAndLogsAFailure) {
    Handler h;
    shell::RunEvent reopen = shell::Reopen{};
    testing::internal::CaptureStderr();
    // The first Reopen shows the main window with the default answer and logs nothing.
    h.make()(h.app, reopen);
    // The callback reads show_answer when it is called, so the second Reopen gets this failure and
    // logs it.
    h.show_answer = base::fail("window gone");
    h.make()(h.app, reopen);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(h.shows, 2);
    EXPECT_EQ(logged, "[window] reopen main failed: window gone\n");
    // A second launch with links is the deep-link listener's, not a reopen.
    shell::RunEvent opened = shell::Opened{{"mivor://x"}};
    // Opened leaves the show count at 2, so it does not show the main window.
    h.make()(h.app, opened);
    EXPECT_EQ(h.shows, 2);
}

}  // namespace
