// Deep links: which links pass, what the front end and the logs see, the links the desktop opens
// and a second launch's arguments.
#include <gtest/gtest.h>

#include <sstream>

#include "base/json/write.h"
#include "deeplink/deeplink.h"

namespace {

struct Seen {
    std::vector<std::string> events;
    int shown = 0;
    std::ostringstream err;
    bool emit_fails = false;
    deeplink::Services services() {
        return {.emit = [this](std::string_view event, const base::json::Value& payload) -> base::Status {
                    if (emit_fails) return base::fail("no listener table");
                    events.push_back(std::string(event) + " " + base::json::to_compact(payload));
                    return {};
                },
                .show_main = [this]() -> base::Status {
                    ++shown;
                    return {};
                },
                .err = &err};
    }
};

TEST(Deeplink, DispatchAcceptsOnlyTheSchemeAndRedactsLogs) {
    Seen seen;
    deeplink::dispatch_url(seen.services(), "mivor://open?id=1&token=secret#frag");
    deeplink::dispatch_url(seen.services(), "mivor:open");
    deeplink::dispatch_url(seen.services(), "MIVOR://x");  // compared as given
    EXPECT_EQ(seen.events, std::vector<std::string>{R"(mivor:deeplink {"url":"mivor://open?id=1&token=secret#frag"})"});
    EXPECT_EQ(seen.shown, 1);
    EXPECT_EQ(seen.err.str(),
              "[deeplink] dispatching url=mivor://open?…\n"
              "[deeplink] ignoring non-mivor URL: mivor:open\n"
              "[deeplink] ignoring non-mivor URL: MIVOR://x\n");
    Seen failing;
    failing.emit_fails = true;
    deeplink::dispatch_url(failing.services(), "mivor://x#a");
    EXPECT_EQ(failing.err.str(), "[deeplink] dispatching url=mivor://x#…\n[deeplink] emit failed: no listener table\n");
    EXPECT_EQ(failing.shown, 1);
}

// A link past the size bound is dropped and logged by its size alone; one at the bound passes.
TEST(Deeplink, ALinkPastTheBoundIsDroppedUnechoed) {
    Seen seen;
    const std::string at_bound = "mivor://open?x=" + std::string(deeplink::kMaxLinkBytes - 15, 'a');
    deeplink::dispatch_url(seen.services(), at_bound + "b");
    EXPECT_TRUE(seen.events.empty());
    EXPECT_EQ(seen.shown, 0);
    EXPECT_EQ(seen.err.str(), "[deeplink] ignoring a link of 65537 bytes\n");
    deeplink::dispatch_url(seen.services(), at_bound);
    EXPECT_EQ(seen.events.size(), 1u);
    EXPECT_EQ(seen.shown, 1);
}

// A link is the sender's text: it may not forge a log line nor leave credentials in the log, while
// the front end still gets it whole.
TEST(Deeplink, LogLinesCannotBeForgedAndLoseCredentials) {
    Seen seen;
    deeplink::dispatch_url(seen.services(), "mivor://user:password@open/a\n[deeplink] b");
    EXPECT_EQ(seen.err.str(), "[deeplink] dispatching url=mivor://open/a\\n[deeplink] b\n");
    ASSERT_EQ(seen.events.size(), 1u);
    EXPECT_NE(seen.events[0].find("user:password@open"), std::string::npos);
}

TEST(Deeplink, OpenedLinksDispatchEveryUrlInOrderNormalized) {
    Seen seen;
    deeplink::on_opened(seen.services(), {"MIVOR://a", "mivor://b", "https://example.com/c", "no scheme"});
    EXPECT_EQ(seen.events, (std::vector<std::string>{R"(mivor:deeplink {"url":"mivor://a"})",
                                                     R"(mivor:deeplink {"url":"mivor://b"})"}));
    EXPECT_EQ(seen.shown, 2);
    Seen three;
    deeplink::on_opened(three.services(), {"mivor://1", "mivor://2", "mivor://3"});
    EXPECT_EQ(three.events.size(), 3u);
    EXPECT_EQ(three.shown, 3);
}

TEST(Deeplink, SecondLaunchDispatchesTheFirstLinkAndAlwaysShowsTheMainWindow) {
    Seen seen;
    deeplink::on_second_launch(seen.services(), {"mivor://argv0", "--flag", "mivor://first", "mivor://second"});
    EXPECT_EQ(seen.events, std::vector<std::string>{R"(mivor:deeplink {"url":"mivor://first"})"});
    EXPECT_EQ(seen.shown, 2);  // once for the link, once for the launch
    Seen bare;
    deeplink::on_second_launch(bare.services(), {"/usr/bin/mivor"});
    EXPECT_TRUE(bare.events.empty());
    EXPECT_EQ(bare.shown, 1);
    Seen upper;
    deeplink::on_second_launch(upper.services(), {"mivor", "MIVOR://x"});
    EXPECT_TRUE(upper.events.empty());
}

}  // namespace
