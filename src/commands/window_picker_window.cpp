#include "commands/window_picker_window.h"

#include "base/log_text.h"
#include "capture/macos/target_listing.h"
#include "commands/floating_window.h"
#include "commands/kept_windows.h"
#include "commands/overlay_panels.h"
#include "commands/shell_monitor_source.h"
#include "commands/window_picker.h"
#include "windows/main_thread.h"

namespace commands {

namespace shell = platform::shell;

namespace {

shell::WindowOptions picker_options(std::string_view request_id, const std::optional<std::string>& purpose) {
    return panel_window_options(window_picker_label(request_id), window_picker_url(request_id, purpose),
                                std::string(kWindowPickerTitle), shell::LogicalSize{kWindowPickerWidth, kWindowPickerHeight},
                                true);
}

// The picker kept from an earlier request, if any: put away, or still showing for a request the
// new one replaces. Its page answers for whatever request it is told of, so one picker serves
// every request. Any other is closed, and so is one whose page cannot be told yet (still loading,
// or loading again after its web process ended): it would answer for the request it was built for.
std::optional<shell::WindowInfo> kept_picker(const shell::App& app) {
    std::optional<shell::WindowInfo> kept;
    for (const auto& window : app.windows()) {
        if (window.closing || !window.label.starts_with(kWindowPickerPrefix)) continue;
        if (!kept && app.page_listens(window.id, kWindowPickerOpenedEvent)) {
            kept = window;
        } else {
            base::log_line("[window-picker] closed ", window.label, kept ? ": another is kept" : ": its page cannot be told yet");
            (void)app.request(window.id, shell::Close{});
        }
    }
    return kept;
}

// A kept picker's page is told the new request: it lists the windows open now for it, no choice
// carried over, and says it can act once it has; what the user does meanwhile waits for that.
base::Result<shell::WindowId> reuse_picker(const shell::App& app, const shell::WindowInfo& window,
                                           std::string_view request_id, const std::optional<std::string>& purpose) {
    (void)app.request(window.id, shell::HoldInput{});
    if (auto told = app.emit_to(window.label, std::string(kWindowPickerOpenedEvent), window_picker_request(request_id, purpose));
        !told)
        return std::unexpected(told.error());
    return window.id;
}

}  // namespace

void close_window_picker(const shell::App& app) {
    put_away(app, kWindowPickerPrefix);
    capture::macos::clear_capture_targets_cache();
}

base::Status show_window_picker_sync(const shell::App& app, std::string_view request_id,
                                     const std::optional<std::string>& purpose) {
    const auto kept = kept_picker(app);
    auto window = kept ? reuse_picker(app, *kept, request_id, purpose) : app.create_window(picker_options(request_id, purpose));
    if (!window) return base::fail("build window picker: ", window.error());
    showing_again(app, kWindowPickerPrefix);
    (void)app.request(*window, shell::SetVisibleOnAllWorkspaces{true});
    join_all_spaces_including_fullscreen(app, *window, false);
    if (auto centred =
            center_window_on_cursor_monitor(app, *window, "window picker", kWindowPickerWidth, kWindowPickerHeight);
        !centred)
        return centred;
    if (auto shown = app.request(*window, shell::Show{}); !shown) return base::fail("show window picker: ", shown.error());
    join_all_spaces_including_fullscreen(app, *window, false);
    make_panel_key_without_activating_app(app, *window);
    return {};
}

base::Status show_window_picker(const shell::App& app, std::string request_id, std::optional<std::string> purpose,
                                const std::function<void()>& warm) {
    if (auto checked = check_request_id(request_id); !checked) return checked;
    // The hand-off's own channel, split so that this thread warms the cache while the main
    // thread builds the window: post, warm, then wait.
    using Channel = windows::detail::Channel<base::Status>;
    using Sender = windows::detail::Sender<base::Status>;
    auto channel = std::make_shared<Channel>();
    auto sender = std::make_shared<Sender>(channel);
    auto posted = app.post([sender, app, id = std::move(request_id), purpose = std::move(purpose)]() mutable {
        auto held = std::move(sender);
        held->send(show_window_picker_sync(app, id, purpose));
    });
    sender.reset();
    if (!posted) return base::fail("run_on_main_thread: ", posted.error());
    if (warm) warm();
    std::unique_lock lock(channel->mutex);
    channel->changed.wait(lock, [&] { return channel->value.has_value() || channel->sender_gone; });
    if (!channel->value) return base::fail(windows::kDroppedSender);
    return std::move(*channel->value);
}

}  // namespace commands
