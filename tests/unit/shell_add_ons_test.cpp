// The add-ons' own rules, apart from GTK and the bus: which URLs and paths the opener hands on,
// how dialog and notification calls read, the saved window state's file, the launch's links.
#include <gtest/gtest.h>

#include "base/json/parse.h"
#include "lib/add_ons.h"
#include "platform/shell/dialog_add_on.h"
#include "platform/shell/notifications.h"
#include "platform/shell/opener.h"
#include "platform/shell/window_state.h"
#include "support/temp_dir.h"

namespace {

namespace shell = platform::shell;

// Parses test text. value() expects valid JSON, so a broken literal stops the test instead of
// feeding an error value to the reader under test.
base::json::Value json(std::string_view text) { return base::json::parse(text).value(); }

// The table decides which URLs open. http and https in any letter case with something after the
// slashes open, and so does mailto with an address. Other schemes, bare paths, the empty string
// and a URL with an embedded newline are refused.
TEST(Opener, OnlyWebLinksAndMailAddressesOpen) {
    const struct {
        const char* url;
        bool opens;
    } cases[] = {
        {"https://mivor.example/pricing", true},
        {"http://127.0.0.1:8080/x?y=1", true},
        {"HTTPS://MIVOR.EXAMPLE/", true},
        {"mailto:help@mivor.example?subject=Hi", true},
        {"file:///etc/passwd", false},
        {"x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture", false},
        {"tel:+123456", false},
        {"javascript:alert(1)", false},
        {"https:", false},
        {"https://", false},
        {"mailto:", false},
        {"/usr/bin/xterm", false},
        {"", false},
        {"https://mivor.example/\n--new-window", false},
        {"smb://server/share", false},
    };
    for (const auto& c : cases) {
        auto checked = shell::check_openable_url(c.url);
        EXPECT_EQ(checked.has_value(), c.opens) << c.url;
        if (!c.opens) {
            // The refusal repeats the whole URL as it was given, so a caller can see what was
            // turned down.
            EXPECT_EQ(checked.error(), std::string("Not allowed to open url ") + c.url);
        }
    }
}

// The whole list is refused if it is empty, or if any path in it is relative or missing. The error
// names the first bad path. The root "/" counts as existing and absolute.
TEST(Opener, OnlyExistingAbsolutePathsAreRevealed) {
    testing_media::TempDir dir;
    const std::string here = dir.path().string();
    const struct {
        std::vector<std::string> paths;
        std::string error;  // empty: revealed
    } cases[] = {
        {{here}, ""},
        {{here, "/"}, ""},
        {{}, "no path to reveal"},
        {{"relative/movie.mp4"}, "path is not absolute: relative/movie.mp4"},
        {{here, here + "/missing.mp4"}, "path does not exist: " + here + "/missing.mp4"},
    };
    for (const auto& c : cases) {
        auto checked = shell::check_revealable_paths(c.paths);
        // The empty string stands for revealed, so one comparison covers both success and the
        // exact error text.
        EXPECT_EQ(checked ? "" : checked.error(), c.error);
    }
}

// Without buttons there is a single OK. YesNo and YesNoCancel give their fixed labels. The custom
// labels replace OK and Cancel in an OkCancel request. A missing title takes the default title
// listed in the table. A missing message, a message that is not a string or an unknown button set
// is an error.
TEST(DialogAddOn, MessageCallsReadTheirButtonsAndLabels) {
    const struct {
        const char* args;
        std::vector<std::string> buttons;
        std::string title;
        std::string error;
    } cases[] = {
        {R"({"message":"Saved"})", {"OK"}, "Mivor", ""},
        {R"({"message":"Delete?","title":"Delete","buttons":"YesNo"})", {"Yes", "No"}, "Delete", ""},
        {R"({"message":"Go?","buttons":"OkCancel","okButtonLabel":"Go","cancelButtonLabel":"Stay"})", {"Go", "Stay"},
         "Mivor", ""},
        {R"({"message":"Save?","buttons":"YesNoCancel"})", {"Yes", "No", "Cancel"}, "Mivor", ""},
        {R"({"title":"x"})", {}, "", "missing field `message`"},
        {R"({"message":3})", {}, "", "invalid type: integer `3`, expected a string"},
        {R"({"message":"m","buttons":"Abort"})", {}, "",
         "unknown variant `Abort`, expected one of `Ok`, `OkCancel`, `YesNo`, `YesNoCancel`"},
    };
    for (const auto& c : cases) {
        auto read = shell::read_message_request(json(c.args));
        if (!c.error.empty()) {
            ASSERT_FALSE(read.has_value()) << c.args;
            EXPECT_EQ(read.error(), c.error) << c.args;
            continue;
        }
        ASSERT_TRUE(read.has_value()) << c.args << ": " << read.error();
        EXPECT_EQ(read->buttons, c.buttons) << c.args;
        EXPECT_EQ(read->title, c.title) << c.args;
        // The default button is the first one in every accepted request.
        EXPECT_EQ(read->default_button, 0) << c.args;
    }
}

// Only the first filter's name and extensions are kept; the catch-all second filter is dropped.
// multiple or directory set to true is refused, while false or null is accepted.
TEST(DialogAddOn, OpenTakesTheFirstFilterAndRefusesWhatTheDialogCannotDo) {
    auto read = shell::read_open_request(
        json(R"({"title":"Pick","filters":[{"name":"Movies","extensions":["mp4","mov"]},{"name":"All","extensions":["*"]}]})"));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->title, "Pick");
    EXPECT_EQ(read->filter_name, "Movies");
    EXPECT_EQ(read->extensions, (std::vector<std::string>{"mp4", "mov"}));
    EXPECT_EQ(shell::read_open_request(json(R"({"multiple":true})")).error(), "open dialog: `multiple` is not supported");
    EXPECT_EQ(shell::read_open_request(json(R"({"directory":true})")).error(), "open dialog: `directory` is not supported");
    EXPECT_TRUE(shell::read_open_request(json(R"({"multiple":false,"directory":null})")).has_value());
}

// Title and body come from an options object or from the top level. The body may be missing and
// then reads as empty, but the title may not. A JSON array has no fields, so it fails on the
// title.
TEST(NotificationAddOn, TitleAndBodyFromOptionsOrTheTopLevel) {
    const struct {
        const char* args;
        std::string title, body, error;
    } cases[] = {
        {R"({"options":{"title":"Upload done","body":"Your link is copied"}})", "Upload done", "Your link is copied", ""},
        {R"({"title":"Saved"})", "Saved", "", ""},
        {R"({"options":{"body":"no title"}})", "", "", "missing field `title`"},
        {R"([])", "", "", "missing field `title`"},
    };
    for (const auto& c : cases) {
        auto read = shell::read_notification(json(c.args));
        if (!c.error.empty()) {
            EXPECT_EQ(read ? "" : read.error(), c.error) << c.args;
            continue;
        }
        ASSERT_TRUE(read.has_value()) << c.args;
        EXPECT_EQ(read->title, c.title);
        EXPECT_EQ(read->body, c.body);
    }
}

// Writing the saved windows and parsing the text back gives the same map, including the optional
// maximized and decorated flags.
TEST(WindowStateFile, RoundTripsAndDropsEntriesThatDoNotRead) {
    const shell::SavedWindows windows = {
        {"main", {.x = 10, .y = -20, .width = 900, .height = 600, .maximized = true}},
        {"camera-overlay", {.x = 24, .y = 24, .width = 148, .height = 192, .decorated = false}},
    };
    auto back = shell::parse_window_state(shell::window_state_text(windows));
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, windows);

    // Each entry is read on its own. An entry without a size, with a zero width, with a
    // non-numeric coordinate or that is not an object is dropped, and only main survives.
    auto lenient = shell::parse_window_state(R"({
        "main": {"x": 1, "y": 2, "width": 300, "height": 200},
        "no-size": {"x": 1, "y": 2},
        "zero": {"x": 1, "y": 2, "width": 0, "height": 200},
        "wrong": {"x": "left", "y": 2, "width": 300, "height": 200},
        "list": [1, 2]
    })");
    ASSERT_TRUE(lenient.has_value()) << lenient.error();
    ASSERT_EQ(lenient->size(), 1u);
    // The fields left out take SavedWindow's default values, both here and in the parsed entry.
    EXPECT_EQ(lenient->at("main"), (shell::SavedWindow{.x = 1, .y = 2, .width = 300, .height = 200}));

    // The file as a whole must be a JSON object. An array or text that does not parse fails the
    // whole read.
    EXPECT_FALSE(shell::parse_window_state("[]").has_value());
    EXPECT_FALSE(shell::parse_window_state("{").has_value());
}

// The first argument is the program path and is skipped even when it carries a scheme. The scheme
// is matched in any case and written back in lower case, and flags and plain paths are dropped.
TEST(LaunchLinks, ArgumentsWithASchemeNormalisedProgramPathNeverConsidered) {
    EXPECT_EQ(lib::launch_links({"mivor://argv0", "MIVOR://open?id=1", "--flag", "/tmp/file", "https://x.example/"}),
              (std::vector<std::string>{"mivor://open?id=1", "https://x.example/"}));
    EXPECT_TRUE(lib::launch_links({"/usr/bin/mivor"}).empty());
}

}  // namespace
