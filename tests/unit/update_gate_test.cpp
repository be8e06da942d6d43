// The update gate with injected checks, installs, dialogs, clock and sleeper: the three attempts
// and their breadcrumbs, the stale result, the snooze, and each end of an install.
#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <thread>

#include "support/recorder_fixtures.h"
#include "support/temp_dir.h"
#include "update_gate/gate.h"
#include "update_gate/snooze.h"

namespace {

namespace ug = update_gate;
using namespace std::chrono_literals;
using Entry = telemetry::RecordingClient::Entry;
using telemetry::Level;

// The wall clock is pinned to a fixed second so snooze deadlines compare exactly against kNow. The
// monotonic time stays the real steady clock.
class FixedWall final : public base::Clock {
public:
    explicit FixedWall(int64_t seconds) : seconds_(seconds) {}
    std::chrono::system_clock::time_point wall() const override {
        return std::chrono::system_clock::time_point(std::chrono::seconds(seconds_));
    }
    std::chrono::steady_clock::time_point monotonic() const override { return std::chrono::steady_clock::now(); }

private:
    int64_t seconds_;
};

// Records each requested sleep, truncated to milliseconds, without sleeping, so the gate's backoff
// costs no test time. The mutex keeps concurrent calls from interleaving their appends.
class RecordingSleeper final : public base::Sleeper {
public:
    void sleep(std::chrono::nanoseconds d) override {
        std::lock_guard lock(mutex);
        slept.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d));
    }
    std::mutex mutex;
    std::vector<std::chrono::milliseconds> slept;
};

// The fixed wall-clock second, used both for the clock and for the snooze deadlines in the cases.
constexpr int64_t kNow = 1'800'000'000;

// A gate whose every service records what it was asked.
struct Gate {
    // The snooze file lives under dir/config, so each Gate starts with no snooze unless a test
    // writes one.
    testing_media::TempDir dir;
    testing_recorder::BoundTelemetry telemetry;
    FixedWall clock{kNow};
    RecordingSleeper sleeper;
    std::ostringstream err;
    // Indexed by attempts, so there must be one entry for every check the gate makes; an extra
    // attempt makes at() throw out_of_range.
    std::vector<std::function<base::Result<std::optional<ug::Offer>>()>> checks;  // one per attempt
    int attempts = 0;
    std::vector<std::string> asked;
    bool update_now = false;
    std::vector<std::string> errors_shown;
    std::function<base::Status()> install = [] { return base::Status{}; };
    // When left empty it is not assigned, and the Services keep their own installable.
    std::function<base::Status()> installable;
    // A default Status is success, so relaunching succeeds unless a test sets a failure.
    base::Status relaunch_result;
    int relaunches = 0, restarts = 0, main_shown = 0;
    bool restart_granted = true;

    // The lambdas capture this, so a check or install still running on another thread after run
    // returns needs the Gate alive. That is why tests with a hang or a slow install sleep before
    // ending.
    ug::Services services() {
        ug::Services s;
        // Post-increment: the first call runs checks[0], and attempts keeps counting across runs
        // of the same Gate.
        s.check = [this]() -> base::Result<std::optional<ug::Offer>> { return checks.at(size_t(attempts++))(); };
        s.install = [this](const ug::Offer&) { return install(); };
        if (installable) s.installable = installable;
        // Records "title|text" for each prompt and answers with update_now.
        s.ask = [this](const std::string& title, const std::string& text) {
            asked.push_back(title + "|" + text);
            return update_now;
        };
        s.show_error = [this](const std::string& title, const std::string& text) { errors_shown.push_back(title + "|" + text); };
        s.relaunch = [this] {
            ++relaunches;
            return relaunch_result;
        };
        s.request_restart = [this] {
            ++restarts;
            return restart_granted;
        };
        s.show_main_window = [this] {
            ++main_shown;
            return base::Status{};
        };
        s.snooze_path = [this] { return std::optional(dir / "config" / ug::kSnoozeFileName); };
        s.clock = &clock;
        s.sleeper = &sleeper;
        s.err = &err;
        // Both waits are 200ms, a third of the 600ms that hang and the slow install take, so those
        // always time out.
        s.check_wait = 200ms;
        s.install_wait = 200ms;
        return s;
    }
    void run() { ug::run(services()); }
};

auto offer(const char* version) {
    // The running version is fixed at 0.0.673, so offering that same version is the stale case.
    return [version]() -> base::Result<std::optional<ug::Offer>> { return std::optional(ug::Offer{version, "0.0.673"}); };
}
auto failure(const char* text) {
    return [text]() -> base::Result<std::optional<ug::Offer>> { return base::fail(text); };
}
// Sleeps 600ms and then reports no update. The gate stops waiting at 200ms, but this thread keeps
// running after run returns.
auto hang() {
    return []() -> base::Result<std::optional<ug::Offer>> {
        std::this_thread::sleep_for(600ms);
        return std::optional<ug::Offer>{};
    };
}
auto no_update() {
    return []() -> base::Result<std::optional<ug::Offer>> { return std::optional<ug::Offer>{}; };
}

// Failure, timeout and failure again: the sleeps of 250ms then 500ms fall between attempts, with
// none after the third. One exhausted message quotes the last breadcrumb, no prompt appears, and
// the main window still opens once.
TEST(UpdateGate, ThreeFailedAttemptsLeaveBreadcrumbsOneReportAndShowTheMainWindow) {
    Gate g;
    g.checks = {failure("dns error: no host"), hang(), failure("tls: bad certificate")};
    g.run();
    EXPECT_EQ(g.telemetry.client().breadcrumbs(),
              (std::vector<Entry>{{"update_gate_check_failed", Level::Warning, "attempt=1: dns error: no host"},
                                  {"update_gate_check_timeout", Level::Warning, "attempt=2: timed out after 200ms"},
                                  {"update_gate_check_failed", Level::Warning, "attempt=3: tls: bad certificate"}}));
    EXPECT_EQ(g.telemetry.client().messages(),
              (std::vector<Entry>{{"update_gate_check_exhausted", Level::Warning,
                                   "update check failed all 3 attempts; last: attempt=3: tls: bad certificate"}}));
    EXPECT_EQ(g.sleeper.slept, (std::vector<std::chrono::milliseconds>{250ms, 500ms}));
    EXPECT_TRUE(g.asked.empty());
    EXPECT_EQ(g.main_shown, 1);
    // Waits are rendered in whole seconds: 3000ms gives "3s", 180000ms gives "180s".
    EXPECT_EQ(ug::wait_text(3000ms), "3s");
    EXPECT_EQ(ug::wait_text(180000ms), "180s");
    std::this_thread::sleep_for(600ms);  // let the abandoned check end before its services go
}

// The second attempt answers, so there is just one backoff sleep and no exhausted message.
TEST(UpdateGate, ATimeoutThenNoUpdate) {
    Gate g;
    g.checks = {hang(), no_update()};
    g.run();
    EXPECT_EQ(g.telemetry.client().breadcrumbs(),
              (std::vector<Entry>{{"update_gate_check_timeout", Level::Warning, "attempt=1: timed out after 200ms"}}));
    EXPECT_TRUE(g.telemetry.client().messages().empty());
    EXPECT_EQ(g.sleeper.slept, (std::vector<std::chrono::milliseconds>{250ms}));
    EXPECT_EQ(g.main_shown, 1);
    std::this_thread::sleep_for(600ms);  // let the abandoned check end before its services go
}

// An offer equal to the running version is treated as a stale result: one breadcrumb and no
// prompt.
TEST(UpdateGate, TheRunningVersionOfferedIsAStaleResult) {
    Gate g;
    g.checks = {offer("0.0.673")};
    g.run();
    EXPECT_EQ(g.telemetry.client().breadcrumbs(),
              (std::vector<Entry>{{"update_gate_stale_result", Level::Warning,
                                   "updater returned the running version as an available update"}}));
    EXPECT_TRUE(g.asked.empty());
}

TEST(UpdateGate, SnoozeTable) {
    struct Case {
        const char* file;  // nullptr: no file
        bool asked;
    };
    // One second after the pinned clock, the earliest deadline that still snoozes.
    const std::string later = std::to_string(kNow + 1);
    // A snooze suppresses the prompt only when its version equals the offer and until_unix is
    // strictly after now. It may be an object, with extra keys allowed, or a two-element array;
    // every other shape, including a deadline equal to now, asks.
    const Case cases[] = {
        {nullptr, true},
        {R"({"version":"0.0.700","until_unix":KNOWLATER})", false},
        {R"(["0.0.700",KNOWLATER])", false},
        {R"({"until_unix":KNOWLATER,"version":"0.0.700","extra":[1]})", false},
        {R"({"version":"0.0.699","until_unix":KNOWLATER})", true},  // another version
        {R"({"version":"0.0.700","until_unix":KNOW})", true},       // ends this very second
        {R"({"version":"0.0.700"})", true},                         // no end
        {R"({"version":"0.0.700","until_unix":null})", true},
        {R"(["0.0.700"])", true},                                   // the array form has two elements
        {R"({"version":"0.0.700","until_unix":-1})", true},
        {"garbage", true},
    };
    for (const auto& c : cases) {
        Gate g;
        g.checks = {offer("0.0.700")};
        if (c.file) {
            std::string text = c.file;
            // KNOWLATER is replaced first because KNOW is its prefix. Replacing KNOW first would
            // turn KNOWLATER into the seconds followed by LATER.
            for (auto at = text.find("KNOWLATER"); at != std::string::npos; at = text.find("KNOWLATER"))
                text.replace(at, 9, later);
            for (auto at = text.find("KNOW"); at != std::string::npos; at = text.find("KNOW"))
                text.replace(at, 4, std::to_string(kNow));
            std::filesystem::create_directories(g.dir / "config");
            std::ofstream(g.dir / "config" / ug::kSnoozeFileName) << text;
        }
        g.run();
        EXPECT_EQ(g.asked.size(), c.asked ? 1u : 0u) << (c.file ? c.file : "no file");
        EXPECT_EQ(g.main_shown, 1);
    }
}

// Declining (update_now false) writes a snooze for the offered version ending kNow plus 86400, 24
// hours. The same Gate's second run, fed checks[1], skips the prompt but opens the main window
// again.
TEST(UpdateGate, RemindMeLaterWritesACompactSnoozeAndTheNextStartSkipsThePrompt) {
    Gate g;
    g.checks = {offer("0.0.700"), offer("0.0.700")};
    g.run();
    ASSERT_EQ(g.asked.size(), 1u);
    EXPECT_EQ(g.asked[0],
              "Update Mivor|Mivor 0.0.700 is available, you're on 0.0.673.\n\nWe'll ask again in 24 hours if you snooze.");
    EXPECT_EQ(testing_recorder::read_text(g.dir / "config" / ug::kSnoozeFileName),
              R"({"version":"0.0.700","until_unix":)" + std::to_string(kNow + 86400) + "}");
    g.run();
    EXPECT_EQ(g.asked.size(), 1u);
    EXPECT_EQ(g.main_shown, 2);
}

TEST(UpdateGate, EndsOfAnInstall) {
    {  // installed and relaunched: nothing reported
        Gate g;
        g.checks = {offer("0.0.700")};
        g.update_now = true;
        g.run();
        EXPECT_EQ(g.relaunches, 1);
        EXPECT_EQ(g.restarts, 0);
        EXPECT_TRUE(g.telemetry.client().messages().empty());
    }
    {  // the relaunch refused during a recording: reported, then the shell's restart, refused too
        Gate g;
        g.checks = {offer("0.0.700")};
        g.update_now = true;
        g.relaunch_result = base::fail("RECORDING_IN_PROGRESS: stop the recording first");
        g.restart_granted = false;
        g.run();
        EXPECT_EQ(g.telemetry.client().messages(),
                  (std::vector<Entry>{{"update_gate_relaunch_failed", Level::Error,
                                       "RECORDING_IN_PROGRESS: stop the recording first"}}));
        EXPECT_EQ(g.restarts, 1);
        EXPECT_EQ(g.err.str(), "[update] restart refused; version 0.0.700 is installed and starts next time\n");
        EXPECT_EQ(g.main_shown, 1);
    }
    {  // the install failed: reported and shown
        Gate g;
        g.checks = {offer("0.0.700")};
        g.update_now = true;
        // A failing install is reported, shown once in an error dialog, and never relaunched.
        g.install = [] { return base::Status(base::fail("update signature: the package does not match its signature")); };
        g.run();
        EXPECT_EQ(g.telemetry.client().messages(),
                  (std::vector<Entry>{{"update_gate_install_failed", Level::Error,
                                       "update signature: the package does not match its signature"}}));
        EXPECT_EQ(g.errors_shown,
                  std::vector<std::string>{"Update error|Update failed:\nupdate signature: the package does not match "
                                           "its signature\n\nMivor will start with the current version."});
        EXPECT_EQ(g.relaunches, 0);
        EXPECT_EQ(g.main_shown, 1);
        // Snoozed as "Remind Me Later" would: the next start neither asks nor fails again.
        g.checks.push_back(offer("0.0.700"));
        g.run();
        EXPECT_EQ(g.asked.size(), 1u);
        EXPECT_EQ(g.errors_shown.size(), 1u);
    }
    {  // the install folder is not the program's own: no prompt, no install, a line saying why
        Gate g;
        g.checks = {offer("0.0.700")};
        g.update_now = true;
        int installs = 0;
        // The comma operator counts the call, then returns success.
        g.install = [&] { return ++installs, base::Status{}; };
        // A failing installable check stops the gate before the prompt: the reason goes to err
        // only.
        g.installable = [] {
            return base::Status(base::fail("update install: /usr/bin is not a folder of mivor's own (no install list)"));
        };
        g.run();
        EXPECT_TRUE(g.asked.empty());
        EXPECT_EQ(installs, 0);
        EXPECT_TRUE(g.errors_shown.empty());
        EXPECT_EQ(g.err.str(), "[update] version 0.0.700 is available but not offered: update install: /usr/bin is not "
                               "a folder of mivor's own (no install list)\n");
        EXPECT_EQ(g.main_shown, 1);
    }
    {  // the install outlived its wait: reported, no dialog, the install goes on alone
        Gate g;
        g.checks = {offer("0.0.700")};
        g.update_now = true;
        // Outlasts the 200ms install wait, so the gate reports a warning and continues without
        // relaunching while this thread finishes alone.
        g.install = [] {
            std::this_thread::sleep_for(600ms);
            return base::Status{};
        };
        g.run();
        EXPECT_EQ(g.telemetry.client().messages(),
                  (std::vector<Entry>{{"update_gate_install_timeout", Level::Warning,
                                       "update download did not finish within 200ms; starting on the current version"}}));
        EXPECT_TRUE(g.errors_shown.empty());
        EXPECT_EQ(g.relaunches, 0);
        std::this_thread::sleep_for(700ms);  // let the abandoned install end before its services go
    }
}

// Absent fields are written as null. Duplicate keys and a three-element array are rejected, and an
// empty object parses to the default state.
TEST(UpdateGate, SnoozeRecords) {
    EXPECT_EQ(ug::snooze_text({std::nullopt, std::nullopt}), R"({"version":null,"until_unix":null})");
    EXPECT_FALSE(ug::parse_snooze(R"({"version":"a","version":"b"})"));
    EXPECT_FALSE(ug::parse_snooze(R"(["a",1,2])"));
    EXPECT_EQ(ug::parse_snooze(R"({})").value(), (ug::SnoozeState{}));
}

}  // namespace
