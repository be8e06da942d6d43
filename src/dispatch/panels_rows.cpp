// The camera overlay and the recorder controls. Each body is one step on the main thread (the
// command functions hand it there themselves when called elsewhere).
#include "commands/camera_overlay.h"
#include "commands/recorder_controls.h"
#include "dispatch/row_groups.h"
#include "base/seam.h"
#include "dispatch/shell_host.h"
#include "video/scope.h"

namespace dispatch {
namespace {

using A = AnswerKind;
using M = Mode;
using namespace arg;
constexpr auto kScope = video::read_video_scope;

// These commands act on the shell's own windows: a host without a shell has none.
template <class F>
auto on_shell(Host* host, F body) -> decltype(body(std::declval<const platform::shell::App&>())) {
    if (auto* shell = dynamic_cast<ShellHost*>(host)) return body(shell->app());
    return std::unexpected(base::unbound_seam("application shell"));
}

}  // namespace

std::vector<Row> panels_rows() {
    using Scope = std::optional<video::VideoScope>;
    using ModeText = std::optional<std::string>;
    std::vector<Row> rows;
    rows.push_back(row<A::Null>(
        "show_camera_overlay", M::MainThread, "",
        [](Host* host, Scope scope) {
            return on_shell(host, [&](const auto& app) { return commands::show_camera_overlay(app, scope); });
        },
        App{}, OptRecord<kScope>{"scope"}));
    rows.push_back(row<A::Null>(
        "hide_camera_overlay", M::MainThread, "",
        [](Host* host) { return on_shell(host, commands::hide_camera_overlay); }, App{}));
    rows.push_back(row<A::Json>(
        "is_camera_overlay_visible", M::MainThread, "",
        [](Host* host) { return on_shell(host, commands::is_camera_overlay_visible); }, App{}));
    rows.push_back(row<A::Null>(
        "show_recorder_controls", M::MainThread, "",
        [](Host* host, bool hide_main, ModeText mode) {
            return on_shell(host, [&](const auto& app) { return commands::show_recorder_controls(app, hide_main, mode); });
        },
        App{}, Bool{"hideMain"}, OptText{"mode"}));
    rows.push_back(row<A::Null>(
        "hide_recorder_controls", M::MainThread, "",
        [](Host* host, bool restore_main) {
            return on_shell(host, [&](const auto& app) { return commands::hide_recorder_controls(app, restore_main); });
        },
        App{}, Bool{"restoreMain"}));
    return rows;
}

}  // namespace dispatch
