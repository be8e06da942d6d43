// The window picker's identity: a request id the asking page chooses, checked before it reaches
// a window label or a page address, and the picker's label, page and purpose.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json/value.h"
#include "base/result.h"

namespace commands {

inline constexpr std::string_view kWindowPickerPrefix = "window-picker-";
inline constexpr std::string_view kWindowPickerTitle = "Pick a window";
inline constexpr double kWindowPickerWidth = 760, kWindowPickerHeight = 600;
// Sent to a kept picker's page as it is shown again for a new request: `window_picker_request`.
inline constexpr std::string_view kWindowPickerOpenedEvent = "mivor:window-picker:opened";

// 1 to 64 ASCII letters, digits, "_" or "-": the id goes into a label and a URL unencoded, so
// nothing else is let through. Error: "invalid requestId: …".
base::Status check_request_id(std::string_view request_id);

// "meeting" for exactly "meeting", "capture" otherwise.
std::string_view picker_purpose(const std::optional<std::string>& purpose);

std::string window_picker_label(std::string_view request_id);
std::string window_picker_url(std::string_view request_id, const std::optional<std::string>& purpose);
// {"requestId", "purpose"}: what a picker's page answers for, as its address says it at first.
base::json::Value window_picker_request(std::string_view request_id, const std::optional<std::string>& purpose);

}  // namespace commands
