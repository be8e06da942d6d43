#include "commands/post_capture_hud.h"

#include "base/log_text.h"
#include "commands/cursor_monitor.h"
#include "commands/floating_window.h"
#include "commands/overlay_panels.h"
#include "commands/shell_monitor_source.h"

namespace commands {

namespace shell = platform::shell;

shell::WindowOptions post_capture_hud_options() {
    return panel_window_options(std::string(kPostCaptureHudLabel), "index.html?overlay=post-capture", "Mivor",
                                shell::LogicalSize{kPostCaptureWidth, kPostCaptureHeight}, false);
}

void prepare_post_capture_hud(const shell::App& app) {
    if (app.window_by_label(kPostCaptureHudLabel)) return;
    if (auto built = get_or_build_window(app, post_capture_hud_options()); !built)
        base::log_line("[hud] cannot build the post-capture panel ahead: ", built.error());
}

base::Status show_post_capture_hud_sync(const shell::App& app, const PostCaptureHudPayload& payload) {
    *post_capture_hud_payload().lock() = payload;
    auto window = get_or_build_window(app, post_capture_hud_options());
    if (!window) return base::fail("build post-capture hud: ", window.error());
    // A page built ahead draws this payload while the window is still unmapped, so its first
    // picture is this capture, not the last one or an empty card. A page still loading reads the
    // stored payload instead.
    (void)app.emit(std::string(kPostCaptureHudEvent), to_json(payload));
    auto display = monitor_at_cursor_or_fallback(app);
    if (!display) return std::unexpected(display.error());
    if (*display) {
        if (auto placed = place_window(app, *window, "post-capture hud", kPostCaptureWidth, kPostCaptureHeight,
                                       post_capture_position(**display));
            !placed)
            return placed;
    }
    (void)app.request(*window, shell::SetVisibleOnAllWorkspaces{true});
    // The panel shows the last file's name and folder and stays until the user closes it: like
    // the recorder controls, it is never in a screenshot or recording of the screen.
    exclude_from_screen_capture(app, *window);
    // Applied before and after showing: showing a window may reset what its first map knew.
    join_all_spaces_including_fullscreen(app, *window, true);
    if (auto shown = app.request(*window, shell::Show{}); !shown)
        return base::fail("show post-capture hud: ", shown.error());
    join_all_spaces_including_fullscreen(app, *window, true);
    return {};
}

void update_post_capture_hud(const shell::App& app, const PostCaptureHudPayload& payload) {
    const auto window = app.window_by_label(kPostCaptureHudLabel);
    if (!window) return;
    const auto visible = app.is_visible(*window);
    if (!visible || !*visible) return;
    {
        auto slot = post_capture_hud_payload().lock();
        if (!*slot || (*slot)->share_id != payload.share_id) return;
        *slot = payload;
    }
    // Emitted after the lock is let go: an emit never runs under it.
    (void)app.emit(std::string(kPostCaptureHudEvent), to_json(payload));
}

std::optional<PostCaptureHudPayload> get_post_capture_hud_payload() { return *post_capture_hud_payload().lock(); }

base::Status close_post_capture_hud(const shell::App& app) {
    return hide_window_labelled(app, kPostCaptureHudLabel, "hide post-capture hud: ");
}

}  // namespace commands
