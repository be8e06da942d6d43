// The main window's visibility commands of the recording flow. Each body runs on the main thread.
#include "base/seam.h"
#include "commands/main_window.h"
#include "dispatch/row_groups.h"
#include "dispatch/shell_host.h"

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

}  // namespace dispatch
