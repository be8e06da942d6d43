// The update gate as the program runs it: the updater configured from the application context,
// its questions shown by the main thread while the gate's own thread waits, the relaunch after an
// install and the shell's restart as the fallback.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app_context/app_context.h"
#include "base/result.h"
#include "platform/http/transport.h"
#include "platform/shell/shell.h"
#include "update_gate/gate.h"
#include "updater/updater.h"

namespace lib {

// Exit status of the shell's restart as the exit guard sees it.
inline constexpr int kRestartExitCode = 2147483647;

// The updater's settings from the context: its first endpoint, its key, the running version,
// and the folder and name of the program's executable. Fails when the context's "updater" entry
// does not read or names no endpoint.
base::Result<updater::Config> updater_config(const app_context::AppContext& context,
                                             std::shared_ptr<platform::http::Agent> agent,
                                             const std::filesystem::path& executable);

// A question on the main thread, waited for on the calling thread (never the main thread: there
// it answers none at once rather than wait for itself). The chosen button's label, or none when
// the dialog was closed otherwise or the loop has ended.
using MainThreadAsk =
    std::function<std::optional<std::string>(const std::string& title, const std::string& text,
                                             const std::vector<std::string>& buttons)>;
MainThreadAsk dialogs_on_main_thread(const platform::shell::App& app);

struct UpdateBinding {
    std::function<base::Result<std::optional<updater::Update>>()> check;
    std::function<base::Status(const updater::Update&)> install;
    std::function<base::Status()> installable;  // unset: always
    MainThreadAsk ask;
    std::function<base::Status()> relaunch;
    std::function<bool()> request_restart;
    std::function<base::Status()> show_main_window;
    std::function<std::optional<std::filesystem::path>()> snooze_path;
};

// The gate's services over the binding. The update a check found is kept for the install.
update_gate::Services gate_services(UpdateBinding binding);

// The program's binding: the real updater, dialogs, the relaunch of the installed executable by
// its path, restart (refused while a recording runs, as the exit guard would, and when the
// executable was not replaced) and the main window.
UpdateBinding program_update_binding(const platform::shell::App& app,
                                     std::shared_ptr<const app_context::AppContext> context,
                                     std::shared_ptr<platform::http::Agent> agent);

// The shell's restart under the exit guard's rule: refused (and reported as a blocked exit) while a
// recording runs. The restarted image (the running one, or `executable` when named) waits for
// this one's hold on the application name to end. Any thread; false when refused.
bool restart_unless_recording(const platform::shell::App& app, std::filesystem::path executable = {});

// "plugin:updater|check" for pages: null, or {version, currentVersion, body, date} of a newer
// release. Blocking.
std::function<base::Result<base::json::Value>()> update_check_answer(
    std::shared_ptr<const app_context::AppContext> context, std::shared_ptr<platform::http::Agent> agent);

// Starts the gate on its own thread.
void spawn_program_update_gate(const platform::shell::App& app,
                               std::shared_ptr<const app_context::AppContext> context,
                               std::shared_ptr<platform::http::Agent> agent);

}  // namespace lib
