// The real desktop program: its command line answers without a display, and inside the headless
// session it starts, shows its main window, keeps its windows' pages in one web process, leaves its
// version file, hands a second launch to the first, and ends cleanly on SIGTERM with nothing of it
// left running.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/process.h"
#include "support/headless_display.h"
#include "support/mivor_program.h"
#include "support/process_children.h"
#include "support/temp_dir.h"
#include "support/x11_window_facts.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing_program::kMivor;
using testing_program::private_home;
using testing_program::wait_until;

bool group_gone(pid_t group) { return ::kill(-group, 0) == -1 && errno == ESRCH; }

TEST(MivorProgram, HelpAndVersionAnswerWithoutADisplay) {
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out_start, err;
    } cases[] = {
        {{"--version"}, 0, "mivor 0.0.673\n", ""},
        {{"--help"}, 0, "Usage: mivor [LINK...]\n", ""},
        {{"-h"}, 0, "Usage: mivor [LINK...]\n", ""},
        {{"--bogus"}, 2, "", "mivor: unknown option --bogus\nTry 'mivor --help' for more information.\n"},
    };
    for (const auto& c : cases) {
        auto ran = base::run({.program = kMivor,
                              .args = c.args,
                              .env_set = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"DBUS_SESSION_BUS_ADDRESS", ""}},
                              .timeout = 20s});
        ASSERT_TRUE(ran.has_value()) << ran.error();
        EXPECT_EQ(ran->exit_code(), c.status) << c.args[0] << ": " << ran->status_text();
        EXPECT_TRUE(ran->stdout_bytes.starts_with(c.out_start)) << ran->stdout_bytes;
        EXPECT_EQ(ran->stderr_bytes, c.err) << c.args[0];
    }
}

TEST(MivorProgram, StartsWithItsMainWindowTakesASecondLaunchAndEndsOnSigterm) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_media::TempDir home;
    auto first = base::Child::spawn({.program = kMivor, .env_set = private_home(home.path())},
                                    {.out = base::StdioMode::Pipe, .err = base::StdioMode::Pipe, .keep_last = 65536});
    ASSERT_TRUE(first.has_value()) << first.error();

    // Start-up takes a while on a loaded machine: the web views' processes start with it.
    ASSERT_TRUE(wait_until([] { return testing_x11::read_window("Mivor").found; }, 60s))
        << "no main window; stderr:\n" << first->take_stderr();
    const auto window = testing_x11::read_window("Mivor");
    EXPECT_EQ(window.width, 900);
    EXPECT_EQ(window.height, 600);
    // The main window and the two hidden recording windows share one web process.
    EXPECT_TRUE(wait_until([&] { return !testing_process::children_named(first->pid(), "WebKitWebProces").empty(); }, 20s));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(testing_process::children_named(first->pid(), "WebKitWebProces").size(), 1u);
    // The setup hook ran: the version file is in the configuration folder.
    EXPECT_EQ(base::read_file(home.path() / "config/com.tarnwick.mivor/last_launched_version").value_or("<none>"),
              "0.0.673");

    // A second launch without arguments is handed to the first and ends at once.
    auto second = base::run({.program = kMivor, .env_set = private_home(home.path()), .timeout = 30s});
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ(second->exit_code(), 0) << second->status_text() << "\n" << second->stderr_bytes;
    EXPECT_EQ(testing_x11::count_windows("Mivor"), 1);
    auto still = first->try_wait();
    ASSERT_TRUE(still.has_value());
    EXPECT_EQ(*still, std::nullopt) << "the first instance ended on a second launch";

    // A second launch brings a hidden main window back, without arguments and with one that is no
    // link alike.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"hello"}}) {
        const std::string shown = args.empty() ? "no arguments" : args[0];
        ASSERT_TRUE(wait_until([] { return testing_x11::read_window("Mivor").mapped; }, 30s)) << shown;
        testing_x11::request_close("Mivor");
        ASSERT_TRUE(wait_until([] { return !testing_x11::read_window("Mivor").mapped; }, 10s)) << shown;
        auto again = base::run({.program = kMivor, .args = args, .env_set = private_home(home.path()), .timeout = 30s});
        ASSERT_TRUE(again.has_value()) << again.error();
        EXPECT_EQ(again->exit_code(), 0) << shown << ": " << again->status_text();
        EXPECT_TRUE(wait_until([] { return testing_x11::read_window("Mivor").mapped; }, 10s))
            << "the main window stays hidden after a second launch with " << shown;
    }

    // A second launch with a link hands it over: the first dispatches it to its web content, and its
    // log line leaves out the query, which may carry a token.
    auto linked = base::run(
        {.program = kMivor, .args = {"mivor://open?id=1&token=secret"}, .env_set = private_home(home.path()), .timeout = 30s});
    ASSERT_TRUE(linked.has_value()) << linked.error();
    EXPECT_EQ(linked->exit_code(), 0) << linked->status_text() << "\n" << linked->stderr_bytes;
    const auto log = home.path() / "state/mivor/stderr.log";
    EXPECT_TRUE(wait_until(
        [&] { return base::read_file(log).value_or("").find("[deeplink] dispatching url=mivor://open?…") != std::string::npos; },
        20s))
        << base::read_file(log).value_or("<no log>");
    EXPECT_EQ(base::read_file(log).value_or("").find("secret"), std::string::npos);
    // A link cannot write a line of its own into the log, nor leave its credentials there.
    auto forged = base::run({.program = kMivor,
                             .args = {"mivor://user:password@open/a\n[deeplink] dispatching url=mivor://forged"},
                             .env_set = private_home(home.path()),
                             .timeout = 30s});
    ASSERT_TRUE(forged.has_value()) << forged.error();
    EXPECT_TRUE(wait_until(
        [&] { return base::read_file(log).value_or("").find("url=mivor://open/…") != std::string::npos; }, 20s))
        << base::read_file(log).value_or("<no log>");
    EXPECT_EQ(base::read_file(log).value_or("").find("url=mivor://forged"), std::string::npos);
    EXPECT_EQ(base::read_file(log).value_or("").find("password"), std::string::npos);
    // A token in the path is left out whatever its length.
    auto tokened = base::run(
        {.program = kMivor, .args = {"mivor://auth/tok-SECRET15chr"}, .env_set = private_home(home.path()), .timeout = 30s});
    ASSERT_TRUE(tokened.has_value()) << tokened.error();
    EXPECT_TRUE(wait_until(
        [&] { return base::read_file(log).value_or("").find("url=mivor://auth/…") != std::string::npos; }, 20s))
        << base::read_file(log).value_or("<no log>");
    EXPECT_EQ(base::read_file(log).value_or("").find("SECRET"), std::string::npos);
    // And so is one given as the link's host.
    auto hosted = base::run(
        {.program = kMivor, .args = {"mivor://HostToken42/open"}, .env_set = private_home(home.path()), .timeout = 30s});
    ASSERT_TRUE(hosted.has_value()) << hosted.error();
    EXPECT_TRUE(wait_until(
        [&] { return base::read_file(log).value_or("").find("url=mivor://…/open") != std::string::npos; }, 20s))
        << base::read_file(log).value_or("<no log>");
    EXPECT_EQ(base::read_file(log).value_or("").find("HostToken42"), std::string::npos);
    // The later launches handed their arguments over and wrote nothing into the running
    // instance's log: its one banner is the first launch's.
    const std::string text = base::read_file(log).value_or("");
    size_t banners = 0;
    for (size_t at = text.find("stderr-redirect"); at != std::string::npos; at = text.find("stderr-redirect", at + 1))
        ++banners;
    EXPECT_EQ(banners, 1u) << text;
    EXPECT_TRUE(text.starts_with("--- mivor v0.0.673 pid=" + std::to_string(first->pid()) + " ")) << text;

    ASSERT_TRUE(first->signal(SIGTERM).has_value());
    auto ended = first->wait_for(20s);
    ASSERT_TRUE(ended.has_value()) << ended.error();
    ASSERT_TRUE(ended->has_value()) << "mivor still runs 20 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(**ended) && WEXITSTATUS(**ended) == 0) << base::status_text(**ended) << "\n"
                                                                   << first->take_stderr();
    // The web content's helper processes go with it.
    EXPECT_TRUE(wait_until([&] { return group_gone(first->pid()); }, 10s)) << "processes of mivor outlive it";
    EXPECT_TRUE(wait_until([] { return !testing_x11::read_window("Mivor").found; }, 5s));
}

// SIGSEGV from outside while the web engine's JavaScript runtime has its own handler installed
// over ours: one line in panic.log, and the process ends by the signal at once. A process ends
// once its last thread has: one left at the lowest priority (the GL driver's shader cache
// writer) gets almost no processor on a busy machine, and the end took up to 9.5 s on one
// processor beside 16 busy ones. The web processes keep that cache: their first frames need it.
TEST(MivorProgram, AFatalSignalEndsTheProgramWithOneLogLine) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_media::TempDir home;
    const base::Stdio quiet{.out = base::StdioMode::Null, .err = base::StdioMode::Null};
    auto program = base::Child::spawn({.program = kMivor, .env_set = private_home(home.path())}, quiet);
    ASSERT_TRUE(program.has_value()) << program.error();
    ASSERT_TRUE(wait_until([] { return testing_x11::count_windows("Mivor") == 1; }, 60s));
    const auto a_web_process_caches_shaders = [&] {
        for (pid_t web : testing_process::children_named(program->pid(), "WebKitWebProces"))
            for (const auto& name : testing_process::threads_below_normal_priority(web))
                if (name.find("disk$") != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(wait_until(a_web_process_caches_shaders, 30s)) << "no web process keeps the shader cache";
    // The main window's page runs scripts: the engine is up in this process too.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(testing_process::threads_below_normal_priority(program->pid()), std::vector<std::string>{});

    ASSERT_TRUE(program->signal(SIGSEGV).has_value());
    // Well under a second on a quiet machine, about one on one processor beside 16 busy ones;
    // the limit only ends a hang.
    auto ended = program->wait_for(10s);
    ASSERT_TRUE(ended.has_value()) << ended.error();
    ASSERT_TRUE(ended->has_value()) << "mivor still runs 10 s after SIGSEGV";
    EXPECT_TRUE(WIFSIGNALED(**ended) && WTERMSIG(**ended) == SIGSEGV) << base::status_text(**ended);
    const std::string panic_log = base::read_file(home.path() / "state/mivor/panic.log").value_or("");
    size_t lines = 0;
    for (size_t at = panic_log.find("fatal signal"); at != std::string::npos; at = panic_log.find("fatal signal", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << panic_log.substr(0, 2000);
    EXPECT_NE(panic_log.find("] v0.0.673 fatal signal SIGSEGV\n"), std::string::npos) << panic_log.substr(0, 2000);
    (void)::kill(-program->pid(), SIGKILL);  // the web processes, should any be left
}

TEST(MivorProgram, ACaptureValidationRunStartsBesideARunningInstance) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_media::TempDir home;
    const base::Stdio quiet{.out = base::StdioMode::Null, .err = base::StdioMode::Null};
    auto first = base::Child::spawn({.program = kMivor, .env_set = private_home(home.path())}, quiet);
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(wait_until([] { return testing_x11::count_windows("Mivor") == 1; }, 60s));

    // An empty value counts as set: no single-instance claim, so this one runs on its own.
    auto validation = base::Child::spawn(
        {.program = kMivor, .env_set = private_home(home.path(), {{"MIVOR_CAPTURE_VALIDATION_MODE", ""}})}, quiet);
    ASSERT_TRUE(validation.has_value()) << validation.error();
    // Handed to the running instance it would end at once and show no window of its own.
    EXPECT_TRUE(wait_until([] { return testing_x11::count_windows("Mivor") == 2; }, 60s))
        << "the validation run shows no main window of its own";
    auto running = validation->try_wait();
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(*running, std::nullopt) << "the validation run was handed to the running instance";

    for (auto* child : {&*validation, &*first}) {
        (void)child->signal(SIGTERM);
        auto ended = child->wait_for(20s);
        ASSERT_TRUE(ended.has_value() && ended->has_value()) << "still running after SIGTERM";
        EXPECT_EQ(base::status_text(**ended), "exit status: 0");
    }
}

}  // namespace
