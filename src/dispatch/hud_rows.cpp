// The post-capture panel, its hand-over to the main window, the capture launcher and the debugger.
// Window work runs on the main thread: the asynchronous commands through the dispatch's hand-off,
// the synchronous ones where the dispatch is called.
#include "base/seam.h"
#include "commands/capture_launcher.h"
#include "commands/debugger_window.h"
#include "commands/mivo_handover.h"
#include "commands/post_capture_hud.h"
#include "dispatch/row_groups.h"
#include "dispatch/shell_host.h"
#include "lib/fire_capture.h"

namespace dispatch {
namespace {

using A = AnswerKind;
using M = Mode;
using namespace arg;
namespace shell = platform::shell;

// Both show_post_capture_hud and update_post_capture_hud read their "payload" member with this one
// reader, so the two accept the same record shape.
constexpr auto kPayload = commands::read_post_capture_payload;

// The label of the web view that made the call, given by the shell, never by the page.
struct CallerLabel {
    // This is listed with kind App, like the injected application value, so the page sends no such
    // argument. read takes the label from the invocation's caller and ignores the payload, so a
    // page cannot name another web view.
    std::string_view key = "webview";
    static constexpr Kind kind = Kind::App;
    base::Result<std::string> read(const Call& c) const { return c.invocation.caller.webview_label; }
};

// These bodies act on the shell's own windows: a host without a shell has none.
template <class F>
base::Status on_shell(Host* host, F body) {
    // dynamic_cast yields null for any host that is not a ShellHost, such as a test's own. The
    // command then fails with the unbound-seam text and the body never runs.
    auto* bound = dynamic_cast<ShellHost*>(host);
    if (!bound) return std::unexpected(base::unbound_seam("application shell"));
    return body(bound->app());
}

// This is handed to trigger_capture_from_launcher as the step that starts a capture for a leaf id;
// it only forwards to lib::fire_capture.
void fire(const shell::App& app, std::string_view leaf_id) { lib::fire_capture(app, leaf_id); }

}  // namespace

std::vector<Row> hud_rows() {
    using commands::PostCaptureHudPayload;
    std::vector<Row> rows;
    rows.push_back(row<A::Null>(
        "show_post_capture_hud", M::MainThread, "",
        [](Host* host, const PostCaptureHudPayload& payload) {
            return on_shell(host, [&](const auto& app) { return commands::show_post_capture_hud_sync(app, payload); });
        },
        App{}, Record<kPayload>{"payload"}));
    // update_post_capture_hud returns nothing, so the lambda answers an empty Status; only a host
    // without a shell makes this row fail.
    rows.push_back(row<A::Null>(
        "update_post_capture_hud", M::Sync, "",
        [](Host* host, const PostCaptureHudPayload& payload) {
            return on_shell(host, [&](const auto& app) {
                commands::update_post_capture_hud(app, payload);
                return base::Status{};
            });
        },
        App{}, Record<kPayload>{"payload"}));
    rows.push_back(row<A::Json>("get_post_capture_hud_payload", M::Sync, "", commands::get_post_capture_hud_payload));
    rows.push_back(row<A::Null>(
        "close_post_capture_hud", M::Sync, "", [](Host* host) { return on_shell(host, commands::close_post_capture_hud); },
        App{}));
    // Specs are read in order into the matching parameters. A missing shareId fails as a required
    // key, while an absent or null action, requestId or previewUrl arrives as none.
    rows.push_back(row<A::Null>(
        "open_mivo_in_main", M::MainThread, "",
        [](Host* host, std::string share, std::optional<std::string> action, std::optional<std::string> request,
           std::optional<std::string> preview) {
            const commands::OpenMivoRequest asked{std::move(share), std::move(action), std::move(request),
                                                  std::move(preview)};
            return on_shell(host, [&](const auto& app) { return commands::open_mivo_in_main_sync(app, asked); });
        },
        App{}, Text{"shareId"}, OptText{"action"}, OptText{"requestId"}, OptText{"previewUrl"}));
    // Unlike open_mivo_in_main, requestId is required here and viewerUrl is the only optional
    // member.
    rows.push_back(row<A::Null>(
        "discard_mivo_from_hud", M::MainThread, "",
        [](Host* host, std::string share, std::optional<std::string> viewer, std::string request) {
            const commands::DiscardMivoRequest asked{std::move(share), std::move(viewer), std::move(request)};
            return on_shell(host, [&](const auto& app) { return commands::discard_mivo_from_hud_sync(app, asked); });
        },
        App{}, Text{"shareId"}, OptText{"viewerUrl"}, Text{"requestId"}));
    rows.push_back(row<A::Null>(
        "show_capture_launcher", M::MainThread, "",
        [](Host* host) { return on_shell(host, commands::show_capture_launcher_for); }, App{}));
    rows.push_back(row<A::Null>(
        "close_capture_launcher", M::Sync, "",
        [](Host* host, const std::optional<std::string>& request) {
            return on_shell(host, [&](const auto& app) { return commands::close_capture_launcher(app, request); });
        },
        App{}, OptText{"requestId"}));
    rows.push_back(row<A::Null>(
        "trigger_capture_from_launcher", M::MainThread, "",
        [](Host* host, const std::string& leaf_id, const std::optional<std::string>& request) {
            return on_shell(host, [&](const auto& app) {
                return commands::trigger_capture_from_launcher(app, leaf_id, request, fire);
            });
        },
        App{}, Text{"leafId"}, OptText{"requestId"}));
    rows.push_back(row<A::Null>(
        "show_debugger_window", M::MainThread, "",
        [](Host* host) { return on_shell(host, commands::show_debugger_window_sync); }, App{}));
    // The label comes from CallerLabel, so devtools open for the web view that made the call, not
    // for one the page names.
    rows.push_back(row<A::Null>(
        "open_webview_devtools", M::Sync, "",
        [](Host* host, const std::string& label) {
            return on_shell(host, [&](const auto& app) { return commands::open_webview_devtools(app, label); });
        },
        App{}, CallerLabel{}));
    return rows;
}

}  // namespace dispatch
