// The state of one of the three permissions the program needs (screen capture, camera,
// microphone), and the report of all three the front end reads.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/json/value.h"

namespace permissions {

enum class PermissionStatus : std::uint8_t {
    NotDetermined = 0,
    Denied = 1,
    Restricted = 2,
    Granted = 3,
    // Screen capture reported as allowed while listing what can be shared still fails.
    GrantedButBroken = 4,
    Unsupported = 5,
};

std::string_view json_name(PermissionStatus status);
base::json::Value to_json(PermissionStatus status);

struct PermissionReport {
    PermissionStatus screen_recording = PermissionStatus::NotDetermined;
    PermissionStatus camera = PermissionStatus::NotDetermined;
    PermissionStatus microphone = PermissionStatus::NotDetermined;
    friend bool operator==(const PermissionReport&, const PermissionReport&) = default;
};

// Keys in this order: "screen_recording", "camera", "microphone".
base::json::Value to_json(const PermissionReport& report);

}  // namespace permissions
