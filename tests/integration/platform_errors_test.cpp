// Errors the platform raises reach panic.log and standard error through the program's telemetry,
// met on real parts: a GTK critical logged through GLib, an unchecked X request that fails, a storm
// of criticals held to the limit, and an application whose setup hook fails. And the real program
// without a display says why it ends where it was started.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "base/files.h"
#include "base/process.h"
#include "support/headless_display.h"
#include "support/mivor_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kProgram = std::string(MIVOR_BUILD_DIR) + "/telemetry-crash";

base::Output run_program(const std::vector<std::string>& args, const fs::path& state_home) {
    auto ran = base::run({.program = kProgram,
                          .args = args,
                          .env_set = {{"XDG_STATE_HOME", state_home.string()}},
                          .timeout = std::chrono::seconds(60)});
    EXPECT_TRUE(ran.has_value()) << ran.error();
    return ran ? *ran : base::Output{};
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

TEST(PlatformErrors, FrameworkErrorsAreLoggedEchoedAndHeldToTheLimit) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    const struct {
        std::vector<std::string> args;
        const char* entry;  // a regex for the one entry in panic.log
        const char* echo;   // its line in stderr.log
    } cases[] = {
        {{"gtk-critical"},
         R"(^\[\d+\] v0\.0\.673 platform-error\(preprocessor\): name=Gtk-CRITICAL reason=gtk_widget_show: assertion 'GTK_IS_WIDGET \(widget\)' failed(\n    .+)+\n$)",
         "mivor platform-error(preprocessor): name=Gtk-CRITICAL reason=gtk_widget_show: assertion"},
        {{"x-error"},
         R"(^\[\d+\] v0\.0\.673 platform-error\(preprocessor\): name=X11 reason=BadWindow \(invalid Window parameter\), request 8\.0(\n    .+)+\n$)",
         "mivor platform-error(preprocessor): name=X11 reason=BadWindow (invalid Window parameter), request 8.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        testing_media::TempDir state;
        const auto out = run_program(c.args, state.path());
        EXPECT_EQ(out.exit_code(), 0) << out.status_text();
        const std::string panic_log = base::read_file(state / "mivor/panic.log").value_or("");
        EXPECT_TRUE(std::regex_search(panic_log, std::regex(c.entry))) << panic_log;
        const std::string stderr_log = base::read_file(state / "mivor/stderr.log").value_or("");
        EXPECT_NE(stderr_log.find(c.echo), std::string::npos) << stderr_log;
        // Not printed a second time by GLib's or Xlib's own writer.
        EXPECT_EQ(stderr_log.find("CRITICAL **"), std::string::npos) << stderr_log;
        EXPECT_EQ(stderr_log.find("X error ignored"), std::string::npos) << stderr_log;
    }

    // A storm: the first ones are logged, the rest dropped, and the logs stay small.
    testing_media::TempDir state;
    const auto out = run_program({"gtk-critical", "5000"}, state.path());
    EXPECT_EQ(out.exit_code(), 0) << out.status_text();
    const std::string panic_log = base::read_file(state / "mivor/panic.log").value_or("");
    EXPECT_EQ(count(panic_log, "name=Gtk-CRITICAL"), 20u);
    EXPECT_LT(panic_log.size(), 200'000u);
    EXPECT_EQ(count(base::read_file(state / "mivor/stderr.log").value_or(""), "name=Gtk-CRITICAL"), 20u);
}

TEST(PlatformErrors, AFailedSetupPanicsWithItsReason) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_media::TempDir state;
    const auto out = run_program({"setup-fails"}, state.path());
    EXPECT_EQ(out.exit_code(), 101) << out.status_text();
    const std::string panic_log = base::read_file(state / "mivor/panic.log").value_or("");
    EXPECT_TRUE(std::regex_search(
        panic_log,
        std::regex(R"(^\[\d+\] v0\.0\.673 panic at \S+gtk_app\.cpp:\d+:\d+: Failed to setup app: build tray: no tray today\n$)")))
        << panic_log;
    // Standard error goes to stderr.log; the terminal that started the program still hears why.
    EXPECT_EQ(out.stderr_bytes, "mivor: Failed to setup app: build tray: no tray today\n");
}

TEST(PlatformErrors, WithoutADisplayTheProgramSaysWhyWhereItWasStarted) {
    testing_media::TempDir home;
    auto env = testing_program::private_home(home.path(), {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    auto ran = base::run({.program = testing_program::kMivor, .env_set = env, .timeout = std::chrono::seconds(30)});
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_EQ(ran->exit_code(), 101) << ran->status_text();
    EXPECT_TRUE(ran->stderr_bytes.starts_with("mivor: error while building the application: ")) << ran->stderr_bytes;
    EXPECT_NE(base::read_file(home.path() / "state/mivor/panic.log").value_or("").find("error while building the application"),
              std::string::npos);
}

}  // namespace
