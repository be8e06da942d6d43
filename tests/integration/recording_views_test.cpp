// The camera overlay's and the recorder controls' views from the built front end in their real
// windows on the headless display: each draws something (not one flat colour) at its window's size.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "commands/camera_overlay.h"
#include "commands/recorder_controls.h"
#include "commands/screenshots.h"
#include "platform/image/webp.h"
#include "support/front_end_pages.h"
#include "support/headless_display.h"
#include "support/shell_fixture.h"
#include "support/x11_window_facts.h"

namespace {

namespace shell = platform::shell;

// The window's facts as found, and how many distinct RGB colours its last decoded capture held;
// colours stays 0 if no capture ever decoded.
struct Shot {
    testing_x11::WindowFacts facts;
    std::size_t colours = 0;
};

// Waits for the titled window to be mapped, then captures its rectangle every 250 ms, up to 80
// times, stopping as soon as two or more colours appear.
Shot shoot(const std::string& title) {
    Shot shot;
    shot.facts = testing_x11::wait_for_window(title, [](const auto& f) { return f.mapped; });
    // Until the page has drawn more than one colour (20 s at most).
    for (int i = 0; i < 80 && shot.colours < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        auto bytes = commands::capture_region(shot.facts.x, shot.facts.y, uint32_t(shot.facts.width),
                                              uint32_t(shot.facts.height));
        // A failed capture or decode just retries on the next round.
        if (!bytes) continue;
        auto image = platform::image::decode_webp(*bytes);
        if (!image) continue;
        std::set<uint32_t> seen;
        // Packs R, G and B into one value with alpha left out, so (255, 0, 0, any) gives 0xFF0000;
        // the bound skips a trailing partial pixel.
        for (std::size_t p = 0; p + 3 < image->rgba.size(); p += 4)
            seen.insert(uint32_t(image->rgba[p]) << 16 | uint32_t(image->rgba[p + 1]) << 8 | image->rgba[p + 2]);
        shot.colours = seen.size();
    }
    return shot;
}

TEST(RecordingViews, BothWindowsDrawTheirViewAtTheirSize) {
    // An empty answer lets the test go on; any text stops it.
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_shell::ShellHarness harness;
    harness.pages = testing_shell::dist_pages(MIVOR_WEB_DIST);
    Shot camera, controls;
    harness.setups.push_back([&](shell::App& app) -> base::Status {
        auto overlay = commands::camera_overlay_window_options();
        overlay.visible = true;
        auto panel = commands::recorder_controls_window_options();
        panel.visible = true;
        panel.position = shell::LogicalPosition{300, 300};
        for (const auto& options : {overlay, panel})
            if (auto made = app.create_window(options); !made) return base::fail(made.error());
        // Both shots are written through the captured references and read only after run returns.
        testing_shell::start_scenario(app, [&](const shell::App&) {
            camera = shoot("Camera overlay");
            controls = shoot("Mivor Recorder");
        });
        return {};
    });
    ASSERT_EQ(harness.run(), 0);
    EXPECT_EQ(camera.facts.width, 148);
    EXPECT_EQ(camera.facts.height, 192);
    EXPECT_GE(camera.colours, 2u);
    EXPECT_EQ(controls.facts.width, 432);
    // Only the panel's height is a lower bound; its width must match exactly.
    EXPECT_GE(controls.facts.height, 198);
    EXPECT_GE(controls.colours, 2u);
}

}  // namespace
