// The program's telemetry start-up seen from outside: a real program (tests/programs/
// telemetry-crash) crashes or reports, and the test reads its log files and the events a
// loopback receiver got.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "base/process.h"
#include "support/crash_receiver.h"
#include "support/temp_dir.h"
#include "telemetry/panic_log.h"

namespace {

namespace fs = std::filesystem;
using testing_telemetry::CrashReceiver;
using testing_telemetry::ReceivedEvent;

const std::string kProgram = std::string(MIVOR_BUILD_DIR) + "/telemetry-crash";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

base::Output run_program(const std::string& mode, const fs::path& state_home, const std::string& origin) {
    auto ran = base::run({.program = kProgram,
                          .args = {mode},
                          .env_set = {{"XDG_STATE_HOME", state_home.string()}, {"TELEMETRY_TEST_ORIGIN", origin}},
                          .timeout = std::chrono::seconds(60)});
    EXPECT_TRUE(ran.has_value()) << ran.error();
    return ran ? *ran : base::Output{};
}

bool contains_frame(const ReceivedEvent& event, const std::string& text) {
    for (const auto& frame : event.strings("stack"))
        if (frame.find(text) != std::string::npos) return true;
    return false;
}

void expect_crash_event(const ReceivedEvent& event, const std::string& message, const std::string& mode) {
    EXPECT_EQ(event.text("level"), "fatal");
    EXPECT_EQ(event.text("message"), message);
    EXPECT_EQ(event.text("release"), "0.0.673");
    EXPECT_EQ(event.tag("process"), "native");
    EXPECT_EQ(event.tag("os"), "linux");
    EXPECT_EQ(event.tag("failure"), "<absent>");
    // Frames name their module and offset (symbol names only where the program exports them).
    EXPECT_TRUE(contains_frame(event, "/telemetry-crash(")) << "no frame of the program in the stack";
    const auto* crumbs = event.member("breadcrumbs");
    ASSERT_TRUE(crumbs && crumbs->array() && !crumbs->array()->empty());
    EXPECT_EQ(*base::json::find(*crumbs->array()->back().object(), "message")->string(), "before " + mode);
}

TEST(TelemetryProgram, CrashesLeaveTheirLineAndOneEvent) {
    struct Case {
        const char* mode;
        std::optional<int> exit_code;
        std::optional<int> signal;
        const char* panic_log;  // a regex over the whole file
        const char* event;      // the one event's message; null: no event
    };
    const Case cases[] = {
        {"panic", 101, std::nullopt,
         R"(^\[\d+\] v0\.0\.673 panic at \S*telemetry-crash/main\.cpp:\d+:\d+: the test panics\n$)", "the test panics"},
        {"uncaught", std::nullopt, SIGABRT,
         R"(^\[\d+\] v0\.0\.673 std::exception\(uncaught\): name=std::runtime_error reason=the test throws(\n    .+)+\n$)",
         "uncaught exception std::runtime_error: the test throws"},
        {"non-exception", std::nullopt, SIGABRT,
         R"(^\[\d+\] v0\.0\.673 std::exception\(uncaught\): non-std::exception throw of class int\n$)",
         "uncaught throw of class int"},
        {"abort", std::nullopt, SIGABRT, R"(^\[\d+\] v0\.0\.673 fatal signal SIGABRT\n$)", nullptr},
        // A later handler that hands the signal back to ours as a plain call must not make a loop:
        // one line, then the process ends by the signal.
        {"engine-segv", std::nullopt, SIGSEGV, R"(^\[\d+\] v0\.0\.673 fatal signal SIGSEGV\n$)", nullptr},
        // A fatal GLib error: its message, then the signal GLib ends the process with.
        {"glib-error", std::nullopt, SIGTRAP,
         R"(^\[\d+\] v0\.0\.673 platform-error\(preprocessor\): name=GLib-ERROR reason=the test's fatal error(\n    .+)*\n)"
         R"(\[\d+\] v0\.0\.673 fatal signal SIGTRAP\n$)",
         nullptr},
        {"platform-error", 0, std::nullopt,
         R"(^\[\d+\] v0\.0\.673 platform-error\(preprocessor\): name=GLib-GIO reason=the test's error(\n    .+)+\n$)",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        testing_media::TempDir state;
        CrashReceiver receiver;
        const auto out = run_program(c.mode, state.path(), receiver.origin());
        EXPECT_EQ(out.exit_code(), c.exit_code) << out.status_text();
        EXPECT_EQ(out.signal(), c.signal) << out.status_text();
        const std::string panic_log = read_file(state / "mivor/panic.log");
        EXPECT_TRUE(std::regex_search(panic_log, std::regex(c.panic_log))) << panic_log;
        // Standard error went to stderr.log, the crash's echo included; only a panic's message is
        // also written where the program was started.
        EXPECT_EQ(out.stderr_bytes, std::string(c.mode) == "panic" ? "mivor: the test panics\n" : "");
        const std::string stderr_log = read_file(state / "mivor/stderr.log");
        EXPECT_NE(stderr_log.find(std::string("[test] about to ") + c.mode), std::string::npos) << stderr_log;
        if (std::string(c.mode) == "platform-error") {
            // Logged and echoed first, then handed to the preprocessor installed before ours.
            const auto echo = stderr_log.find("mivor platform-error(preprocessor): name=GLib-GIO reason=the test's error");
            const auto chained = stderr_log.find("[test] earlier preprocessor saw GLib-GIO\n");
            EXPECT_NE(echo, std::string::npos) << stderr_log;
            EXPECT_NE(chained, std::string::npos) << stderr_log;
            EXPECT_LT(echo, chained);
        }
        if (c.event) {
            const auto events = receiver.wait_for(1);
            ASSERT_EQ(events.size(), 1u);
            expect_crash_event(events[0], c.event, c.mode);
        } else {
            // The process has ended: anything it sent has been received.
            EXPECT_EQ(receiver.events().size(), 0u);
        }
    }
}

TEST(TelemetryProgram, AFatalSignalIsReportedByTheNextStart) {
    testing_media::TempDir state;
    CrashReceiver receiver;
    const auto crashed = run_program("abort", state.path(), receiver.origin());
    EXPECT_EQ(crashed.signal(), SIGABRT) << crashed.status_text();
    EXPECT_TRUE(fs::exists(state / "mivor/crash.pending"));
    EXPECT_EQ(receiver.events().size(), 0u);  // nothing can be sent from a signal handler

    EXPECT_EQ(run_program("quiet", state.path(), receiver.origin()).exit_code(), 0);
    const auto events = receiver.wait_for(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text("level"), "fatal");
    EXPECT_TRUE(events[0].text("message").starts_with("fatal signal SIGABRT in the run at t=")) << events[0].text("message");
    EXPECT_EQ(events[0].tag("process"), "native");
    EXPECT_EQ(events[0].tag("os"), "linux");
    EXPECT_TRUE(contains_frame(events[0], "/telemetry-crash("));
    EXPECT_FALSE(fs::exists(state / "mivor/crash.pending"));

    // Reported once: a third start sends nothing.
    EXPECT_EQ(run_program("quiet", state.path(), receiver.origin()).exit_code(), 0);
    EXPECT_EQ(receiver.events().size(), 1u);
}

TEST(TelemetryProgram, ReportedFailureTagDoesNotLeakIntoTheNextCapture) {
    testing_media::TempDir state;
    CrashReceiver receiver;
    const auto out = run_program("report", state.path(), receiver.origin());
    EXPECT_EQ(out.exit_code(), 0) << out.status_text();
    const auto events = receiver.wait_for(2);
    ASSERT_EQ(events.size(), 2u);  // the exit flushed both
    EXPECT_EQ(events[0].text("message"), "first");
    EXPECT_EQ(events[0].tag("failure"), "test_failure");
    EXPECT_EQ(events[1].text("message"), "second");
    EXPECT_EQ(events[1].tag("failure"), "<absent>");
    EXPECT_EQ(events[1].tag("process"), "native");
}

TEST(TelemetryProgram, StderrLogGetsABannerPerRunAndStaysPrivate) {
    testing_media::TempDir state;
    CrashReceiver receiver;
    for (int run = 0; run < 2; ++run) EXPECT_EQ(run_program("quiet", state.path(), receiver.origin()).exit_code(), 0);
    const fs::path log = state / "mivor/stderr.log";
    const std::string text = read_file(log);
    const std::regex run_lines(R"(--- mivor v0\.0\.673 pid=(\d+) t=\d+ stderr-redirect ---\n\[test\] about to quiet\n)");
    std::vector<std::string> pids;
    for (std::sregex_iterator it(text.begin(), text.end(), run_lines), end; it != end; ++it) pids.push_back((*it)[1]);
    ASSERT_EQ(pids.size(), 2u) << text;
    EXPECT_NE(pids[0], pids[1]);
    struct stat info {};
    ASSERT_EQ(::stat(log.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Log files someone else prepared: a readable stderr.log is made private, and links in the log
// directory are never written through.
TEST(TelemetryProgram, LogFilesAreOpenedPrivateAndNeverThroughALink) {
    testing_media::TempDir state;
    const fs::path dir = state / "mivor";
    fs::create_directories(dir);
    std::ofstream(dir / "stderr.log") << "earlier run\n";
    fs::permissions(dir / "stderr.log", fs::perms(0644));
    std::ofstream(state / "elsewhere") << "kept\n";
    fs::create_symlink(state / "elsewhere", dir / "panic.log");
    CrashReceiver receiver;
    const auto out = run_program("panic", state.path(), receiver.origin());
    EXPECT_EQ(out.exit_code(), 101) << out.status_text();
    struct stat info {};
    ASSERT_EQ(::stat((dir / "stderr.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(read_file(dir / "stderr.log").starts_with("earlier run\n--- mivor v0.0.673 pid="));
    EXPECT_EQ(read_file(state / "elsewhere"), "kept\n");
    EXPECT_TRUE(fs::is_symlink(dir / "panic.log"));

    // A link in stderr.log's place: no redirect, standard error stays the inherited one.
    fs::remove(dir / "stderr.log");
    fs::create_symlink(state / "elsewhere", dir / "stderr.log");
    const auto linked = run_program("quiet", state.path(), receiver.origin());
    EXPECT_EQ(linked.exit_code(), 0);
    EXPECT_NE(linked.stderr_bytes.find("[test] about to quiet"), std::string::npos);
    EXPECT_EQ(read_file(state / "elsewhere"), "kept\n");
}

// The fatal-signal handler cannot trim; the next start cuts a grown panic.log back.
TEST(TelemetryProgram, PanicLogKeepsItsCapAcrossFatalSignals) {
    testing_media::TempDir state;
    const fs::path log = state / "mivor/panic.log";
    fs::create_directories(log.parent_path());
    {
        std::ofstream out(log);
        const std::string entry(999, 'x');
        for (int i = 0; i < 2000; ++i) out << entry << "\n";
    }
    CrashReceiver receiver;
    EXPECT_EQ(run_program("abort", state.path(), receiver.origin()).signal(), SIGABRT);
    const std::string text = read_file(log);
    EXPECT_LE(text.size(), telemetry::kPanicLogTrimAt);
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(x\n\[\d+\] v0\.0\.673 fatal signal SIGABRT\n$)")));
}

TEST(TelemetryProgram, WithoutHomeOrStateHomeThereIsNoLogButReportsStillGo) {
    CrashReceiver receiver;
    auto ran = base::run({.program = "/usr/bin/env",
                          .args = {"-u", "HOME", "-u", "XDG_STATE_HOME", "TELEMETRY_TEST_ORIGIN=" + receiver.origin(),
                                   kProgram, "panic"},
                          .timeout = std::chrono::seconds(60)});
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_EQ(ran->exit_code(), 101) << ran->status_text();
    // Standard error stayed the inherited one: the program's own line and the default panic text.
    EXPECT_NE(ran->stderr_bytes.find("[test] about to panic\n"), std::string::npos) << ran->stderr_bytes;
    EXPECT_NE(ran->stderr_bytes.find("thread panicked at "), std::string::npos) << ran->stderr_bytes;
    EXPECT_EQ(ran->stderr_bytes.find("stderr-redirect"), std::string::npos);
    const auto events = receiver.wait_for(1);
    ASSERT_EQ(events.size(), 1u);
    expect_crash_event(events[0], "the test panics", "panic");
}

TEST(TelemetryProgram, AnEmptyDsnReportsNothingAndStillLogs) {
    testing_media::TempDir state;
    auto ran = base::run({.program = kProgram,
                          .args = {"panic"},
                          .env_set = {{"XDG_STATE_HOME", state.path().string()}},
                          .timeout = std::chrono::seconds(60)});
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_EQ(ran->exit_code(), 101);
    EXPECT_NE(read_file(state / "mivor/panic.log").find("panic at "), std::string::npos);
    EXPECT_NE(read_file(state / "mivor/stderr.log").find("thread panicked at "), std::string::npos);
}

}  // namespace
