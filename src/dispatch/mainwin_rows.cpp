// The main window's visibility commands of the recording flow. Each body runs on the main thread.
#include "base/seam.h"
#include "commands/main_window.h"
#include "dispatch/row_groups.h"
#include "dispatch/shell_host.h"
#include "permissions/commands.h"

namespace dispatch {
namespace {

using A = AnswerKind;
using M = Mode;
using namespace arg;

// These commands act on the shell's own windows: a host without a shell has none.
template <class F>
base::Result<bool> with_shell(Host* host, F body) {
    auto* shell = dynamic_cast<ShellHost*>(host);
    if (!shell) return std::unexpected(base::unbound_seam("application shell"));
    return body(shell->app());
}

}  // namespace

std::vector<Row> mainwin_rows() {
    std::vector<Row> rows;
    rows.push_back(row<A::Json>(
        "is_main_window_visible_for_recording", M::MainThread, "",
        [](Host* host) { return with_shell(host, commands::is_main_window_visible_for_recording); }, App{}));
    rows.push_back(row<A::Json>(
        "prepare_main_window_for_recording", M::MainThread, "",
        [](Host* host) { return with_shell(host, commands::prepare_main_window_for_recording); }, App{}));
    rows.push_back(row<A::Json>(
        "set_main_window_visible", M::MainThread, "",
        [](Host* host, bool visible) {
            return with_shell(host, [visible](const auto& app) { return commands::set_main_window_visible(app, visible); });
        },
        App{}, Bool{"visible"}));
    return rows;
}

std::vector<Row> permission_rows() {
    using permissions::bound_environment;
    // Each asks the X server, the devices or the audio server (the check may wait for its probe's
    // deadline): on the blocking pool, never on a worker.
    std::vector<Row> rows;
    rows.push_back(row<A::Json>("check_permissions", M::Blocking, "check permissions task: ", [] {
        return to_json(permissions::check_permissions(bound_environment(), permissions::shared_probe_cache()));
    }));
    rows.push_back(row<A::Json>("request_screen_recording_permission", M::Blocking, "request screen recording task: ", [] {
        return to_json(permissions::request_screen_recording_permission(bound_environment()));
    }));
    rows.push_back(row<A::Json>("request_camera_permission", M::Blocking, "request camera task: ", [] {
        return to_json(permissions::request_camera_permission(bound_environment()));
    }));
    rows.push_back(row<A::Json>("request_microphone_permission", M::Blocking, "request microphone task: ", [] {
        return to_json(permissions::request_microphone_permission(bound_environment()));
    }));
    rows.push_back(row<A::Null>(
        "open_privacy_settings", M::Blocking, "open privacy settings task: ",
        [](const std::string& pane) { return permissions::open_privacy_settings(bound_environment(), pane); },
        Text{"pane"}));
    return rows;
}

}  // namespace dispatch
