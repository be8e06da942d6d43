// The permissions' platform side against the headless session's real display and audio server.
#include <gtest/gtest.h>

#include "base/json/write.h"
#include "permissions/commands.h"
#include "platform/permissions/access.h"
#include "platform_bindings/permissions_bindings.h"
#include "support/headless_display.h"
#include "support/scoped_env.h"

namespace {

using namespace std::chrono_literals;

TEST(PermissionsPlatform, TheHeadlessSessionAllowsScreenCaptureAndHasAMicrophone) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    EXPECT_TRUE(platform::permissions::display_readable());
    auto listed = platform::permissions::list_shareable_content(5s);
    EXPECT_TRUE(listed.has_value()) << listed.error();
    EXPECT_EQ(platform::permissions::microphone_access(), platform::permissions::DeviceAccess::Usable);

    platform_bindings::bind_permissions();
    permissions::ProbeCache cache;
    const auto report = permissions::check_permissions(permissions::bound_environment(), cache);
    EXPECT_EQ(report.screen_recording, permissions::PermissionStatus::Granted);
    EXPECT_EQ(report.microphone, permissions::PermissionStatus::Granted);
    EXPECT_EQ(permissions::open_privacy_settings(permissions::bound_environment(), "Camera").error(),
              "unknown privacy pane: Camera");
}

// No camera to ask for: a settled state, the same before and after asking, that is not a refusal
// (a page that asks until the state is decided stops asking).
TEST(PermissionsPlatform, WithoutACameraTheStateIsSettledAndNotARefusal) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    if (platform::permissions::camera_access() != platform::permissions::DeviceAccess::Absent)
        GTEST_SKIP() << "this machine has a camera";
    platform_bindings::bind_permissions();
    permissions::ProbeCache cache;
    const auto& environment = permissions::bound_environment();
    const auto before = permissions::check_permissions(environment, cache).camera;
    const auto asked = permissions::request_camera_permission(environment);
    const auto after = permissions::check_permissions(environment, cache).camera;
    EXPECT_EQ(permissions::json_name(before), "unsupported");
    EXPECT_EQ(permissions::json_name(asked), "unsupported");
    EXPECT_EQ(permissions::json_name(after), "unsupported");
}

// With WebKit's fake camera asked for, the pages list that camera: the check says the same, on a
// machine without a camera of its own as on one with.
TEST(PermissionsPlatform, WithTheFakeCameraTheCameraIsThereAsThePagesSeeIt) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_support::ScopedEnv mock("MIVOR_CAMERA", "mock");
    platform_bindings::bind_permissions();
    permissions::ProbeCache cache;
    const auto& environment = permissions::bound_environment();
    EXPECT_EQ(permissions::json_name(permissions::check_permissions(environment, cache).camera), "granted");
    EXPECT_EQ(permissions::json_name(permissions::request_camera_permission(environment)), "granted");
}

TEST(PermissionsPlatform, WithoutADisplayScreenCaptureIsDenied) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_support::ScopedEnv no_display("DISPLAY", ":9876");
    EXPECT_FALSE(platform::permissions::display_readable());
}

}  // namespace
