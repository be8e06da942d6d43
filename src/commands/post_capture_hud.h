// The post-capture panel: a small passive floating panel in the bottom-right corner of the
// display under the pointer, showing the last payload the front end handed over. The native side
// keeps the payload, builds, places, shows and hides the window and tells the panel's page what
// to show through kPostCaptureHudEvent; the page reads the stored payload when it loads.
//
// Threads: every body runs on the main thread (show through the dispatch's hand-off).
#pragma once

#include <optional>
#include <string_view>

#include "base/result.h"
#include "commands/post_capture_payload.h"
#include "platform/shell/shell.h"

namespace commands {

inline constexpr std::string_view kPostCaptureHudLabel = "post-capture-hud";
inline constexpr std::string_view kPostCaptureHudEvent = "mivor:post-capture-hud";

// Created hidden, unfocused, borderless, transparent and always on top.
platform::shell::WindowOptions post_capture_hud_options();

// Builds the panel hidden, its page loading, unless it exists: called once a recording runs, so
// that its stop only fills and shows a page that is ready (a cold panel, its page loaded after the
// stop, paints seconds late on a busy machine). A failure is logged; the show builds it then.
void prepare_post_capture_hud(const platform::shell::App& app);

// Stores the payload (before any window work, so it is kept even when a later step fails), gets
// or builds the window, places it on the display under the pointer (kept where it is when no
// display is known), emits the payload (a page built ahead draws it before the map), and shows it
// as a passive panel without focusing it.
// Errors: "build post-capture hud: ", "size post-capture hud: ", "position post-capture hud: ",
// "show post-capture hud: " with the cause; the monitor helper's texts unchanged.
base::Status show_post_capture_hud_sync(const platform::shell::App& app, const PostCaptureHudPayload& payload);

// A newer payload for the recording the visible panel shows (same shareId): stored and emitted.
// Anything else (no window, a hidden one, another shareId, nothing stored) changes nothing.
// Never fails.
void update_post_capture_hud(const platform::shell::App& app, const PostCaptureHudPayload& payload);

std::optional<PostCaptureHudPayload> get_post_capture_hud_payload();

// Hides the panel (never closes it) and keeps the stored payload. Error: "hide post-capture hud: ".
base::Status close_post_capture_hud(const platform::shell::App& app);

}  // namespace commands
