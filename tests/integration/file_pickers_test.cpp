// The open-file pickers in a real GTK dialog on the headless display, driven from the keyboard as
// a user would: a typed path and Enter answers the path, Escape answers null. The dialogs' settings
// and the refusal of an empty extension list need no display.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "base/json/write.h"
#include "commands/file_pickers.h"
#include "support/shell_fixture.h"
#include "support/temp_dir.h"
#include "support/x11_keyboard.h"
#include "support/x11_window_facts.h"

namespace {

using namespace std::chrono_literals;

// Opens the dialog in a running shell, lets `drive` act on it from another thread, and answers
// what the picker would answer.
std::string pick(const commands::PickerDialog& dialog, const std::function<void(testing_x11::Keyboard&)>& drive) {
    testing_shell::ShellHarness harness;
    std::string answer = "(no answer)";
    harness.setups.push_back([&](platform::shell::App& app) -> base::Status {
        platform::dialogs::open_file(dialog.request, [&answer, app](platform::dialogs::OpenFileChoice chosen) {
            const auto picked = commands::picked_answer(chosen);
            answer = picked ? base::json::to_compact(*picked) : "error:" + picked.error();
            app.exit(0);
        });
        return {};
    });
    std::thread driver([&] {
        testing_x11::Keyboard keyboard;
        testing_x11::wait_for_window(dialog.request.title, [](const auto& w) { return w.found && w.width > 0; });
        std::this_thread::sleep_for(500ms);  // let the dialog map its widgets
        keyboard.focus_window(dialog.request.title);
        drive(keyboard);
    });
    const int status = harness.run(60s);
    driver.join();
    EXPECT_EQ(status, 0);
    return answer;
}

TEST(FilePickers, ATypedPathAndEnterAnswerThePath) {
    testing_media::TempDir dir;
    const auto file = dir / "screen.png";
    std::ofstream(file) << "png";
    const std::string answer = pick(commands::import_file_dialog(), [&](testing_x11::Keyboard& k) {
        k.chord({"Control"}, "l");  // the location entry
        std::this_thread::sleep_for(400ms);
        k.type(file.string());
        std::this_thread::sleep_for(600ms);
        k.press("Return");
    });
    EXPECT_EQ(answer, "\"" + file.string() + "\"");
}

// Files named by cameras and other systems carry upper-case extensions: the import filter lists
// them, in the filter's order by name. In the folder typed into the location entry, the first
// file the list shows is chosen.
TEST(FilePickers, TheFilterListsUpperCaseExtensions) {
    testing_media::TempDir dir;
    for (const char* name : {"B.PNG", "D.MOV", "c.txt"}) std::ofstream(dir / name) << "x";
    const std::string answer = pick(commands::import_file_dialog(), [&](testing_x11::Keyboard& k) {
        k.chord({"Control"}, "l");
        std::this_thread::sleep_for(400ms);
        k.type(dir.path().string() + "/");
        std::this_thread::sleep_for(600ms);
        k.press("Return");  // into the folder, its first listed file selected and the list focused
        std::this_thread::sleep_for(800ms);
        k.press("Return");
    });
    EXPECT_EQ(answer, "\"" + (dir / "B.PNG").string() + "\"");
}

TEST(FilePickers, EscapeAnswersNull) {
    EXPECT_EQ(pick(commands::image_file_dialog(std::nullopt), [](testing_x11::Keyboard& k) { k.press("Escape"); }), "null");
}

TEST(FilePickers, DialogSettings) {
    const auto import = commands::import_file_dialog();
    EXPECT_EQ(import.request.title, "Import to Mivor");
    EXPECT_EQ(import.request.filter_name, "Mivor imports");
    EXPECT_EQ(import.request.extensions.size(), 21u);
    EXPECT_FALSE(import.attach_to_main);
    EXPECT_EQ(commands::replacement_file_dialog(std::nullopt, {}).error(),
              "pick_replacement_file: extensions must not be empty");
    const auto replacement = commands::replacement_file_dialog(std::string(""), {"MP4", ".mov", "MP4"}).value();
    EXPECT_EQ(replacement.request.title, "");
    EXPECT_EQ(replacement.request.extensions, (std::vector<std::string>{"MP4", ".mov", "MP4"}));
    EXPECT_TRUE(replacement.attach_to_main);
    EXPECT_EQ(commands::replacement_file_dialog(std::nullopt, {"mp4"})->request.title, "Choose a replacement file");
    EXPECT_EQ(commands::image_file_dialog(std::nullopt).request.title, "Choose an image");
    EXPECT_EQ(commands::image_file_dialog(std::nullopt).request.extensions.size(), 6u);
    using Choice = platform::dialogs::OpenFileChoice;
    EXPECT_EQ(base::json::to_compact(commands::picked_answer(Choice(std::filesystem::path("/tmp/caf\xe9.png"))).value()),
              "\"/tmp/caf\xef\xbf\xbd.png\"");
    EXPECT_EQ(commands::picked_answer(Choice(std::unexpected("not a local file: sftp://host/a.png"))).error(),
              "selected file path unavailable: not a local file: sftp://host/a.png");
}

}  // namespace
