/*
 * Reads the front end's post-capture payload from JSON, writes it back out, and owns the guarded
 * slot that keeps the last payload. Both shapes it accepts, an object keyed by name or a
 * positional array, go through read_field, which picks a field by its index in kKeys. kKeys,
 * kRequired and the switch cases must therefore keep the same order.
 */
#include "commands/post_capture_payload.h"

#include <array>

#include "base/json/read.h"

namespace commands {

namespace json = base::json;

namespace {

constexpr std::array<std::string_view, 8> kKeys = {"shareId",         "viewerUrl",       "title",
                                                   "contentType",     "previewUrl",      "processingState",
                                                   "processingPhase", "autoCloseMs"};
// Only shareId, viewerUrl and contentType (indices 0, 1 and 3) are required. The missing-key check
// walks this table in index order, so a payload lacking both viewerUrl and contentType reports
// viewerUrl.
constexpr std::array<bool, 8> kRequired = {true, true, false, true, false, false, false, false};
constexpr std::string_view kExpecting = "struct PostCaptureHudPayload";

// Reads field `i` of the record from a present value (null allowed only for optional fields).
base::Status read_field(PostCaptureHudPayload& p, size_t i, const json::Value& v) {
    auto text = [&](std::string& out) -> base::Status {
        auto s = json::read_string(v);
        if (!s) return std::unexpected(s.error());
        out = std::move(*s);
        return {};
    };
    auto optional_text = [&](std::optional<std::string>& out) -> base::Status {
        auto s = json::read_optional(&v, json::read_string);
        if (!s) return std::unexpected(s.error());
        out = std::move(*s);
        return {};
    };
    switch (i) {
        case 0: return text(p.share_id);
        case 1: return text(p.viewer_url);
        case 2: return optional_text(p.title);
        case 3: return text(p.content_type);
        case 4: return optional_text(p.preview_url);
        case 5: return optional_text(p.processing_state);
        case 6: return optional_text(p.processing_phase);
        // Index 7 reads autoCloseMs as an optional unsigned 64-bit number. Both callers pass only
        // indices below 8, so no other index lands here.
        default: {
            auto n = json::read_optional(&v, json::read_u64);
            if (!n) return std::unexpected(n.error());
            p.auto_close_ms = *n;
            return {};
        }
    }
}

base::Result<PostCaptureHudPayload> read_object(const json::Object& object) {
    PostCaptureHudPayload p;
    std::array<bool, 8> seen{};
    // Member by member in document order, as a streaming reader meets them; missing keys last.
    for (const auto& member : object) {
        // A linear search over the eight keys. An unknown key leaves i at 8 and is skipped.
        size_t i = 0;
        while (i < kKeys.size() && kKeys[i] != member.key) ++i;
        if (i == kKeys.size()) continue;
        // A repeated known key fails at its second occurrence, even when both values are equal.
        // Repeated unknown keys pass.
        if (seen[i]) return base::fail(json::duplicate_field(kKeys[i]));
        seen[i] = true;
        // The first failing field ends the read, so later duplicates or missing required keys are
        // not reported.
        if (auto read = read_field(p, i, member.value); !read) return std::unexpected(read.error());
    }
    for (size_t i = 0; i < kKeys.size(); ++i)
        if (kRequired[i] && !seen[i]) return base::fail(json::missing_field(kKeys[i]));
    return p;
}

base::Result<PostCaptureHudPayload> read_array(const json::Array& array) {
    // Arrays shorter than 5 are refused even though index 4 is optional. For example, length 4
    // fails here, while length 5 leaves processingState, processingPhase and autoCloseMs empty.
    if (array.size() < 5) return base::fail(json::invalid_length(array.size(), "struct PostCaptureHudPayload with 8 elements"));
    if (array.size() > 8) return base::fail(json::invalid_length(array.size(), "fewer elements in array"));
    PostCaptureHudPayload p;
    // Positions map straight to field indices, so array[2] is the title and may be null.
    for (size_t i = 0; i < array.size(); ++i)
        if (auto read = read_field(p, i, array[i]); !read) return std::unexpected(read.error());
    return p;
}

}  // namespace

base::Result<PostCaptureHudPayload> read_post_capture_payload(const json::Value& value) {
    // Object and array are tried in that order. Any other JSON type, such as a string or a number,
    // fails with invalid_type.
    if (const auto* object = value.object()) return read_object(*object);
    if (const auto* array = value.array()) return read_array(*array);
    return base::fail(json::invalid_type(value, kExpecting));
}

// Every key is written, with absent optionals as null, so the page sees the same eight keys
// whatever was read.
json::Value to_json(const PostCaptureHudPayload& p) {
    return json::Object{
        {"shareId", json::Value(p.share_id)},
        {"viewerUrl", json::Value(p.viewer_url)},
        {"title", json::Value(p.title)},
        {"contentType", json::Value(p.content_type)},
        {"previewUrl", json::Value(p.preview_url)},
        {"processingState", json::Value(p.processing_state)},
        {"processingPhase", json::Value(p.processing_phase)},
        {"autoCloseMs", json::Value(p.auto_close_ms)},
    };
}

base::Guarded<std::optional<PostCaptureHudPayload>>& post_capture_hud_payload() {
    // A function-local static, built on first use and shared by every caller. Callers reach the
    // optional only through lock().
    static base::Guarded<std::optional<PostCaptureHudPayload>> slot;
    return slot;
}

}  // namespace commands
