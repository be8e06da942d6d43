// What the post-capture panel shows, as the front end hands it over, and the one slot that keeps
// the last payload shown for the panel's page to read when it loads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/guarded.h"
#include "base/json/value.h"
#include "base/result.h"

namespace commands {

// Only `share_id` means anything to the native side; the rest is carried to the panel unchanged.
struct PostCaptureHudPayload {
    std::string share_id;
    std::string viewer_url;
    std::optional<std::string> title;
    std::string content_type;
    std::optional<std::string> preview_url;
    std::optional<std::string> processing_state;
    std::optional<std::string> processing_phase;
    std::optional<uint64_t> auto_close_ms;
    friend bool operator==(const PostCaptureHudPayload&, const PostCaptureHudPayload&) = default;
};

// An object (any key order, unknown keys ignored, duplicates refused, required keys checked in
// the order shareId, viewerUrl, contentType) or an array of 5 to 8 elements in the written order.
base::Result<PostCaptureHudPayload> read_post_capture_payload(const base::json::Value& value);

// All eight keys in order, absent values as null.
base::json::Value to_json(const PostCaptureHudPayload& payload);

// The payload the panel shows now; empty until the first show, never emptied.
base::Guarded<std::optional<PostCaptureHudPayload>>& post_capture_hud_payload();

}  // namespace commands
