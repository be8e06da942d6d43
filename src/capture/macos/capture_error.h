// The failure of capture-target listing and of every screenshot, and how a failure of the
// platform's capture layer becomes one.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace capture::macos {

struct CaptureError {
    enum class Kind { NoDisplay, PermissionDenied, CaptureFailed, EncodeFailed };
    Kind kind = Kind::CaptureFailed;
    std::string message;  // empty for NoDisplay

    static CaptureError no_display() { return {Kind::NoDisplay, {}}; }
    static CaptureError permission_denied(std::string message) {
        return {Kind::PermissionDenied, std::move(message)};
    }
    static CaptureError capture_failed(std::string message) {
        return {Kind::CaptureFailed, std::move(message)};
    }
    static CaptureError encode_failed(std::string message) {
        return {Kind::EncodeFailed, std::move(message)};
    }

    // What callers show: "no display found", "permission_denied: …", "capture failed: …",
    // "encode failed: …". Commands answer it as their error text.
    std::string text() const;

    friend bool operator==(const CaptureError&, const CaptureError&) = default;
};

template <class T>
using CaptureResult = std::expected<T, CaptureError>;

// A failure of the capture layer, `error` being its full text: permission denied with "Screen
// Recording permission is required." when the text carries one of the system's markers of
// refused access ("declined TCCs", "NoShareableContent"), else capture failed with
// "<context>: <error>". The X11 layer has no access control and never produces the markers.
CaptureError classify_sck_err(std::string_view context, std::string_view error);

}  // namespace capture::macos
