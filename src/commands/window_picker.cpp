/*
 * Validates picker request ids and builds the picker window's label, page address and request
 * payload from an id and an optional purpose. The purpose is reduced to one of two words by
 * picker_purpose before it reaches the address or the payload.
 */
#include "commands/window_picker.h"

#include "base/utf8.h"

namespace commands {

base::Status check_request_id(std::string_view id) {
    // Length is checked first, so an empty or 65-character id gets the general message before any
    // character is scanned.
    if (id.empty() || id.size() > 64)
        return base::fail("invalid requestId: expected 1 to 64 letters, digits, \"_\" or \"-\"");
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        // The rejected id is clipped before it goes into the message.
        if (!ok) return base::fail("invalid requestId `", base::utf8::clip(id), "`: only letters, digits, \"_\" and \"-\"");
    }
    return {};
}

std::string_view picker_purpose(const std::optional<std::string>& purpose) {
    // nullopt and any other text, "Meeting" included, become "capture".
    return purpose && *purpose == "meeting" ? "meeting" : "capture";
}

std::string window_picker_label(std::string_view request_id) { return std::string(kWindowPickerPrefix) + std::string(request_id); }

std::string window_picker_url(std::string_view request_id, const std::optional<std::string>& purpose) {
    // Id "abc" with no purpose gives
    // "index.html?overlay=window-picker&requestId=abc&purpose=capture"; the id goes in unencoded.
    return "index.html?overlay=window-picker&requestId=" + std::string(request_id) + "&purpose=" +
           std::string(picker_purpose(purpose));
}

base::json::Value window_picker_request(std::string_view request_id, const std::optional<std::string>& purpose) {
    return base::json::Object{{"requestId", base::json::Value(std::string(request_id))},
                              {"purpose", base::json::Value(std::string(picker_purpose(purpose)))}};
}

}  // namespace commands
