// Starting the program again: the refusal during a recording, the order of spawn, settle and
// exit, a real detached start, and the new copy's wait for its predecessor's bus name.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "base/files.h"
#include "commands/relaunch.h"
#include "dispatch/row_groups.h"
#include "dispatch/table.h"
#include "lib/relaunch_handover.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

struct RecordingSleeper final : base::Sleeper {
    std::vector<std::chrono::nanoseconds> slept;
    testing_media::ManualClock* clock = nullptr;
    void sleep(std::chrono::nanoseconds d) override {
        slept.push_back(d);
        if (clock) clock->advance(d);
    }
};

TEST(Relaunch, RefusesDuringARecordingOtherwiseStartsTheCopyThenSettlesThenExitsZero) {
    const struct {
        const char* name;
        bool recording;
        base::Result<std::filesystem::path> exe;
        base::Status spawned;
        std::string error;  // empty: success
    } cases[] = {
        {"recording", true, std::filesystem::path("/opt/mivor/mivor"), {}, commands::kRelaunchRefused},
        {"no executable", false, base::fail("current_exe: No such file or directory"), {},
         "current_exe: No such file or directory"},
        {"spawn fails", false, std::filesystem::path("/opt/mivor/mivor"), base::fail("spawn: Permission denied"),
         "spawn: Permission denied"},
        {"relaunched", false, std::filesystem::path("/opt/mivor/mivor"), {}, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> steps;
        RecordingSleeper sleeper;
        commands::RelaunchServices services{
            .is_recording = [&] { return c.recording; },
            .current_exe = [&] { return c.exe; },
            .start_detached = [&](const std::filesystem::path& exe, pid_t parent) {
                steps.push_back("start " + exe.string() + (parent == ::getpid() ? " by us" : " by someone"));
                return c.spawned;
            },
            .exit = [&](int code) { steps.push_back("exit " + std::to_string(code)); },
            .sleeper = &sleeper,
        };
        auto done = commands::relaunch(services);
        if (c.error.empty()) {
            ASSERT_TRUE(done.has_value()) << c.name << ": " << done.error();
            EXPECT_EQ(steps, (std::vector<std::string>{"start /opt/mivor/mivor by us", "exit 0"})) << c.name;
            EXPECT_EQ(sleeper.slept, (std::vector<std::chrono::nanoseconds>{500ms})) << c.name;
        } else {
            ASSERT_FALSE(done.has_value()) << c.name;
            EXPECT_EQ(done.error(), c.error) << c.name;
            // Nothing exits after a refusal; nothing starts while a recording runs.
            EXPECT_TRUE(std::ranges::none_of(steps, [](auto& s) { return s.starts_with("exit"); })) << c.name;
            if (c.recording) {
                EXPECT_TRUE(steps.empty()) << c.name;
            }
        }
    }
}

// The real spawn: the copy leads a session of its own, carries our pid in the hand-over variable,
// reads /dev/null and holds none of our other descriptors.
TEST(Relaunch, TheCopyStartsDetachedWithTheHandOverVariableAndNoInheritedDescriptors) {
    testing_media::TempDir dir;
    const auto script = dir.path() / "copy.sh";
    const auto out = dir.path() / "out.txt";
    ASSERT_TRUE(base::write_file_atomic(script,
                                        "#!/bin/sh\n"
                                        "{ echo \"from=$" + std::string(commands::kRelaunchedFromVariable) + "\"\n"
                                        "  echo \"session=$(cut -d' ' -f6 /proc/$$/stat) self=$$\"\n"
                                        "  echo \"fds=$(ls /proc/$$/fd | sort -n | tr '\\n' ' ')\"\n"
                                        "  echo \"stdin=$(readlink /proc/$$/fd/0)\"; } > '" + out.string() + ".tmp'\n"
                                        "mv '" + out.string() + ".tmp' '" + out.string() + "'\n",
                                        0755)
                    .has_value());
    // A descriptor without close-on-exec that the copy must not hold.
    // (A high number: the shell's own pipes and saved descriptors take the low ones.)
    const int opened = ::open("/dev/null", O_RDONLY);
    const int leaked = ::dup2(opened, 100);
    ::close(opened);
    ASSERT_EQ(leaked, 100);
    auto services = commands::program_relaunch_services([](int) {});
    auto started = services.start_detached(script, 4242);
    ::close(leaked);
    ASSERT_TRUE(started.has_value()) << started.error();
    for (int i = 0; i < 200 && !std::filesystem::exists(out); ++i) std::this_thread::sleep_for(50ms);
    const std::string text = base::read_file(out).value_or("<none>");
    EXPECT_NE(text.find("from=4242\n"), std::string::npos) << text;
    // Its session is its own: the session id is the shell's pid.
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with("session=")) {
            const auto self = line.substr(line.find("self=") + 5);
            EXPECT_EQ(line.substr(8, line.find(' ') - 8), self) << text;
        }
        // The descriptor we left open is not among the copy's.
        if (line.starts_with("fds=")) {
            EXPECT_EQ(line.find(" " + std::to_string(leaked) + " "), std::string::npos) << text;
        }
    }
    EXPECT_NE(text.find("stdin=/dev/null"), std::string::npos) << text;
    // Our child until we exit: reap it so the test leaves nothing behind.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

TEST(RelaunchHandover, TheVariableNamesAPositiveDecimalPidOrNothing) {
    const struct {
        const char* text;
        std::optional<pid_t> pid;
    } cases[] = {{"4242", 4242}, {nullptr, std::nullopt}, {"", std::nullopt}, {"0", std::nullopt},
                 {"-7", std::nullopt}, {"12x", std::nullopt}, {" 12", std::nullopt}, {"99999999999", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(lib::relaunched_from(c.text), c.pid) << (c.text ? c.text : "(unset)");
}

// The copy polls the bus until its predecessor no longer owns the name; anybody else owning it
// (or nobody) ends the wait, and so does a bus that cannot be asked. A predecessor that never
// lets go is waited for only up to the limit.
TEST(RelaunchHandover, WaitsWhileThePredecessorOwnsTheNameAndGivesUpAtTheLimit) {
    constexpr pid_t kOld = 500;
    using Answer = base::Result<std::optional<pid_t>>;
    const struct {
        const char* name;
        std::vector<Answer> answers;  // the last one repeats
        lib::Handover outcome;
        size_t sleeps;
        std::string log;
    } cases[] = {
        {"released after two polls", {kOld, kOld, std::nullopt}, lib::Handover::Released, 2, ""},
        {"another instance took it", {kOld, pid_t(900)}, lib::Handover::Released, 1, ""},
        {"never owned", {std::nullopt}, lib::Handover::Released, 0, ""},
        {"bus unreachable", {Answer(base::fail("session bus: no address"))}, lib::Handover::Released, 0,
         "[relaunch] session bus: no address\n"},
        {"never released", {kOld}, lib::Handover::GaveUp, 20,
         "[relaunch] previous instance (pid 500) still holds the application name after 1000ms; starting anyway\n"},
    };
    for (const auto& c : cases) {
        testing_media::ManualClock clock;
        RecordingSleeper sleeper;
        sleeper.clock = &clock;
        std::ostringstream err;
        size_t asked = 0;
        const lib::HandoverWait wait{.owner_pid = [&] { return c.answers[std::min(asked++, c.answers.size() - 1)]; },
                                     .clock = &clock,
                                     .sleeper = &sleeper,
                                     .poll = 50ms,
                                     .limit = 1000ms,
                                     .err = &err};
        EXPECT_EQ(lib::wait_for_release(kOld, wait), c.outcome) << c.name;
        EXPECT_EQ(sleeper.slept.size(), c.sleeps) << c.name;
        EXPECT_EQ(err.str(), c.log) << c.name;
    }
}

TEST(AddonsRows, RelaunchRunsOnTheMainThreadWithTheAppAndAnswersNull) {
    const auto rows = dispatch::addons_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "relaunch_via_open");
    EXPECT_EQ(rows[0].mode, dispatch::Mode::Sync);
    EXPECT_EQ(rows[0].answer, dispatch::AnswerKind::Null);
    ASSERT_EQ(rows[0].args.size(), 1u);
    EXPECT_EQ(rows[0].args[0].kind, dispatch::Kind::App);
    EXPECT_NE(dispatch::select("relaunch_via_open"), nullptr);
}

}  // namespace
