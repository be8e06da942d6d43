// Permission checks with a platform and a clock of the test's own: the preflight, the probe and
// its 30 s cache, the telemetry of a broken permission, the report's form and the pane table.
#include <gtest/gtest.h>

#include <atomic>

#include "base/json/write.h"
#include "permissions/commands.h"
#include "support/fake_clock.h"
#include "telemetry/recording_client.h"

namespace {

using namespace std::chrono_literals;
using permissions::PermissionStatus;

// A platform whose answers the test sets, counting the probes.
struct FakePlatform {
    // Read on each preflight. false means screen capture is denied before any probe.
    std::atomic<bool> allowed{true};
    std::string probe_failure;  // empty: the listing succeeds
    // Counts calls to list_shareable_content, which the tests use to tell a cached answer from a
    // new probe.
    std::atomic<int> probes{0};
    PermissionStatus camera = PermissionStatus::Granted;
    PermissionStatus microphone = PermissionStatus::Denied;

    permissions::Platform platform() {
        return {.screen_capture_allowed = [this] { return allowed.load(); },
                .list_shareable_content = [this](std::chrono::milliseconds) -> base::Status {
                    ++probes;
                    if (probe_failure.empty()) return {};
                    return base::fail(probe_failure);
                },
                .camera = [this] { return camera; },
                .microphone = [this] { return microphone; }};
    }
};

// The telemetry client bound for one test.
struct BoundTelemetry {
    std::shared_ptr<telemetry::RecordingClient> client = std::make_shared<telemetry::RecordingClient>();
    // Binding returns the client bound before, and the destructor puts that client back.
    std::shared_ptr<telemetry::Client> before = telemetry::bind_client(client);
    ~BoundTelemetry() { telemetry::bind_client(before); }
};

TEST(Permissions, ADeniedPreflightNeverProbesEvenWithAnOlderProbeCached) {
    FakePlatform fake;
    testing_media::ManualClock clock;
    permissions::ProbeCache cache;
    *cache.lock() = permissions::Probe{clock.monotonic(), true};
    fake.allowed = false;
    const auto report = permissions::check(fake.platform(), cache, clock);
    EXPECT_EQ(report, (permissions::PermissionReport{PermissionStatus::Denied, PermissionStatus::Granted,
                                                     PermissionStatus::Denied}));
    // A denied preflight outranks the cached success and never probes.
    EXPECT_EQ(fake.probes, 0);
}

TEST(Permissions, ABrokenProbeIsReportedOnceAndCachedForThirtySeconds) {
    BoundTelemetry telemetry;
    FakePlatform fake;
    fake.probe_failure = "NoShareableContent: no display to share";
    testing_media::ManualClock clock;
    permissions::ProbeCache cache;
    const auto platform = fake.platform();
    auto screen = [&] { return permissions::check(platform, cache, clock).screen_recording; };

    EXPECT_EQ(screen(), PermissionStatus::GrantedButBroken);
    // 29.9 s later the first probe's result is still used.
    clock.advance(29900ms);
    EXPECT_EQ(screen(), PermissionStatus::GrantedButBroken);
    EXPECT_EQ(fake.probes, 1) << "within 30 s the cached probe answers";
    EXPECT_EQ(telemetry.client->messages(),
              (std::vector<telemetry::RecordingClient::Entry>{{"screen_recording_granted_but_broken",
                                                               telemetry::Level::Warning, fake.probe_failure}}));
    // This brings the total to exactly 30 s, which is when the probe runs again.
    clock.advance(100ms);
    fake.probe_failure.clear();
    EXPECT_EQ(screen(), PermissionStatus::Granted);
    EXPECT_EQ(fake.probes, 2) << "at 30 s the probe runs again";
    // Recovery is not reported, so the single warning stays the only entry.
    EXPECT_EQ(telemetry.client->messages().size(), 1u);
}

TEST(Permissions, OtherProbeFailuresCountAsGrantedAndAreCachedToo) {
    BoundTelemetry telemetry;
    struct Case {
        const char* failure;
        PermissionStatus status;
    };
    // Only the first failure text yields GrantedButBroken. The other two count as Granted.
    const Case cases[] = {
        {"the user declined TCCs for application", PermissionStatus::GrantedButBroken},
        {"shareable content probe timed out", PermissionStatus::Granted},
        {"open X display: cannot connect to \":9\"", PermissionStatus::Granted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        FakePlatform fake;
        fake.probe_failure = c.failure;
        testing_media::ManualClock clock;
        permissions::ProbeCache cache;
        EXPECT_EQ(permissions::check(fake.platform(), cache, clock).screen_recording, c.status);
        EXPECT_EQ(permissions::check(fake.platform(), cache, clock).screen_recording, c.status);
        // Two checks but a single probe: failures are cached as well.
        EXPECT_EQ(fake.probes, 1);
    }
}

TEST(Permissions, TheReportKeepsItsKeyOrderAndSnakeCaseNames) {
    const permissions::PermissionReport report{PermissionStatus::GrantedButBroken, PermissionStatus::NotDetermined,
                                               PermissionStatus::Restricted};
    // Keys keep the order screen_recording, camera, microphone, and the values are in snake case.
    EXPECT_EQ(base::json::to_compact(to_json(report)),
              R"({"screen_recording":"granted_but_broken","camera":"not_determined","microphone":"restricted"})");
    EXPECT_EQ(permissions::json_name(PermissionStatus::Unsupported), "unsupported");
    EXPECT_EQ(permissions::json_name(PermissionStatus::Granted), "granted");
    EXPECT_EQ(permissions::json_name(PermissionStatus::Denied), "denied");
}

TEST(Permissions, RequestsAnswerTheStateAsItIs) {
    FakePlatform fake;
    permissions::Environment environment{.platform = fake.platform()};
    fake.camera = PermissionStatus::Denied;
    fake.microphone = PermissionStatus::NotDetermined;
    EXPECT_EQ(permissions::request_camera_permission(environment), PermissionStatus::Denied);
    EXPECT_EQ(permissions::request_microphone_permission(environment), PermissionStatus::NotDetermined);
    // A request answers from the preflight alone, without probing.
    EXPECT_EQ(permissions::request_screen_recording_permission(environment), PermissionStatus::Granted);
    fake.allowed = false;
    EXPECT_EQ(permissions::request_screen_recording_permission(environment), PermissionStatus::Denied);
    EXPECT_EQ(fake.probes, 0) << "a request never probes";
}

TEST(Permissions, OnlyTheThreePanesOpenTheSettings) {
    std::vector<std::string> opened;
    permissions::Environment environment;
    environment.open_settings = [&](std::string_view pane) -> base::Status {
        opened.emplace_back(pane);
        return {};
    };
    for (const char* pane : {"screen_recording", "microphone", "camera"})
        EXPECT_TRUE(permissions::open_privacy_settings(environment, pane).has_value()) << pane;
    EXPECT_EQ(opened, (std::vector<std::string>{"screen_recording", "microphone", "camera"}));
    // Pane names are matched by case, so "Camera" is refused, and so is the empty name.
    EXPECT_EQ(permissions::open_privacy_settings(environment, "Camera").error(), "unknown privacy pane: Camera");
    EXPECT_EQ(permissions::open_privacy_settings(environment, "").error(), "unknown privacy pane: ");
    // A default Environment has no opener, so even a known pane fails.
    EXPECT_EQ(permissions::open_privacy_settings(permissions::Environment{}, "camera").error(),
              "no desktop settings opener is bound in this program");
}

}  // namespace
