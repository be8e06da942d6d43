/*
 * Connects the update gate to the real updater and the shell. program_update_binding builds an
 * UpdateBinding whose calls share one updater Config, computed once from the context and the
 * running executable. gate_services adapts that binding to the gate and keeps the update a check
 * found for the later install. Questions and restarts are posted to the main thread and waited on
 * through a promise, so a task the loop never runs yields a refusal instead of a hang.
 */
#include "lib/update_binding.h"

#include <unistd.h>

#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>
#include <string>

#include "base/log_text.h"
#include "commands/app_dirs.h"
#include "commands/audio_only.h"
#include "commands/recording.h"
#include "commands/relaunch.h"
#include "lib/run_events.h"
#include "main_visibility/main_visibility.h"
#include "platform/dialogs/message_dialog.h"
#include "telemetry/telemetry.h"
#include "update_gate/snooze.h"
#include "updater/install_folder.h"

namespace lib {
namespace {

namespace shell = platform::shell;

// The two buttons of the update question; only a click on kUpdateNow counts as yes in
// gate_services.
constexpr const char* kUpdateNow = "Update Now";
constexpr const char* kRemindLater = "Remind Me Later";

// The running executable's path, read before any update can replace the file (afterwards the
// link names the deleted copy). Its folder is what a release package replaces as a whole, and the
// path is what starts after an install.
std::filesystem::path running_executable() {
    std::error_code error;
    // A failed read yields an empty path; updater_config then gets an empty folder and file name
    // instead of failing.
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : executable;
}

// The offer the gate saw and the update behind it, kept between the check and the install.
struct FoundUpdate {
    // Guards update between the check that writes it and the install that copies it out.
    std::mutex mutex;
    std::optional<updater::Update> update;
};

bool any_recording() { return commands::is_video_recording() || commands::is_audio_only_recording(); }

}  // namespace

// The shell's restart ends the process without asking the run-event handler, so the exit guard's
// rule is applied here first.
bool restart_unless_recording(const shell::App& app, std::filesystem::path executable) {
    // Only the task holds the promise: a task dropped unrun breaks it and the answer is "refused".
    auto decided = std::make_shared<std::promise<bool>>();
    // Taken before the promise is moved into the posted task, which then holds the only other
    // reference.
    auto answer = decided->get_future();
    const auto posted = app.post([app, decided = std::move(decided), executable = std::move(executable)] {
        // The restart is judged as an exit with kRestartExitCode, so guard_exit refuses it while
        // either kind of recording runs.
        const ExitGuard guard = guard_exit(kRestartExitCode, any_recording());
        if (guard.blocked_report)
            telemetry::report_message(kBlockedExitCode, telemetry::Level::Error, *guard.blocked_report);
        if (!guard.prevent) {
            ::setenv(commands::kRelaunchedFromVariable, std::to_string(::getpid()).c_str(), 1);
            app.restart(executable);
        }
        decided->set_value(!guard.prevent);
    });
    try {
        // A post the loop refuses answers false at once; otherwise the calling thread blocks until
        // the main thread has decided.
        return posted && answer.get();
    } catch (const std::future_error&) {
        return false;
    }
}

base::Result<updater::Config> updater_config(const app_context::AppContext& context,
                                             std::shared_ptr<platform::http::Agent> agent,
                                             const std::filesystem::path& executable) {
    auto settings = app_context::updater_settings(context.config.add_ons);
    if (!settings) return std::unexpected(settings.error());
    // An empty endpoint list fails; with several, only the first is used.
    if (settings->endpoints.empty()) return base::fail("the updater has no endpoint");
    // Installs target the executable's folder and name, e.g. /opt/mivor/mivor gives install_dir
    // /opt/mivor and executable_name mivor.
    return updater::Config{.endpoint = settings->endpoints.front(),
                           .public_key = settings->pubkey,
                           .current_version = context.config.version,
                           .install_dir = executable.parent_path(),
                           .executable_name = executable.filename().string(),
                           .agent = std::move(agent)};
}

MainThreadAsk dialogs_on_main_thread(const shell::App& app) {
    return [app](const std::string& title, const std::string& text,
                 const std::vector<std::string>& buttons) -> std::optional<std::string> {
        // On the main thread the question is not shown, because waiting here would block the
        // thread that must run the dialog.
        if (app.on_main_thread()) return std::nullopt;
        auto chosen = std::make_shared<std::promise<std::optional<std::string>>>();
        auto answer = chosen->get_future();
        platform::dialogs::MessageRequest request{.title = title, .message = text, .buttons = buttons, .default_button = 0};
        // A task dropped unrun (the loop ended) breaks the promise: no answer.
        const auto posted = app.post([request, chosen = std::move(chosen)] {
            // The dialog answers through a callback; its button, or none, fulfils the promise the
            // calling thread waits on.
            platform::dialogs::ask(request, [chosen](std::optional<std::string> button) { chosen->set_value(button); });
        });
        if (!posted) return std::nullopt;
        try {
            return answer.get();
        } catch (const std::future_error&) {
            return std::nullopt;
        }
    };
}

update_gate::Services gate_services(UpdateBinding binding) {
    // check and install share found: check writes the update it saw, and install reads it back
    // under the same mutex.
    auto found = std::make_shared<FoundUpdate>();
    auto shared = std::make_shared<UpdateBinding>(std::move(binding));
    return {
        .check = [shared, found]() -> base::Result<std::optional<update_gate::Offer>> {
            auto update = shared->check();
            if (!update) return std::unexpected(update.error());
            if (!*update) return std::nullopt;
            std::lock_guard lock(found->mutex);
            // Each positive check replaces the kept update; a check that finds none returns
            // earlier and leaves the previous one in place.
            found->update = **update;
            return update_gate::Offer{.offered_version = (*update)->release.version,
                                      .running_version = (*update)->current_version};
        },
        .install = [shared, found](const update_gate::Offer& offer) -> base::Status {
            std::optional<updater::Update> update;
            {
                std::lock_guard lock(found->mutex);
                update = found->update;
            }
            // An install for a version other than the last one kept fails, e.g. an offer of 1.4.0
            // after a later check kept 1.5.0.
            if (!update || update->release.version != offer.offered_version)
                return base::fail("no downloaded release for version ", offer.offered_version);
            return shared->install(*update);
        },
        .installable = [shared]() -> base::Status {
            // An unset installable lets every install through.
            if (!shared->installable) return {};
            return shared->installable();
        },
        .ask = [shared](const std::string& title, const std::string& text) {
            // Yes only when kUpdateNow was chosen; kRemindLater, a closed dialog or no answer all
            // count as no.
            return shared->ask(title, text, {kUpdateNow, kRemindLater}) == std::optional<std::string>(kUpdateNow);
        },
        .show_error = [shared](const std::string& title, const std::string& text) { (void)shared->ask(title, text, {"OK"}); },
        .relaunch = [shared] { return shared->relaunch(); },
        .request_restart = [shared] { return shared->request_restart(); },
        .show_main_window = [shared] { return shared->show_main_window(); },
        .snooze_path = [shared] { return shared->snooze_path(); },
    };
}

UpdateBinding program_update_binding(const shell::App& app, std::shared_ptr<const app_context::AppContext> context,
                                     std::shared_ptr<platform::http::Agent> agent) {
    const auto executable = running_executable();
    // One Config serves every call of the binding. A failed Config is kept, and each updater call
    // returns its error, while ask, show_main_window and snooze_path still work.
    auto config = std::make_shared<base::Result<updater::Config>>(updater_config(*context, agent, executable));
    return {
        .check = [config]() -> base::Result<std::optional<updater::Update>> {
            if (!*config) return std::unexpected(config->error());
            return updater::check(**config);
        },
        .install = [config](const updater::Update& update) -> base::Status {
            if (!*config) return std::unexpected(config->error());
            return updater::download_and_install(**config, update);
        },
        .installable = [config]() -> base::Status {
            if (!*config) return std::unexpected(config->error());
            return updater::check_installed_folder((*config)->install_dir);
        },
        .ask = dialogs_on_main_thread(app),
        // The new version by its path; the shell's restart would run the deleted old image again.
        .relaunch = [app, executable] {
            // app.exit is handed over as the way to end this process with a status.
            return commands::relaunch_installed(executable, [app](int code) { app.exit(code); });
        },
        .request_restart = [app, executable] {
            // A restart is tried only once the executable on disk was replaced; otherwise it is
            // logged and refused.
            if (auto replaced = commands::replaced_executable(executable); !replaced) {
                base::log_line("[update] no restart: ", replaced.error());
                return false;
            }
            return restart_unless_recording(app, executable);
        },
        .show_main_window = [app]() -> base::Status {
            auto shown = main_visibility::show_main(app, true);
            if (!shown) return std::unexpected(shown.error());
            return {};
        },
        .snooze_path = []() -> std::optional<std::filesystem::path> {
            auto dir = commands::locate_app_config_dir();
            if (!dir) return std::nullopt;
            return *dir / update_gate::kSnoozeFileName;
        },
    };
}

std::function<base::Result<base::json::Value>()> update_check_answer(
    std::shared_ptr<const app_context::AppContext> context, std::shared_ptr<platform::http::Agent> agent) {
    // Built once, when the answer is made, so the executable path is read before any update can
    // replace it.
    auto config = std::make_shared<base::Result<updater::Config>>(updater_config(*context, agent, running_executable()));
    return [config]() -> base::Result<base::json::Value> {
        if (!*config) return std::unexpected(config->error());
        auto found = updater::check(**config);
        if (!found) return std::unexpected(found.error());
        // No newer release answers JSON null, not an error.
        if (!*found) return base::json::Value(nullptr);
        // The release's notes go out as body and its pub_date as date.
        const auto& release = (*found)->release;
        return base::json::Value(base::json::Object{{"version", release.version},
                                                    {"currentVersion", (*found)->current_version},
                                                    {"body", release.notes},
                                                    {"date", release.pub_date}});
    };
}

void spawn_program_update_gate(const shell::App& app, std::shared_ptr<const app_context::AppContext> context,
                               std::shared_ptr<platform::http::Agent> agent) {
    // The binding is built on the calling thread, so the executable path and Config are fixed
    // before the gate's thread starts.
    update_gate::spawn(gate_services(program_update_binding(app, std::move(context), std::move(agent))));
}

}  // namespace lib
