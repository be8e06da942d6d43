// Every writer of log lines keeps outside text (an error text, a title, a path, a URL) on its own
// line: a newline in it cannot forge a line, nor a terminal escape restyle the reader's terminal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <string>

#include "base/files.h"
#include "base/log_text.h"
#include "deeplink/deeplink.h"
#include "hotkey_config/bindings_file.h"
#include "hotkey_config/registration.h"
#include "support/temp_dir.h"
#include "update_gate/gate.h"

namespace {

// What the call wrote to standard error.
std::string standard_error_of(const std::function<void()>& call) {
    testing_media::TempDir dir;
    const auto file = dir / "stderr";
    const int saved = ::dup(STDERR_FILENO);
    const int into = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(into, STDERR_FILENO);
    ::close(into);
    call();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    return base::read_file(file).value_or("<unreadable>");
}

const std::string kForging = "gone\n[deeplink] dispatching url=mivor://forged\x1b[2J\r[x]";
const std::string kShown = "gone\\n[deeplink] dispatching url=mivor://forged\\x1b[2J\\r[x]";

TEST(LogLines, OutsideTextNeverStartsALineOfItsOwn) {
    using Writer = std::function<std::string(const std::string& outside)>;
    struct Case {
        const char* writer;
        Writer write;
        std::string line;  // what it writes, with kShown where the outside text went
    };
    const Case cases[] = {
        {"any line to standard error",
         [](const std::string& outside) { return standard_error_of([&] { base::log_line("[window] reopen main failed: ", outside); }); },
         "[window] reopen main failed: " + kShown},
        {"a deep link's window that cannot be shown",
         [](const std::string& outside) {
             std::ostringstream err;
             deeplink::dispatch_url({.emit = [](std::string_view, const base::json::Value&) -> base::Status { return {}; },
                                     .show_main = [&]() -> base::Status { return base::fail(outside); },
                                     .err = &err},
                                    "mivor://open");
             return err.str().substr(err.str().find('\n') + 1);
         },
         "[deeplink] show main failed: " + kShown},
        {"the update gate's main window",
         [](const std::string& outside) {
             std::ostringstream err;
             update_gate::run({.check = [] { return base::Result<std::optional<update_gate::Offer>>(std::nullopt); },
                               .show_main_window = [&]() -> base::Status { return base::fail(outside); },
                               .snooze_path = [] { return std::optional<std::filesystem::path>(); },
                               .err = &err});
             return err.str();
         },
         "[update] show main window failed: " + kShown},
        {"the shortcuts' configuration folder",
         [](const std::string& outside) {
             std::ostringstream log;
             (void)hotkey_config::load(base::Result<std::filesystem::path>(base::fail(outside)), log);
             return log.str();
         },
         "[hotkey] config_path failed: app_config_dir: " + kShown},
        {"a shortcut that cannot be registered",
         [](const std::string& outside) {
             hotkey_config::HotkeyState state(hotkey_config::pending_rows(
                 {{.leaf_id = "capture.area", .mods = {"Alt"}, .code = "KeyA", .enabled = true}}));
             std::ostringstream log;
             hotkey_config::register_all(state, *hotkey_config::unavailable_shortcuts(outside), [](const std::string&) {},
                                         log);
             return log.str();
         },
         "[hotkey] could not register 'capture.area' for Alt (KeyA): global shortcuts unavailable: " + kShown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        const std::string written = c.write(kForging);
        // One line, ending where the writer ended it.
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written.find('\n'), written.size() - 1) << written;
        EXPECT_EQ(written.find('\r'), std::string::npos) << written;
        EXPECT_EQ(written.find('\x1b'), std::string::npos) << written;
        EXPECT_EQ(written, c.line + "\n");
    }
}

}  // namespace
