#include "platform_bindings/permissions_bindings.h"

#include "capture_validation/launch.h"
#include "permissions/commands.h"
#include "platform/permissions/access.h"

namespace platform_bindings {
namespace {

using permissions::PermissionStatus;
using platform::permissions::DeviceAccess;

// No device is not a refusal (nothing to open settings for), and not undecided either: asking
// again changes nothing, so a page that asks until the state is decided would ask forever.
PermissionStatus status_of(DeviceAccess access) {
    switch (access) {
        case DeviceAccess::Usable: return PermissionStatus::Granted;
        case DeviceAccess::Refused: return PermissionStatus::Denied;
        case DeviceAccess::Absent: return PermissionStatus::Unsupported;
    }
    return PermissionStatus::Denied;
}

}  // namespace

void bind_permissions() {
    permissions::Environment environment;
    environment.platform = {
        .screen_capture_allowed = platform::permissions::display_readable,
        .list_shareable_content = platform::permissions::list_shareable_content,
        // With WebKit's fake camera the pages see that camera, whatever the machine has.
        .camera =
            [] {
                return capture_validation::mock_camera_asked() ? PermissionStatus::Granted
                                                               : status_of(platform::permissions::camera_access());
            },
        .microphone = [] { return status_of(platform::permissions::microphone_access()); },
    };
    environment.open_settings = platform::permissions::open_desktop_settings;
    permissions::bind(std::move(environment));
}

}  // namespace platform_bindings
