// displays() without a usable display: a clean failure value, never an exit from inside Xlib.
#include "platform/capture/shareable_content.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/scoped_env.h"

namespace {

using testing_support::ScopedEnv;

// A display number with no server: no socket and no lock file for it.
std::string unused_display() {
    for (int n = 4000; n < 5000; ++n) {
        const std::string number = std::to_string(n);
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + number) &&
            !std::filesystem::exists("/tmp/.X" + number + "-lock"))
            return ":" + number;
    }
    return ":4999";
}

TEST(Displays, FailWithTheDisplayNameWhenNoServerAnswers) {
    struct Case {
        const char* name;
        std::optional<std::string> display;
        std::string error;
    };
    const std::string unused = unused_display();
    const Case cases[] = {
        {"no server", unused, "open X display: cannot connect to \"" + unused + "\""},
        {"unset", std::nullopt, "open X display: cannot connect to \"\" (DISPLAY is not set)"},
        {"empty", "", "open X display: cannot connect to \"\" (DISPLAY is not set)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv display("DISPLAY", c.display);
        auto result = platform::capture::displays();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error);
    }
}

}  // namespace
