/*
 * Turns capture failures into the text commands report, and sorts a platform error string into
 * permission denied or capture failed by searching it for two fixed markers.
 */
#include "capture/macos/capture_error.h"

namespace capture::macos {

std::string CaptureError::text() const {
    switch (kind) {
    case Kind::NoDisplay: return "no display found";
    case Kind::PermissionDenied: return "permission_denied: " + message;
    case Kind::CaptureFailed: return "capture failed: " + message;
    case Kind::EncodeFailed: return "encode failed: " + message;
    }
    return message;
}

// A match on either marker discards both the context and the error text; any other error keeps
// both, joined as "context: error".
CaptureError classify_sck_err(std::string_view context, std::string_view error) {
    if (error.find("declined TCCs") != std::string_view::npos ||
        error.find("NoShareableContent") != std::string_view::npos)
        return CaptureError::permission_denied("No screen can be recorded: the X display lists none.");
    std::string message(context);
    message += ": ";
    message += error;
    return CaptureError::capture_failed(std::move(message));
}

}  // namespace capture::macos
