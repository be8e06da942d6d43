/*
 * Tests the process layer through its two entry points: the one-shot run(), which starts a
 * command, collects its stdout and stderr and reports how it ended, or answers the system error
 * text; and Child::spawn, whose handle is signalled, polled, waited on, moved and destroyed.
 * ProcessTest gives each test a fresh mkdtemp folder, and script() writes executable /bin/sh
 * scripts into it. TearDown removes that folder. The helpers read /proc to count this process's
 * descriptors and to tell whether a pid is gone or only a zombie. ScopedEnv puts back any
 * environment variable a test changes, and timing bounds check that limits, waits and kills take
 * effect near when they should.
 */
#include "base/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

namespace base {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using std::chrono::steady_clock;

// The ENOENT text that error answers carry (the strerror text plus the errno). It is shared by the
// cases where a program, a PATH search or a working folder is missing.
const std::string kNotFound = "No such file or directory (os error 2)";

// A fresh folder per test for the scripts it runs.
class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so the pattern must be a writable string, and the
        // same string is then the folder's path.
        std::string pattern = (fs::temp_directory_path() / "mivor-process-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << last_os_error();
        dir_ = pattern;
    }
    void TearDown() override {
        // The error_code overload keeps TearDown from throwing when the folder is already gone or
        // part of it cannot be removed.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // An executable /bin/sh script; the answer is its path.
    std::string script(const std::string& name, const std::string& body,
                       fs::perms mode = fs::perms::owner_all) {
        // Paths under dir_ that are never created also serve the tests as missing programs and
        // missing working folders.
        const fs::path path = dir_ / name;
        // The temporary ofstream is destroyed at the end of this statement, so the file is flushed
        // and closed before its mode is set and long before any run opens it.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        // The default owner_all makes the script executable by its owner; passing only owner read
        // and write leaves it non-executable for the permission-denied cases.
        fs::permissions(path, mode);
        return path.string();
    }

    fs::path dir_;
};

using ProcessRun = ProcessTest;
using ProcessChild = ProcessTest;

// Elapsed time truncated to whole milliseconds, which is the unit the timing bounds are written
// in.
std::chrono::milliseconds since(steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - start);
}

// True once the pid names no process, or only a zombie (a killed descendant
// waits there until init reaps it, which these tests do not control).
bool eventually_dead(pid_t pid) {
    // Polls every 10 ms for up to 3 s, because a killed descendant may take a moment to go.
    const auto deadline = steady_clock::now() + 3s;
    while (steady_clock::now() < deadline) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        // An unreadable or empty stat file means that no process has this pid any more.
        if (!stat || !std::getline(stat, line)) return true;
        // The command name sits in parentheses and may itself hold ')' or spaces, so the state
        // letter is found from the last ')'. For "123 (sleep) Z 1 ...", the last ')' is followed
        // by a space and then 'Z'.
        const size_t name_end = line.rfind(')');
        if (name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'Z')
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Signal 0 sends nothing. ESRCH means no process, zombie or not, holds the pid, so the child was
// waited for. A zombie still answers 0, which makes this check stricter than eventually_dead.
bool reaped(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

// The directory iterator opens a descriptor of its own while it counts, so each call counts one
// extra and the before and after counts stay comparable.
size_t open_descriptors() {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Collects the child's stderr until it holds the text (or a few seconds pass).
std::string stderr_until(Child& child, const std::string& text) {
    // Each take_stderr result is appended. The answer may run past the text, or fall short of it
    // if the 5 s deadline passes first.
    std::string seen;
    const auto deadline = steady_clock::now() + 5s;
    while (seen.find(text) == std::string::npos && steady_clock::now() < deadline) {
        seen += child.take_stderr();
        std::this_thread::sleep_for(5ms);
    }
    return seen;
}

// Restores a variable of this process's environment on scope exit.
class ScopedEnv {
public:
    // The value is read at construction, so the object must be made before the test changes the
    // variable. An empty saved_ means the variable was unset and will be unset again.
    explicit ScopedEnv(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) saved_ = value;
    }
    ~ScopedEnv() {
        if (saved_)
            ::setenv(name_, saved_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // The pointer is kept, not copied; every caller passes a string literal that outlives the
    // object.
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(ProcessStatusText, NamesHowAProcessEnded) {
    // Linux wait statuses: exit code in bits 8-15, signal in 0-6, core flag 0x80.
    struct Case {
        int raw;
        const char* text;
    };
    // The exit code sits in the second byte: 255 << 8 is 0xFF00, which reads as exit 255. SIGSEGV
    // | 0x80 is signal 11 with the core bit set.
    const Case cases[] = {
        {0, "exit status: 0"},
        {1 << 8, "exit status: 1"},
        {255 << 8, "exit status: 255"},
        {SIGKILL, "signal: 9"},
        {SIGSEGV | 0x80, "signal: 11 (core dumped)"},
    };
    for (const auto& c : cases) EXPECT_EQ(status_text(c.raw), c.text) << c.raw;
}

TEST_F(ProcessRun, ReportsHowTheChildEnded) {
    struct Case {
        const char* name;
        const char* body;
        std::optional<int> exit_code;
        std::optional<int> signal;
        const char* status;
        const char* out;
        const char* err;
    };
    // In the "killed" case the shell kills itself after printf; the unterminated "before" is still
    // collected, and the case has no exit code.
    const Case cases[] = {
        {"success", "printf out; printf err >&2", 0, {}, "exit status: 0", "out", "err"},
        {"failure", "echo 'bad input' >&2; exit 3", 3, {}, "exit status: 3", "", "bad input\n"},
        {"killed", "printf before; kill -KILL $$", {}, 9, "signal: 9", "before", ""},
        {"terminated", "kill -TERM $$", {}, 15, "signal: 15", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = run({.program = script("s", c.body)});
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(out->exit_code(), c.exit_code);
        EXPECT_EQ(out->signal(), c.signal);
        EXPECT_EQ(out->status_text(), c.status);
        // success() holds only for exit code 0; a case that ended by a signal has no exit code, so
        // it compares false.
        EXPECT_EQ(out->success(), c.exit_code == 0);
        EXPECT_FALSE(out->timed_out);
        EXPECT_EQ(out->stdout_bytes, c.out);
        EXPECT_EQ(out->stderr_bytes, c.err);
    }
}

TEST_F(ProcessRun, CollectsLargeOutputWithoutStallingTheChild) {
    // Every MiB is the 16-byte line repeated, so any lost or reordered chunk shows.
    const std::string line = "0123456789abcde\n";
    // Each yes line is 15 characters plus a newline, 16 bytes. Because 1048576 is a multiple of
    // 16, each MiB ends on a whole line, and every offset that is a multiple of 16 must start one.
    const std::string emit = "emit() { yes 0123456789abcde | head -c $(($1 * 1048576)); }\n";
    struct Case {
        const char* name;
        const char* body;
        size_t out_mib;
        size_t err_mib;
    };
    // Each MiB count is far more than a pipe buffer holds. In the mixed cases, 8 MiB go to one
    // stream before anything goes to the other, so the child can finish only if both pipes are
    // drained while it runs. The 60 s limit turns a stall into timed_out rather than a hang.
    const Case cases[] = {
        {"1 MiB stdout", "emit 1", 1, 0},
        {"1 MiB stderr", "emit 1 >&2", 0, 1},
        {"8 MiB stdout", "emit 8", 8, 0},
        {"8 MiB stderr", "emit 8 >&2", 0, 8},
        {"8 MiB stdout, then 8 MiB stderr", "emit 8; emit 8 >&2", 8, 8},
        {"8 MiB stderr, then 8 MiB stdout", "emit 8 >&2; emit 8", 8, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = run({.program = script("s", emit + c.body), .timeout = 60s});
        ASSERT_TRUE(out) << out.error();
        EXPECT_FALSE(out->timed_out);
        EXPECT_TRUE(out->success()) << out->status_text();
        // Shifting by 20 turns MiB into bytes: 8 << 20 is 8388608.
        ASSERT_EQ(out->stdout_bytes.size(), c.out_mib << 20);
        ASSERT_EQ(out->stderr_bytes.size(), c.err_mib << 20);
        // Every 16-byte slice of both streams is checked against the line, so any dropped,
        // duplicated or reordered chunk fails at its offset.
        for (const std::string* bytes : {&out->stdout_bytes, &out->stderr_bytes})
            for (size_t at = 0; at < bytes->size(); at += line.size())
                ASSERT_EQ(bytes->compare(at, line.size(), line), 0) << "at byte " << at;
    }
}

TEST_F(ProcessRun, CollectsWhatTheChildWroteJustBeforeExiting) {
    // The exit and the last bytes arrive together; repeated to meet the race.
    const std::string writer = script("s", "printf abc; printf def >&2");
    // Each run exits right after its last write, and the bytes must come through whichever of the
    // exit and the pipe data is seen first.
    for (int i = 0; i < 200; ++i) {
        const auto out = run({.program = writer});
        ASSERT_TRUE(out) << out.error();
        ASSERT_EQ(out->stdout_bytes, "abc") << "run " << i;
        ASSERT_EQ(out->stderr_bytes, "def") << "run " << i;
    }
}

TEST_F(ProcessRun, KillsTheChildAtTheLimit) {
    // The limit leaves the shell time to start and write on a busy machine (at 200 ms, one
    // run's shell had written nothing yet).
    constexpr auto kLimit = 2000ms;
    const auto start = steady_clock::now();
    const auto out =
        run({.program = script("s", "echo $$; echo started >&2; exec sleep 10"), .timeout = kLimit});
    const auto took = since(start);
    ASSERT_TRUE(out) << out.error();
    EXPECT_TRUE(out->timed_out);
    EXPECT_FALSE(out->success());
    EXPECT_EQ(out->status_text(), "timed out");
    EXPECT_EQ(out->signal(), SIGKILL);
    // Together with the next check, this expects the run to end after the limit but within 1.3 s
    // of it, so the kill has to follow the limit promptly.
    EXPECT_GE(took, kLimit);
    EXPECT_LT(took, kLimit + 1300ms);
    // What was written before the limit is kept.
    ASSERT_EQ(out->stderr_bytes, "started\n");
    const pid_t pid = std::stoi(out->stdout_bytes);
    // std::stoi stops at the newline. reaped() asks that the killed process was also waited for
    // and not left a zombie.
    EXPECT_TRUE(reaped(pid)) << "pid " << pid;
}

TEST_F(ProcessRun, KillsDescendantsHoldingThePipesAtTheLimit) {
    const auto start = steady_clock::now();
    // The background sleep inherits the pipes and outlives the shell's wait. The run returns near
    // the limit only if the kill reaches that descendant too, and the bound allows 1.3 s past the
    // 2 s limit.
    const auto out = run({.program = script("s", "sleep 30 & echo $!; wait"), .timeout = 2000ms});
    ASSERT_TRUE(out) << out.error();
    EXPECT_LT(since(start), 3300ms);
    EXPECT_TRUE(out->timed_out);
    ASSERT_FALSE(out->stdout_bytes.empty()) << "the shell had not started its descendant at the limit";
    // The descendant's parent shell was killed, so it may sit as a zombie until init reaps it;
    // eventually_dead accepts that.
    EXPECT_TRUE(eventually_dead(std::stoi(out->stdout_bytes)));
}

// The shell exits at once while its background sleep still holds the write ends of both pipes.
// With a limit and without one, run must end on the child's exit, in under 1 s.
TEST_F(ProcessRun, EndsWhenTheChildExitsThoughADescendantHoldsThePipes) {
    // The descendant sleeps 5 s: waiting for the pipes to close would take that long.
    for (const std::optional<std::chrono::milliseconds> timeout :
         {std::optional(10'000ms), std::optional<std::chrono::milliseconds>()}) {
        SCOPED_TRACE(timeout ? "with a limit" : "without a limit");
        const auto start = steady_clock::now();
        const auto out =
            run({.program = script("s", "sleep 5 & echo $!; echo done >&2"), .timeout = timeout});
        ASSERT_TRUE(out) << out.error();
        EXPECT_LT(since(start), 1000ms);
        EXPECT_FALSE(out->timed_out);
        EXPECT_TRUE(out->success()) << out->status_text();
        EXPECT_EQ(out->stderr_bytes, "done\n");
        const pid_t descendant = std::stoi(out->stdout_bytes);
        // The descendant is still alive after run returns and is killed here so it does not
        // outlive the test.
        EXPECT_EQ(::kill(descendant, 0), 0);  // left alone
        ::kill(descendant, SIGKILL);
    }
}

TEST_F(ProcessRun, AnswersTheSystemErrorWhenTheChildCannotStart) {
    // Made with owner read and write only, so exec fails with EACCES.
    const std::string plain_file = script("plain", "", fs::perms::owner_read | fs::perms::owner_write);
    const fs::path no_interpreter = dir_ / "no-interpreter";
    // Written directly, with no interpreter line, but made executable, so exec fails with ENOEXEC.
    std::ofstream(no_interpreter) << "echo hi\n";
    fs::permissions(no_interpreter, fs::perms::owner_all);
    struct Case {
        const char* name;
        Command command;
        std::string error;
    };
    // Only absolute PATH entries are searched. An empty PATH, "::" and ".:bin" all give kNotFound,
    // even from /bin or /usr, where a search relative to the folder would find sh.
    const Case cases[] = {
        {"missing path", {.program = (dir_ / "missing").string()}, kNotFound},
        {"bare name on no PATH folder", {.program = "mivor-no-such-program"}, kNotFound},
        // Were the current folder searched, /bin/sh would be found in each of these.
        {"empty PATH", {.program = "sh", .env_set = {{"PATH", ""}}, .cwd = "/bin"}, kNotFound},
        {"PATH of empty entries", {.program = "sh", .env_set = {{"PATH", "::"}}, .cwd = "/bin"}, kNotFound},
        {"relative PATH folders",
         {.program = "sh", .env_set = {{"PATH", ".:bin"}}, .cwd = "/usr"},
         kNotFound},
        {"not executable", {.program = plain_file}, "Permission denied (os error 13)"},
        {"not executable on PATH",
         {.program = "plain", .env_set = {{"PATH", dir_.string()}}},
         "Permission denied (os error 13)"},
        // No shell steps in for a file without an interpreter line.
        {"no interpreter line", {.program = no_interpreter.string()}, "Exec format error (os error 8)"},
        {"missing folder", {.program = "/bin/sh", .cwd = dir_ / "missing"}, kNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = run(c.command);
        ASSERT_FALSE(out) << out->status_text();
        EXPECT_EQ(out.error(), c.error);
        // Child::spawn with default stdio must fail with the same text as run, for every case.
        const auto child = Child::spawn(c.command, {});
        ASSERT_FALSE(child);
        EXPECT_EQ(child.error(), c.error);
    }
}

TEST_F(ProcessRun, FindsNothingByBareNameWithoutPath) {
    // Made before unsetenv so that the destructor puts back the PATH this process had.
    const ScopedEnv restore("PATH");
    ::unsetenv("PATH");
    const auto out = run({.program = "sh", .args = {"-c", "true"}, .cwd = "/bin"});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), kNotFound);
}

TEST_F(ProcessRun, FindsABareNameInTheChildsPath) {
    // The script prints the PATH it received, which shows that the child gets the env_set value
    // unchanged, relative and missing entries included.
    script("mivor-tool", "printf '%s' \"$PATH\"");
    const std::string path = "relative:/nonexistent:" + dir_.string() + ":/usr/bin:/bin";
    // The bare name is looked up in the child's PATH from env_set. The relative and /nonexistent
    // entries are passed over, and the script is found in dir_.
    const auto out = run({.program = "mivor-tool", .env_set = {{"PATH", path}}});
    ASSERT_TRUE(out) << out.error();
    EXPECT_TRUE(out->success()) << out->status_text();
    EXPECT_EQ(out->stdout_bytes, path);
}

TEST_F(ProcessRun, KeepsOutputBytesThatAreNotUtf8) {
    // The raw string hands printf its octal escapes unchanged, so the child writes bytes that are
    // not valid UTF-8, plus a NUL.
    const auto out = run({.program = script("s", R"(printf '\377\376ok\200\n' >&2; printf '\300\000x')")});
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->stderr_bytes, std::string("\xff\xfeok\x80\n"));
    // The length constructor is needed here: without the 3, the literal would end at the embedded
    // NUL.
    EXPECT_EQ(out->stdout_bytes, std::string("\xc0\0x", 3));
}

TEST_F(ProcessRun, PassesEnvironmentAndFolder) {
    const ScopedEnv kept("MIVOR_TEST_KEPT"), replaced("MIVOR_TEST_REPLACED"), added("MIVOR_TEST_ADDED");
    ::setenv("MIVOR_TEST_KEPT", "kept", 1);
    ::setenv("MIVOR_TEST_REPLACED", "old", 1);
    ::unsetenv("MIVOR_TEST_ADDED");
    // env_set overlays this process's environment: KEPT is inherited, REPLACED is overridden, and
    // ADDED appears twice, where the last value wins, '=' included. pwd -P prints the physical
    // folder, so it is compared with the canonical path in case the temp folder is reached through
    // a link.
    const auto out = run({
        .program = script(
            "s",
            R"sh(printf '%s|%s|%s|%s' "$MIVOR_TEST_KEPT" "$MIVOR_TEST_REPLACED" "$MIVOR_TEST_ADDED" "$(pwd -P)")sh"),
        .env_set = {{"MIVOR_TEST_REPLACED", "new"},
                    {"MIVOR_TEST_ADDED", "first"},
                    {"MIVOR_TEST_ADDED", "last=1"}},
        .cwd = dir_,
    });
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->stdout_bytes, "kept|new|last=1|" + fs::canonical(dir_).string());
}

TEST_F(ProcessRun, ChildHasOnlyDevNullAndItsOwnPipes) {
    // A descriptor this process opened without close-on-exec, and the pipes of
    // another running child, must not reach a new child.
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // F_DUPFD gives the lowest free descriptor at or above 20 and does not copy FD_CLOEXEC, so the
    // copy would survive exec unless spawn closes it.
    const int stray = ::fcntl(null_fd, F_DUPFD, 20);  // the copy is inheritable
    ::close(null_fd);
    ASSERT_GE(stray, 20);
    // This child's pipe descriptors are open in this process while the later runs start; they must
    // not leak into them.
    auto other =
        Child::spawn({.program = "sleep", .args = {"10"}}, {.out = StdioMode::Pipe, .err = StdioMode::Pipe});
    ASSERT_TRUE(other) << other.error();

    // Nor may this process's own stdin (a pipe here, for the while).
    int input_pipe[2];
    ASSERT_EQ(::pipe(input_pipe), 0);
    // stdin is kept so it can be put back; stdin is then swapped for the read end of a fresh pipe.
    const int saved_stdin = ::dup(0);
    ::dup2(input_pipe[0], 0);

    // ls opens one descriptor of its own (3) to read the folder.
    const auto listed = run({.program = "ls", .args = {"/proc/self/fd"}});
    // The child's stdin must be /dev/null, not this process's stdin, which is the pipe at this
    // point.
    const auto input = run({.program = "readlink", .args = {"/proc/self/fd/0"}});
    ::dup2(saved_stdin, 0);
    // The original stdin is put back first, and then the copies and the stray are closed, so no
    // assertion below can leave stdin swapped.
    for (const int fd : {saved_stdin, input_pipe[0], input_pipe[1], stray}) ::close(fd);
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_TRUE(input) << input.error();
    EXPECT_EQ(listed->stdout_bytes, "0\n1\n2\n3\n");
    EXPECT_EQ(input->stdout_bytes, "/dev/null\n");
}

TEST_F(ProcessRun, LeavesNoDescriptorsBehind) {
    // Fifty rounds, ten of each kind: a normal run, a run killed at a 1 ms limit, a failed start,
    // a Child destroyed while its process still runs with pipes open, and a Child with null and
    // inherited output.
    const std::string ok = script("ok", "echo out; echo err >&2");
    const std::string slow = script("slow", "echo out; exec sleep 10");
    const size_t before = open_descriptors();
    for (int i = 0; i < 50; ++i) {
        switch (i % 5) {
            case 0: ASSERT_TRUE(run({.program = ok})); break;
            case 1: ASSERT_TRUE(run({.program = slow, .timeout = 1ms})); break;
            case 2: ASSERT_FALSE(run({.program = ok, .cwd = dir_ / "missing"})); break;
            case 3:
                // The Child is a temporary, destroyed at the end of the statement, so the kill and
                // the closing of its descriptors happen here.
                ASSERT_TRUE(
                    Child::spawn({.program = slow}, {.out = StdioMode::Pipe, .err = StdioMode::Pipe}));
                break;
            case 4:
                ASSERT_TRUE(
                    Child::spawn({.program = ok}, {.out = StdioMode::Null, .err = StdioMode::Inherit}));
                break;
        }
    }
    // Any descriptor leaked in any round changes the count.
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(ProcessChild, StopsThroughItsSigintTrap) {
    // The trap exits 0 on SIGINT; "ready" is written only after the trap is set, so waiting for it
    // avoids signalling too early.
    auto child = Child::spawn(
        {.program = script(
             "s", "trap 'echo stopping >&2; exit 0' INT\necho ready >&2\nwhile :; do sleep 0.05; done")},
        {.err = StdioMode::Pipe});
    ASSERT_TRUE(child) << child.error();
    ASSERT_EQ(stderr_until(*child, "ready\n"), "ready\n");

    // The outer result carries an error, the inner optional a status. nullopt means the child
    // still runs.
    const auto running = child->try_wait();
    ASSERT_TRUE(running) << running.error();
    EXPECT_EQ(*running, std::nullopt);

    ASSERT_TRUE(child->signal(SIGINT));
    const auto status = child->wait();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status_text(*status), "exit status: 0");
    EXPECT_EQ(child->take_stderr(), "stopping\n");

    // Reaped: the status is remembered and the pid is never signalled again.
    EXPECT_FALSE(child->signal(SIGINT));
    // After the reap, try_wait and wait both answer the remembered status.
    EXPECT_EQ(child->try_wait().value_or(std::nullopt), *status);
    EXPECT_EQ(child->wait().value_or(-1), *status);
}

TEST_F(ProcessChild, SignalsReachTheChildWhateverThisProcessIgnoresOrBlocks) {
    struct Case {
        const char* name;
        bool ignore;
    };
    // An ignored disposition and a blocked mask both survive fork and exec. The child dies of
    // SIGINT only if spawn resets them.
    for (const Case c : {Case{"SIGINT ignored here", true}, Case{"SIGINT blocked here", false}}) {
        SCOPED_TRACE(c.name);
        struct sigaction old_action {};
        sigset_t old_mask, interrupt;
        sigemptyset(&interrupt);
        sigaddset(&interrupt, SIGINT);
        if (c.ignore) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(SIGINT, &ignore, &old_action);
        } else {
            ::pthread_sigmask(SIG_BLOCK, &interrupt, &old_mask);
        }
        auto child = Child::spawn({.program = "sleep", .args = {"10"}}, {});
        // Restored right after the spawn, so later steps and later tests run with the usual
        // handling.
        if (c.ignore)
            ::sigaction(SIGINT, &old_action, nullptr);
        else
            ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
        ASSERT_TRUE(child) << child.error();

        ASSERT_TRUE(child->signal(SIGINT));
        const auto status = child->wait_for(5s);
        ASSERT_TRUE(status) << status.error();
        ASSERT_TRUE(*status);
        EXPECT_EQ(status_text(**status), "signal: 2");
    }
}

TEST_F(ProcessChild, StoppedChildIsStillRunning) {
    auto child = Child::spawn({.program = "sleep", .args = {"10"}}, {});
    ASSERT_TRUE(child) << child.error();
    // A stopped child must not count as ended. value_or(0) turns an error into a non-empty answer,
    // so an error fails the checks below.
    ASSERT_TRUE(child->signal(SIGSTOP));
    EXPECT_EQ(child->wait_for(200ms).value_or(0), std::nullopt);
    EXPECT_EQ(child->try_wait().value_or(0), std::nullopt);
    // SIGTERM sent to a stopped process stays pending until the process continues, so SIGCONT goes
    // first.
    ASSERT_TRUE(child->signal(SIGCONT));
    ASSERT_TRUE(child->signal(SIGTERM));
    const auto status = child->wait();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status_text(*status), "signal: 15");
}

TEST_F(ProcessChild, WaitForAnswersAtTheExitOrTheLimit) {
    auto sleeper = Child::spawn({.program = "sleep", .args = {"10"}}, {});
    ASSERT_TRUE(sleeper) << sleeper.error();
    auto start = steady_clock::now();
    // The wait must last about the full 150 ms and must not return early on a child that is still
    // running.
    EXPECT_EQ(sleeper->wait_for(150ms).value_or(0), std::nullopt);
    EXPECT_GE(since(start), 150ms);
    EXPECT_LT(since(start), 1500ms);

    auto quick = Child::spawn({.program = script("s", "sleep 0.1; exit 4")}, {});
    ASSERT_TRUE(quick) << quick.error();
    start = steady_clock::now();
    // The wait returns at the exit, about 0.1 s in, not at the 10 s limit.
    const auto status = quick->wait_for(10s);
    EXPECT_LT(since(start), 1000ms);
    ASSERT_TRUE(status) << status.error();
    ASSERT_TRUE(*status);
    EXPECT_EQ(status_text(**status), "exit status: 4");
}

TEST_F(ProcessChild, DestroyingKillsTheChildAndItsGroup) {
    pid_t pid = 0, descendant = 0;
    const auto start = steady_clock::now();
    {
        // The background sleep writes its pid and stays behind as a descendant, while exec makes
        // the direct child a second sleep.
        auto child = Child::spawn({.program = script("s", "sleep 30 & echo $! >&2; exec sleep 30")},
                                  {.err = StdioMode::Pipe});
        ASSERT_TRUE(child) << child.error();
        pid = child->pid();
        // stoi reads up to the newline. The Child then leaves scope and is destroyed, and the
        // whole block must finish within 2 s.
        descendant = std::stoi(stderr_until(*child, "\n"));
    }
    EXPECT_LT(since(start), 2000ms);
    EXPECT_TRUE(reaped(pid));
    EXPECT_TRUE(eventually_dead(descendant));
}

TEST_F(ProcessChild, MovingKeepsTheProcessAndItsOutput) {
    auto first = Child::spawn({.program = script("a", "echo hello >&2; sleep 0.2; echo bye >&2")},
                              {.err = StdioMode::Pipe});
    ASSERT_TRUE(first) << first.error();
    // A second live Child, so that assigning over it shows what happens to its process.
    auto replaced = Child::spawn({.program = "sleep", .args = {"30"}}, {.err = StdioMode::Pipe});
    ASSERT_TRUE(replaced) << replaced.error();
    const pid_t replaced_pid = replaced->pid();

    Child moved(std::move(*first));
    // Assigning over a Child that still runs a process kills and reaps it.
    *replaced = std::move(moved);
    EXPECT_TRUE(reaped(replaced_pid));

    // The moved handle still owns the first script: it waits for it and keeps the "hello"
    // collected before the move, as well as the "bye" written after.
    const auto status = replaced->wait();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status_text(*status), "exit status: 0");
    EXPECT_EQ(replaced->take_stderr(), "hello\nbye\n");
}

TEST_F(ProcessChild, UnreadStderrNeverBreaksTheChild) {
    // A child writing long after anyone looked must neither block nor get SIGPIPE.
    const std::string writer = script("s", "yes 'a line of progress' | head -c 4194304 >&2; exit 7");
    // Nothing reads stderr during the run. In both modes the child must reach its exit 7, not
    // block on a full pipe or die of SIGPIPE.
    for (const StdioMode mode : {StdioMode::Null, StdioMode::Pipe}) {
        SCOPED_TRACE(mode == StdioMode::Null ? "null" : "pipe");
        auto child = Child::spawn({.program = writer}, {.err = mode});
        ASSERT_TRUE(child) << child.error();
        const auto status = child->wait_for(30s);
        ASSERT_TRUE(status) << status.error();
        ASSERT_TRUE(*status) << "still running";
        EXPECT_EQ(status_text(**status), "exit status: 7");
        // With Null nothing is kept. With Pipe all 4194304 bytes come back, so the handle drains
        // the pipe on its own while nobody reads it.
        EXPECT_EQ(child->take_stderr().size(), mode == StdioMode::Pipe ? 4194304u : 0u);
    }
}

TEST_F(ProcessChild, PipeKeepsOnlyTheLatestBytesWhenBounded) {
    const std::string writer = script("s", "yes 'a line of progress' | head -c 4194304 >&2; echo 'the reason' >&2; exit 1");
    // keep_last bounds what is kept to the latest 65536 bytes of the 4 MiB written, followed by
    // "the reason".
    auto child = Child::spawn({.program = writer}, {.err = StdioMode::Pipe, .keep_last = 65536});
    ASSERT_TRUE(child) << child.error();
    const auto status = child->wait_for(30s);
    ASSERT_TRUE(status && *status);
    const std::string kept = child->take_stderr();
    EXPECT_EQ(kept.size(), 65536u);
    // The window starts mid-stream, so its first line may be cut; the check asks either that it
    // begins with a line's tail or that it holds a whole progress line.
    EXPECT_TRUE(kept.starts_with("progress\n") || kept.find("\na line of progress\n") != std::string::npos);
    EXPECT_TRUE(kept.ends_with("the reason\n"));
}

// Blocked from the child's start: an interrupt sent at once waits (sleep never unblocks it).
TEST_F(ProcessChild, BlockedSignalsWaitForTheChild) {
    for (const bool blocked : {false, true}) {
        // sleep 0.3 ends with exit 0, so the blocked case is told apart from the default one only
        // by what SIGINT does.
        Command command{.program = "sleep", .args = {"0.3"}};
        // Both signals stay blocked in the child: the SIGINT sent at once is held pending until
        // sleep exits 0.
        if (blocked) command.blocked_signals = {SIGINT, SIGTERM};
        auto child = Child::spawn(command, {});
        ASSERT_TRUE(child) << child.error();
        ASSERT_TRUE(child->signal(SIGINT));
        const auto status = child->wait_for(10s);
        ASSERT_TRUE(status && *status);
        EXPECT_EQ(status_text(**status), blocked ? "exit status: 0" : "signal: 2");
    }
}

}  // namespace
}  // namespace base
