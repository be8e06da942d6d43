// The message dialog on the headless display, answered from the keyboard: Enter chooses the
// default button, Escape closes it without a choice.
#include <gtest/gtest.h>

#include <thread>

#include "platform/dialogs/message_dialog.h"
#include "support/shell_fixture.h"
#include "support/x11_keyboard.h"
#include "support/x11_window_facts.h"

namespace {

using namespace std::chrono_literals;

std::string answer_with(const std::string& key) {
    testing_shell::ShellHarness harness;
    std::string answer = "(no answer)";
    const platform::dialogs::MessageRequest request{"Update Mivor", "Mivor 0.0.700 is available, you're on 0.0.673.",
                                                    {"Update Now", "Remind Me Later"}, 0};
    harness.setups.push_back([&](platform::shell::App& app) -> base::Status {
        platform::dialogs::ask(request, [&answer, app](std::optional<std::string> chosen) {
            answer = chosen.value_or("(closed)");
            app.exit(0);
        });
        return {};
    });
    std::thread driver([&] {
        testing_x11::Keyboard keyboard;
        testing_x11::wait_for_window(request.title, [](const auto& w) { return w.found && w.width > 0; });
        std::this_thread::sleep_for(300ms);
        keyboard.focus_window(request.title);
        std::this_thread::sleep_for(100ms);
        keyboard.press(key);
    });
    EXPECT_EQ(harness.run(60s), 0);
    driver.join();
    return answer;
}

TEST(MessageDialog, EnterChoosesTheDefaultAndEscapeClosesWithoutAChoice) {
    EXPECT_EQ(answer_with("Return"), "Update Now");
    EXPECT_EQ(answer_with("Escape"), "(closed)");
}

}  // namespace
