// "Update Now" with the real program: a build of the desktop program on a loopback update channel
// (the same main and library, a throw-away signing key) installed in a folder of its own asks the
// service at start-up, is answered "Update Now" from the keyboard, installs the newer release over
// its folder and relaunches; the new version runs and answers --version, and nothing beside the
// folder changes. A downgrade and a package signed for another version are refused before
// anything is downloaded.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/process.h"
#include "support/headless_display.h"
#include "support/loopback_http.h"
#include "support/mivor_program.h"
#include "support/release_signing.h"
#include "support/temp_dir.h"
#include "support/x11_keyboard.h"
#include "support/x11_window_facts.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing_program::private_home;
using testing_program::wait_until;

const fs::path kBuild = MIVOR_BUILD_DIR;
const std::string kOldVersion = "0.0.673";
const std::string kNewVersion = "0.0.700";

bool alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// The pid of the program that started as `version`, from its banner in stderr.log.
pid_t started_as(const fs::path& log, const std::string& version) {
    const std::string text = base::read_file(log).value_or("");
    const std::string banner = "--- mivor v" + version + " pid=";
    const auto at = text.rfind(banner);
    return at == std::string::npos ? 0 : std::stoi(text.substr(at + banner.size()));
}

class ProgramUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(testing_x11::outside_headless_session(), "");
        auto key = testing_release::make_key(dir_ / "key");
        ASSERT_TRUE(key) << key.error();
        key_ = *key;
        // The installed program: its folder lists what it holds; a neighbour shares the parent.
        fs::create_directories(install_dir());
        fs::copy_file(kBuild / ("mivor-test-release-" + kOldVersion), install_dir() / "mivor");
        ASSERT_TRUE(base::write_file_atomic(install_dir() / "mivor.install", "mivor\n"));
        ASSERT_TRUE(base::write_file_atomic(install_dir().parent_path() / "neighbour", "kept"));
        // The newer release's package.
        fs::create_directories(dir_ / "release");
        fs::copy_file(kBuild / ("mivor-test-release-" + kNewVersion), dir_ / "release" / "mivor");
        ASSERT_TRUE(base::write_file_atomic(dir_ / "release" / "mivor.install", "mivor\n"));
        ASSERT_TRUE(testing_release::pack(dir_ / "release", dir_ / "package.tar.gz"));
        package_ = base::read_file(dir_ / "package.tar.gz").value_or("");
        ASSERT_FALSE(package_.empty());
    }

    void TearDown() override {
        for (pid_t pid : {started_as(log(), kNewVersion), started_as(log(), kOldVersion)})
            if (alive(pid)) ::kill(pid, SIGKILL);
    }

    // Offers `version` with a signature whose trusted comment names `signed_version`.
    void offer(const std::string& version, const std::string& signed_version) {
        auto signature = testing_release::sign(dir_ / "key", dir_ / "package.tar.gz",
                                               "timestamp:1765000000\tfile:package.tar.gz\tversion:" + signed_version);
        ASSERT_TRUE(signature) << signature.error();
        std::lock_guard lock(mutex_);
        manifest_ = testing_release::manifest(version, origin() + "/package.tar.gz", *signature);
    }

    testing_http::Response answer(const testing_http::Request& r) {
        std::lock_guard lock(mutex_);
        asked_.insert(r.path);
        if (r.path == "/package.tar.gz") return {200, "application/gzip", package_};
        if (r.path.starts_with("/updater/linux/") && r.path.ends_with("/" + kOldVersion) && !manifest_.empty())
            return {200, "application/json", manifest_};
        return {204, "text/plain", ""};
    }

    bool was_asked(const std::string& path) {
        std::lock_guard lock(mutex_);
        return asked_.contains(path);
    }

    std::string origin() const { return "https://127.0.0.1:" + std::to_string(server_.port()); }
    fs::path install_dir() const { return dir_ / "opt" / "mivor"; }
    fs::path log() const { return dir_ / "home" / "state" / "mivor" / "stderr.log"; }

    base::Result<base::Child> start_installed() {
        return base::Child::spawn({.program = (install_dir() / "mivor").string(),
                                   .env_set = private_home(dir_ / "home", {{"MIVOR_TEST_UPDATE_ORIGIN", origin()},
                                                                          {"MIVOR_TEST_UPDATE_KEY", key_}})},
                                  {.out = base::StdioMode::Null, .err = base::StdioMode::Null});
    }

    std::string installed_version() {
        auto ran = base::run({.program = (install_dir() / "mivor").string(), .args = {"--version"}, .timeout = 20s});
        return ran ? ran->stdout_bytes : ran.error();
    }

    std::vector<std::string> beside_install() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(install_dir().parent_path()))
            names.insert(entry.path().filename().string());
        return {names.begin(), names.end()};
    }

    testing_media::TempDir dir_;
    std::string key_, package_, manifest_;
    std::mutex mutex_;
    std::set<std::string> asked_;
    testing_http::LoopbackServer server_{[this](const testing_http::Request& r) { return answer(r); }};
};

TEST_F(ProgramUpdate, UpdateNowInstallsTheNewReleaseAndRunsIt) {
    offer(kNewVersion, kNewVersion);
    auto old = start_installed();
    ASSERT_TRUE(old) << old.error();
    const pid_t old_pid = old->pid();

    ASSERT_TRUE(wait_until([] { return testing_x11::read_window("Update Mivor").mapped; }, 90s))
        << "no update prompt; log:\n" << base::read_file(log()).value_or("<none>");
    // The prompt comes before the main window.
    EXPECT_FALSE(testing_x11::read_window("Mivor").mapped);
    testing_x11::Keyboard keyboard;
    ASSERT_TRUE(keyboard.ok());
    ASSERT_TRUE(keyboard.focus_window("Update Mivor"));
    keyboard.press("Return");

    // The old copy installs, starts the new one and ends.
    auto ended = old->wait_for(120s);
    ASSERT_TRUE(ended && ended->has_value()) << "the old version still runs; log:\n" << base::read_file(log()).value_or("");
    EXPECT_EQ(base::status_text(**ended), "exit status: 0");
    EXPECT_TRUE(was_asked("/package.tar.gz"));

    pid_t new_pid = 0;
    ASSERT_TRUE(wait_until([&] { return (new_pid = started_as(log(), kNewVersion)) != 0; }, 60s))
        << "the new version never started; log:\n" << base::read_file(log()).value_or("");
    EXPECT_NE(new_pid, old_pid);
    // It runs from the installed file by its path, not from a deleted copy.
    std::error_code error;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(new_pid) + "/exe", error), install_dir() / "mivor");
    // It asks the service as the new version, which has nothing newer, and shows its main window.
    EXPECT_TRUE(wait_until([] { return testing_x11::read_window("Mivor").mapped; }, 90s));
    EXPECT_TRUE(was_asked("/updater/linux/x86_64/" + kNewVersion));
    EXPECT_EQ(testing_x11::count_windows("Update Mivor"), 0);

    EXPECT_EQ(installed_version(), "mivor " + kNewVersion + "\n");
    EXPECT_EQ(base::read_file(install_dir().parent_path() / "neighbour").value_or(""), "kept");
    EXPECT_EQ(beside_install(), (std::vector<std::string>{"mivor", "neighbour"}));

    ASSERT_EQ(::kill(new_pid, SIGTERM), 0);
    EXPECT_TRUE(wait_until([&] { return !alive(new_pid); }, 30s)) << "the new version ignored SIGTERM";
}

// Neither is offered: the program starts on its own version without a prompt, and the package is
// never fetched.
TEST_F(ProgramUpdate, ADowngradeAndAPackageSignedForAnotherVersionAreRefused) {
    const struct {
        const char* what;
        std::string offered, signed_for;
    } cases[] = {
        {"a downgrade", "0.0.600", "0.0.600"},
        {"an old package offered as new", kNewVersion, "0.0.600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        offer(c.offered, c.signed_for);
        auto program = start_installed();
        ASSERT_TRUE(program) << program.error();
        ASSERT_TRUE(wait_until([] { return testing_x11::read_window("Mivor").mapped; }, 90s))
            << "no main window; log:\n" << base::read_file(log()).value_or("<none>");
        EXPECT_TRUE(was_asked("/updater/linux/x86_64/" + kOldVersion));
        EXPECT_EQ(testing_x11::count_windows("Update Mivor"), 0);
        EXPECT_FALSE(was_asked("/package.tar.gz"));
        EXPECT_EQ(installed_version(), "mivor " + kOldVersion + "\n");
        EXPECT_EQ(beside_install(), (std::vector<std::string>{"mivor", "neighbour"}));

        ASSERT_TRUE(program->signal(SIGTERM));
        auto ended = program->wait_for(30s);
        ASSERT_TRUE(ended && ended->has_value()) << "still running 30 s after SIGTERM";
        ASSERT_TRUE(wait_until([] { return !testing_x11::read_window("Mivor").found; }, 10s));
    }
}

}  // namespace
