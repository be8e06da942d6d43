// The camera overlay: a small floating window built hidden at start-up whose page shows the user's
// camera while a recording runs. It stays on screen for the user and out of every captured pixel.
// Showing parks it far off screen first: the page places and sizes it itself. Hiding runs the
// teardown script in the page, which stops the camera.
//
// The command bodies may be called from any thread (capture validation awaits them from its task):
// the window work is one step handed to the main thread, waited for.
#pragma once

#include <optional>
#include <string_view>

#include "base/result.h"
#include "platform/shell/shell.h"
#include "video/scope.h"

namespace commands {

inline constexpr std::string_view kCameraOverlayLabel = "camera-overlay";
inline constexpr std::string_view kCameraOverlayMissing = "camera-overlay window not found";
// To every listener: {"visible": bool} after each successful show or hide.
inline constexpr std::string_view kCamStateEvent = "mivor:recorder:cam-state";
// Dispatched on the page's window by the teardown script.
inline constexpr std::string_view kCameraTeardownEvent = "mivor:camera-overlay:teardown";
// Emitted by the page once its camera plays, or when it cannot get the camera.
inline constexpr std::string_view kCameraStreamReadyEvent = "mivor:camera-overlay:stream-ready";
inline constexpr std::string_view kCameraStreamErrorEvent = "mivor:camera-overlay:stream-error";
// Far outside every display: where a show leaves the window for the page to place it.
inline constexpr platform::shell::LogicalPosition kCameraParkPosition{-20000, -20000};

// The window as start-up builds it: hidden, transparent, undecorated, above other windows.
platform::shell::WindowOptions camera_overlay_window_options();

// Dispatches the teardown DOM event, then stops every track of every video element's stream (each
// stop guarded on its own) and detaches the streams. Returns nothing.
std::string_view camera_teardown_script();

// `scope` is what is about to be recorded; placing the window is the page's business. The window
// is kept out of screen captures, except when `scope` is the overlay's own window (the camera
// leaf records the camera's picture): then it stays where it is and in the picture. The
// "mivor:recorder:cam-state" event of a show also names the overlay's X window ("windowId").
// Fails with kCameraOverlayMissing, or the hand-off's texts.
base::Status show_camera_overlay(const platform::shell::App& app, const std::optional<video::VideoScope>& scope);
base::Status hide_camera_overlay(const platform::shell::App& app);
// False when the window does not exist; a window shown at the park position counts as visible.
base::Result<bool> is_camera_overlay_visible(const platform::shell::App& app);

}  // namespace commands
