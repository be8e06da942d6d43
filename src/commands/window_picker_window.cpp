#include "commands/window_picker_window.h"

#include "capture/macos/target_listing.h"
#include "commands/cursor_monitor.h"
#include "commands/overlay_panels.h"
#include "commands/window_picker.h"
#include "windows/main_thread.h"

namespace commands {

namespace shell = platform::shell;

namespace {

PhysicalMonitor physical(const shell::Monitor& m) {
    return {m.position.x, m.position.y, m.size.width, m.size.height, m.scale};
}

// The shell's monitors and pointer. It has no direct "display under the pointer" answer of its
// own: the listed monitor holding the pointer stands for it.
class ShellMonitors final : public MonitorSource {
public:
    explicit ShellMonitors(const shell::App& app) : app_(app) {}
    std::optional<LogicalRect> display_at_pointer() override { return std::nullopt; }
    base::Result<std::vector<PhysicalMonitor>> monitors() override {
        std::vector<PhysicalMonitor> out;
        for (const auto& m : app_.monitors()) out.push_back(physical(m));
        return out;
    }
    base::Result<std::pair<double, double>> pointer() override {
        const auto at = app_.cursor_position();
        return std::pair<double, double>{double(at.x), double(at.y)};
    }
    base::Result<std::optional<PhysicalMonitor>> primary_monitor() override {
        auto primary = app_.primary_monitor();
        if (!primary) return std::optional<PhysicalMonitor>{};
        return std::optional(physical(*primary));
    }

private:
    const shell::App& app_;
};

shell::WindowOptions picker_options(std::string_view request_id, const std::optional<std::string>& purpose) {
    return shell::WindowOptions{
        .label = window_picker_label(request_id),
        .url = window_picker_url(request_id, purpose),
        .title = std::string(kWindowPickerTitle),
        .inner_size = shell::LogicalSize{kWindowPickerWidth, kWindowPickerHeight},
        .resizable = false,
        .visible = false,
        .transparent = true,
        .decorations = false,
        .always_on_top = true,
        .focused = true,
        .visible_on_all_workspaces = true,
        .shadow = false,
        .accept_first_mouse = true,
    };
}

}  // namespace

base::Status centre_on_pointer_display(const shell::App& app, shell::WindowId window, std::string_view label,
                                       double w, double h) {
    ShellMonitors source(app);
    auto display = monitor_at_cursor_or_fallback(source);
    if (!display) return std::unexpected(display.error());
    if (!*display) return {};
    if (auto sized = app.request(window, shell::SetSize{{w, h}}); !sized)
        return base::fail("size ", label, ": ", sized.error());
    const auto [x, y] = centred_position(**display, w, h);
    if (auto moved = app.request(window, shell::SetPosition{{x, y}}); !moved)
        return base::fail("position ", label, ": ", moved.error());
    return {};
}

void close_window_picker(const shell::App& app) {
    for (const auto& window : app.windows())
        if (!window.closing && window.label.starts_with(kWindowPickerPrefix))
            (void)app.request(window.id, shell::Close{});
    capture::macos::clear_capture_targets_cache();
}

base::Status show_window_picker_sync(const shell::App& app, std::string_view request_id,
                                     const std::optional<std::string>& purpose) {
    close_window_picker(app);
    auto window = app.create_window(picker_options(request_id, purpose));
    if (!window) return base::fail("build window picker: ", window.error());
    (void)app.request(*window, shell::SetVisibleOnAllWorkspaces{true});
    join_all_spaces_including_fullscreen(app, *window, false);
    if (auto centred = centre_on_pointer_display(app, *window, "window picker", kWindowPickerWidth, kWindowPickerHeight);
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
