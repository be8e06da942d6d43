// The pickers. The file pickers each start the desktop's open-file dialog on the main thread and
// answer when the user closes it; no thread waits for the user. The region and monitor overlays
// open and close as families in one main-thread step each. The window picker's window step runs
// on the main thread while its blocking-pool job warms the capture targets.
#include "base/seam.h"
#include "capture/targets.h"
#include "commands/file_pickers.h"
#include "commands/library_import.h"
#include "commands/selection_overlay_windows.h"
#include "commands/window_picker_window.h"
#include "dispatch/row_groups.h"
#include "dispatch/shell_host.h"
#include "windows/main_thread.h"

namespace dispatch {

namespace {

using A = AnswerKind;
using M = Mode;
using namespace arg;
using Done = std::function<void(base::Result<base::json::Value>)>;

void open_picker(Host* app, commands::PickerDialog dialog, const Done& done) {
    if (dialog.attach_to_main) dialog.request.parent_window = app->native_window("main");
    platform::dialogs::open_file(dialog.request,
                                 [done](platform::dialogs::OpenFileChoice chosen) { done(commands::picked_answer(chosen)); });
}

// The import dialog's answer also lets the library copy that one file in.
Done granting_import(Done done) {
    return [done = std::move(done)](base::Result<base::json::Value> answer) {
        if (answer && answer->string()) commands::grant_import(*answer->string());
        done(std::move(answer));
    };
}

// The overlays and the window picker are the shell's own windows: a host without a shell has none.
template <class F>
base::Status on_shell(Host* host, F body) {
    auto* shell = dynamic_cast<ShellHost*>(host);
    if (!shell) return std::unexpected(base::unbound_seam("application shell"));
    return body(shell->app());
}

// Closes one overlay family; null also when none is open.
Row close_family_row(std::string_view name, std::function<void(const platform::shell::App&)> close) {
    return row<A::Null>(
        name, M::MainThread, "",
        [close](Host* host) {
            return on_shell(host, [&](const platform::shell::App& app) -> base::Status {
                close(app);
                return {};
            });
        },
        arg::App{});
}

void overlay_rows(std::vector<Row>& rows) {
    using platform::shell::App;
    rows.push_back(row<A::Null>(
        "begin_region_selection", M::MainThread, "",
        [](Host* host, std::optional<uint32_t> display_id, std::optional<bool> confirm) {
            return on_shell(host, [&](const App& app) {
                return commands::begin_region_selection_sync(app, display_id, confirm.value_or(false));
            });
        },
        arg::App{}, OptU32{"displayId"}, OptBool{"confirmBeforeSelect"}));
    rows.push_back(row<A::Null>(
        "begin_monitor_selection", M::MainThread, "",
        [](Host* host, const std::string& purpose, std::optional<bool> confirm) {
            return on_shell(host, [&](const App& app) {
                return commands::begin_monitor_selection_sync(app, purpose, confirm.value_or(false));
            });
        },
        arg::App{}, Text{"purpose"}, OptBool{"confirmBeforeSelect"}));
    rows.push_back(close_family_row("close_region_selection", commands::close_region_selection_sync));
    rows.push_back(close_family_row("close_monitor_selection", commands::close_monitor_selection_sync));
}

void window_picker_rows(std::vector<Row>& rows) {
    using platform::shell::App;
    rows.push_back(row<A::Null>(
        "show_window_picker", M::Blocking, "show window picker task: ",
        [](Host* host, std::string request_id, std::optional<std::string> purpose) {
            return on_shell(host, [&](const App& app) {
                return commands::show_window_picker(app, std::move(request_id), std::move(purpose),
                                                    capture::prewarm_capture_targets);
            });
        },
        arg::App{}, Text{"requestId"}, OptText{"purpose"}));
    rows.push_back(row<A::Null>(
        "close_window_picker", M::Sync, "",
        [](Host* host) {
            return on_shell(host, [](const App& app) -> base::Status {
                commands::close_window_picker(app);
                return {};
            });
        },
        arg::App{}));
}

}  // namespace

std::vector<Row> picker_rows() {
    using Outcome = base::Result<base::json::Value>;
    std::vector<Row> rows;
    rows.push_back(deferred_row<A::Json, Outcome>(
        "pick_import_file",
        [](Host* app, Done done) { open_picker(app, commands::import_file_dialog(), granting_import(std::move(done))); },
        App{}));
    rows.push_back(row<A::Json>("import_picked_file", M::Blocking, "import task: ",
                                [](const std::string& path) { return commands::import_picked_file(path); },
                                Text{"path"}));
    rows.push_back(deferred_row<A::Json, Outcome>(
        "pick_replacement_file",
        [](Host* app, std::optional<std::string> title, std::vector<std::string> extensions, Done done) {
            auto dialog = commands::replacement_file_dialog(title, extensions);
            if (!dialog) return done(std::unexpected(dialog.error()));
            open_picker(app, std::move(*dialog), done);
        },
        App{}, OptText{"title"}, TextList{"extensions"}));
    rows.push_back(deferred_row<A::Json, Outcome>(
        "pick_image_file",
        [](Host* app, std::optional<std::string> title, Done done) {
            open_picker(app, commands::image_file_dialog(title), done);
        },
        App{}, OptText{"title"}));
    overlay_rows(rows);
    window_picker_rows(rows);
    return rows;
}

}  // namespace dispatch
