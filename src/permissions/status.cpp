/*
 * Maps each permission state to its JSON name and builds the three-key report object the front end
 * reads.
 */
#include "permissions/status.h"

namespace permissions {

std::string_view json_name(PermissionStatus status) {
    switch (status) {
        case PermissionStatus::NotDetermined: return "not_determined";
        case PermissionStatus::Denied: return "denied";
        case PermissionStatus::Restricted: return "restricted";
        case PermissionStatus::Granted: return "granted";
        case PermissionStatus::GrantedButBroken: return "granted_but_broken";
        case PermissionStatus::Unsupported: return "unsupported";
    }
    // Reached only for a value outside the enumerators, such as a cast from 9; such a value is
    // named denied.
    return "denied";
}

base::json::Value to_json(PermissionStatus status) { return json_name(status); }

// The keys are emitted in the order of this initialiser list, which fixes the document's key
// order.
base::json::Value to_json(const PermissionReport& report) {
    return base::json::Object{{"screen_recording", to_json(report.screen_recording)},
                              {"camera", to_json(report.camera)},
                              {"microphone", to_json(report.microphone)}};
}

}  // namespace permissions
