// The window picker's request ids, label, page and purpose.
#include <gtest/gtest.h>

#include "commands/window_picker.h"

namespace {

TEST(WindowPicker, RequestIdsThatMayReachALabelAndAPage) {
    // Accepted ids are 1 to 64 characters of ASCII letters, digits, "_" and "-". Empty, 65
    // characters, spaces, "&" and "=", dots, slashes, non-ASCII and newlines are all refused,
    // since the id goes into a window label and a page query.
    for (const std::string& ok : std::vector<std::string>{"a", "req_1-B", std::string(64, 'z')}) EXPECT_TRUE(commands::check_request_id(ok)) << ok;
    for (const std::string& bad : std::vector<std::string>{"", std::string(65, 'z'), "a b", "a&purpose=meeting", "../x", "é", "a\nb", "a.b"})
        EXPECT_FALSE(commands::check_request_id(bad)) << bad;
    // The error quotes the refused id between backticks.
    EXPECT_EQ(commands::check_request_id("x&y").error(), "invalid requestId `x&y`: only letters, digits, \"_\" and \"-\"");
}

TEST(WindowPicker, LabelPageAndPurpose) {
    EXPECT_EQ(commands::window_picker_label("r1"), "window-picker-r1");
    EXPECT_EQ(commands::window_picker_url("r1", std::string("meeting")),
              "index.html?overlay=window-picker&requestId=r1&purpose=meeting");
    // Only "meeting" passes through, as shown above. An absent value, an empty string, "Meeting"
    // and "capture" all give "capture", so case matters.
    for (const std::optional<std::string>& other : {std::optional<std::string>{}, std::optional<std::string>("Meeting"),
                                                   std::optional<std::string>(""), std::optional<std::string>("capture")})
        EXPECT_EQ(commands::picker_purpose(other), "capture");
}

}  // namespace
