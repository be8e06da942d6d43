// The status-item library above its desktop back-end: icon checks, default ids, the event
// handlers, and what TrayIcon keeps and forwards (through a recording back-end).
#include <gtest/gtest.h>

#include <thread>

#include "glimbar/backend.h"
#include "glimbar/tray_icon.h"

namespace {

namespace ps = platform::status_item;
using glimbar::BadIcon;
using glimbar::Icon;

// One refused buffer: the byte count handed in, the claimed dimensions, and the error kind and
// exact text expected back.
struct IconCase {
    std::size_t bytes;
    std::uint32_t width;
    std::uint32_t height;
    BadIcon::Kind kind;
    std::string text;
};

// Each case gets its own refusal. For 10 bytes at 2x1, the count 10 is not a multiple of 4, so the
// divisibility error wins before any pixel count is compared. For 16 bytes at 3x3, 4 pixels stand
// against 9. For 0x0 and 0x7, an empty buffer matches the zero pixel count, yet the icon is still
// refused as ZeroSize.
TEST(GlimbarIcon, RefusesBadBuffersWithTheirTexts) {
    const IconCase cases[] = {
        {10, 2, 1, BadIcon::Kind::ByteCountNotDivisibleBy4,
         "The length of the `rgba` argument (10) isn't divisible by 4, making it impossible to interpret as "
         "32bpp RGBA pixels."},
        {16, 3, 3, BadIcon::Kind::DimensionsVsPixelCount,
         "The specified dimensions (3x3) don't match the number of pixels supplied by the `rgba` argument (4). "
         "For those dimensions, the expected pixel count is 9."},
        // 65536 x 65536 wraps to 0 in 32 bits and would match an empty buffer.
        {0, 65536, 65536, BadIcon::Kind::DimensionsVsPixelCount,
         "The specified dimensions (65536x65536) don't match the number of pixels supplied by the `rgba` "
         "argument (0). For those dimensions, the expected pixel count is 4294967296."},
        {0, 0, 0, BadIcon::Kind::ZeroSize,
         "The specified dimensions (0x0) hold no pixels; an icon needs at least one pixel in each direction."},
        {0, 0, 7, BadIcon::Kind::ZeroSize,
         "The specified dimensions (0x7) hold no pixels; an icon needs at least one pixel in each direction."},
    };
    for (const auto& c : cases) {
        // Only the sizes matter here, so the buffer is zero bytes of the case's length.
        auto icon = Icon::from_rgba(std::vector<std::uint8_t>(c.bytes), c.width, c.height);
        // ASSERT ends the loop at the first accepted case and prints the text that was expected.
        ASSERT_FALSE(icon) << c.text;
        EXPECT_EQ(icon.error().kind, c.kind);
        EXPECT_EQ(icon.error().text(), c.text);
    }
    // An OsError builds its text from the cause it carries.
    EXPECT_EQ((BadIcon{.kind = BadIcon::Kind::OsError, .cause = "no memory"}).text(),
              "OS error when instantiating the icon: no memory");
}

// 2x1 pixels at 4 bytes each needs exactly 8 bytes, so the icon is accepted and its bytes come
// back unchanged.
TEST(GlimbarIcon, KeepsGoodPixelsAsGiven) {
    std::vector<std::uint8_t> rgba{1, 2, 3, 4, 5, 6, 7, 8};
    auto icon = Icon::from_rgba(rgba, 2, 1);
    ASSERT_TRUE(icon) << icon.error().text();
    EXPECT_EQ(icon->width(), 2u);
    EXPECT_EQ(icon->height(), 1u);
    EXPECT_EQ(icon->rgba(), rgba);
}

// Default ids read "<pid>-<n>". Other builders may already have been made in this process, so n is
// parsed from the first id by skipping the pid and the dash. Only the next builder's n+1 is fixed.
TEST(GlimbarId, DefaultIdsCountBuildersOfTheProcess) {
    const std::string pid = std::to_string(getpid());
    const glimbar::TrayIconBuilder first;
    const glimbar::TrayIconBuilder second;
    const auto n = std::stoul(first.id().as_str().substr(pid.size() + 1));
    EXPECT_EQ(first.id(), pid + "-" + std::to_string(n));
    EXPECT_EQ(second.id(), pid + "-" + std::to_string(n + 1));
    EXPECT_EQ(glimbar::TrayIconBuilder().with_id("main").id(), glimbar::TrayIconId("main"));
}

// The event handler is process-wide. An event sent while no handler is set is lost, not kept for a
// later handler.
TEST(GlimbarEvents, OneHandlerAtATimeAndNoQueueWithout) {
    std::vector<std::string> seen;
    // No handler is set yet, so this event never reaches the handler set on the next line.
    glimbar::TrayIconEvent::send({glimbar::Enter{glimbar::TrayIconId("early")}});  // dropped
    glimbar::TrayIconEvent::set_event_handler([&](const glimbar::TrayIconEvent& e) { seen.push_back("a:" + e.id().as_str()); });
    glimbar::TrayIconEvent::send({glimbar::Click{glimbar::TrayIconId("x")}});
    // A handler may replace itself while it runs.
    glimbar::TrayIconEvent::set_event_handler([&](const glimbar::TrayIconEvent& e) {
        seen.push_back("b:" + e.id().as_str());
        // Clearing the handler from inside its own call takes effect for the next send.
        glimbar::TrayIconEvent::set_event_handler(std::nullopt);
    });
    glimbar::TrayIconEvent::send({glimbar::Leave{glimbar::TrayIconId("y")}});
    // Handler b removed itself while handling "y", so this Move finds no handler and "z" never
    // appears.
    glimbar::TrayIconEvent::send({glimbar::Move{glimbar::TrayIconId("z")}});
    EXPECT_EQ(seen, (std::vector<std::string>{"a:x", "b:y"}));
}

// A back-end that records what reaches it and hands its callbacks to the test.
struct Recorded {
    // Counts calls to the back-end's create_item. Each showing of an item adds one.
    int created = 0;
    // Counts RecordingItems not yet destroyed. 0 means no item is on the desktop.
    int alive = 0;
    // The appearance given to the latest create_item.
    std::optional<ps::Appearance> appearance;
    // One short entry per setter that reached a live item, in call order.
    std::vector<std::string> calls;
    // Callbacks from the latest create, kept so the test can play the desktop and fire events.
    ps::Callbacks callbacks;
    // Returned by set_native_menu, to show how a back-end without a native menu is handled.
    bool supports_native = true;
    // Makes set_icon fail with "icon refused".
    bool fail_icons = false;
};

// Logs each setter into the shared Recorded, and moves alive up and down with its own lifetime.
class RecordingItem : public ps::StatusItem {
public:
    explicit RecordingItem(Recorded& r) : r_(r) { ++r_.alive; }
    ~RecordingItem() override { --r_.alive; }
    base::Status set_icon(const std::optional<ps::Pixels>& icon) override {
        // The failure returns before logging, so a refused icon leaves no entry in calls.
        if (r_.fail_icons) return base::fail("icon refused");
        // Only the width is logged. Test icons are square, so the width alone tells them apart.
        r_.calls.push_back(icon ? "icon " + std::to_string(icon->width) : "icon none");
        return {};
    }
    void set_tooltip(const std::optional<std::string>& t) override { r_.calls.push_back("tooltip " + t.value_or("-")); }
    void set_title(const std::optional<std::string>& t) override { r_.calls.push_back("title " + t.value_or("-")); }
    void set_menu(const std::optional<ps::MenuEntries>& m) override {
        // An absent menu logs as "menu 0", the same as an empty one.
        r_.calls.push_back("menu " + std::to_string(m ? m->size() : 0));
    }
    void set_menu_clicks(bool left, bool right) override {
        r_.calls.push_back(std::string("clicks ") + (left ? "L" : "-") + (right ? "R" : "-"));
    }
    // The attempt is logged even when unsupported, so tests can see the flag was tried.
    bool set_native_menu(bool enabled) override {
        r_.calls.push_back(std::string("native ") + (enabled ? "on" : "off"));
        return r_.supports_native;
    }

private:
    // rec is declared before backend in the fixture, so it is built first and destroyed last.
    Recorded& r_;
};

class GlimbarTrayIcon : public ::testing::Test {
protected:
    Recorded rec;
    // Each build through this back-end records the appearance and callbacks and hands back a
    // RecordingItem tied to rec.
    glimbar::ScopedBackend backend{{.create_item = [this](const ps::Appearance& a, ps::Callbacks c)
                                        -> base::Result<std::unique_ptr<ps::StatusItem>> {
        ++rec.created;
        rec.appearance = a;
        rec.callbacks = std::move(c);
        return std::make_unique<RecordingItem>(rec);
    }}};

    // side*side*4 zero bytes always makes a valid icon for side >= 1, so dereferencing the result
    // holds. icon(0) would be refused as ZeroSize.
    static Icon icon(std::uint32_t side) { return *Icon::from_rgba(std::vector<std::uint8_t>(side * side * 4), side, side); }
};

// Everything given to the builder reaches create_item in a single Appearance. An unset title stays
// empty, and the menu on right click stays on by default.
TEST_F(GlimbarTrayIcon, BuildsWithTheAttributesAndForwardsEvents) {
    glimbar::Menu menu{{.id = "quit", .label = "Quit"}};
    auto tray = glimbar::TrayIconBuilder()
                    .with_id("main")
                    .with_icon(icon(4))
                    .with_tooltip("Mivor")
                    .with_menu(menu)
                    .with_menu_on_left_click(false)
                    .build();
    ASSERT_TRUE(tray) << tray.error().text;
    ASSERT_TRUE(rec.appearance);
    EXPECT_EQ(rec.appearance->id, "main");
    EXPECT_EQ(rec.appearance->icon->width, 4u);
    EXPECT_EQ(rec.appearance->tooltip, "Mivor");
    EXPECT_FALSE(rec.appearance->title);
    EXPECT_EQ(rec.appearance->menu->size(), 1u);
    EXPECT_FALSE(rec.appearance->menu_on_left_click);
    EXPECT_TRUE(rec.appearance->menu_on_right_click);

    std::vector<glimbar::TrayIconEvent> events;
    std::vector<std::string> chosen;
    glimbar::TrayIconEvent::set_event_handler([&](const glimbar::TrayIconEvent& e) { events.push_back(e); });
    glimbar::MenuEvent::set_event_handler([&](const glimbar::MenuEvent& e) { chosen.push_back(e.id); });
    // A right-button press at (10, 20) over a 24x22 rect at (3, 4). It should become a Click
    // carrying the tray's id, with the button and state converted.
    rec.callbacks.pointer({.kind = ps::PointerKind::Click, .x = 10, .y = 20, .rect_width = 24, .rect_height = 22,
                           .rect_x = 3, .rect_y = 4, .button = ps::Button::Right, .state = ps::ButtonState::Down});
    rec.callbacks.pointer({.kind = ps::PointerKind::Leave, .x = 1, .y = 2});
    // A chosen entry reaches the MenuEvent handler as the entry's id.
    rec.callbacks.menu_entry("quit");
    // Both handlers are cleared here, so the process-wide slots no longer hold lambdas that
    // capture this test's locals.
    glimbar::TrayIconEvent::set_event_handler(std::nullopt);
    glimbar::MenuEvent::set_event_handler(std::nullopt);

    ASSERT_EQ(events.size(), 2u);
    const auto* click = std::get_if<glimbar::Click>(&events[0].value);
    ASSERT_TRUE(click);
    EXPECT_EQ(click->id, "main");
    EXPECT_EQ(click->button, glimbar::TrayMouseButton::Right);
    EXPECT_EQ(click->button_state, glimbar::TrayMouseButtonState::Down);
    EXPECT_EQ(click->position.x, 10);
    EXPECT_EQ(click->position.y, 20);
    EXPECT_EQ(click->rect.size.width, 24u);
    EXPECT_EQ(click->rect.size.height, 22u);
    EXPECT_EQ(click->rect.position.x, 3);
    EXPECT_EQ(click->rect.position.y, 4);
    EXPECT_TRUE(std::holds_alternative<glimbar::Leave>(events[1].value));
    EXPECT_EQ(chosen, std::vector<std::string>{"quit"});
}

// Hiding destroys the item, so alive drops to 0. While hidden, setters only change the kept
// attributes and log nothing. Showing creates a fresh item from them, which makes created 2, and
// then the native flag is put on by a separate call.
TEST_F(GlimbarTrayIcon, HiddenItemKeepsChangesForItsNextShowing) {
    auto tray = glimbar::TrayIconBuilder().with_tooltip("one").build();
    ASSERT_TRUE(tray);
    ASSERT_TRUE(tray->set_visible(false));
    EXPECT_EQ(rec.alive, 0);
    EXPECT_FALSE(tray->is_visible());
    tray->set_tooltip("two");
    tray->set_title("T");
    ASSERT_TRUE(tray->set_icon(icon(2)));
    tray->set_native_menu(true);  // kept while hidden
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_TRUE(tray->native_menu());

    ASSERT_TRUE(tray->set_visible(true));
    EXPECT_EQ(rec.created, 2);
    EXPECT_EQ(rec.alive, 1);
    EXPECT_EQ(rec.appearance->tooltip, "two");
    EXPECT_EQ(rec.appearance->title, "T");
    EXPECT_EQ(rec.appearance->icon->width, 2u);
    EXPECT_EQ(rec.calls, std::vector<std::string>{"native on"});
    // A second showing while already shown creates nothing.
    ASSERT_TRUE(tray->set_visible(true));  // already shown: nothing new
    EXPECT_EQ(rec.created, 2);
}

// After the back-end returns false, native_menu() reports false. A flag set while hidden is tried
// again on showing, which gives the two "native on" entries.
TEST_F(GlimbarTrayIcon, NativeMenuFlagFallsWhereTheBackEndCannot) {
    rec.supports_native = false;
    auto tray = glimbar::TrayIconBuilder().build();
    ASSERT_TRUE(tray);
    tray->set_native_menu(true);
    EXPECT_FALSE(tray->native_menu());
    // The flag set on a hidden item is tried again on showing, and falls again.
    ASSERT_TRUE(tray->set_visible(false));
    tray->set_native_menu(true);
    ASSERT_TRUE(tray->set_visible(true));
    EXPECT_FALSE(tray->native_menu());
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"native on", "native on"}));
}

// Expected log: "menu 2"; "native on"; "menu 0" followed by "native on" again, since native mode
// stays on across a new menu; "clicks -R" for left off and right on; "icon 5" and "icon 6".
// set_icon_as_template changes only the attribute and logs nothing.
TEST_F(GlimbarTrayIcon, SettersReachTheShownItemAndAFailedIconKeepsTheOldOne) {
    auto tray = glimbar::TrayIconBuilder().with_icon(icon(3)).build();
    ASSERT_TRUE(tray);
    tray->set_menu(glimbar::Menu{{.id = "a", .label = "A"}, {.kind = glimbar::MenuItemKind::Separator}});
    tray->set_native_menu(true);
    tray->set_menu(std::nullopt);  // native mode is put on again with the new menu
    tray->set_show_menu_on_left_click(false);
    ASSERT_TRUE(tray->set_icon_with_as_template(icon(5), true));
    EXPECT_TRUE(tray->attributes().icon_is_template);
    ASSERT_TRUE(tray->set_icon(icon(6)));
    EXPECT_FALSE(tray->attributes().icon_is_template);  // set_icon always draws as non-template
    tray->set_icon_as_template(true);
    EXPECT_TRUE(tray->attributes().icon_is_template);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"menu 2", "native on", "menu 0", "native on", "clicks -R",
                                                   "icon 5", "icon 6"}));

    rec.fail_icons = true;
    // The back-end's failure comes back as OsError with the back-end's text, and the attributes
    // keep the width-6 icon.
    auto failed = tray->set_icon(icon(9));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, glimbar::Error::Kind::OsError);
    EXPECT_EQ(failed.error().text, "icon refused");
    EXPECT_EQ(tray->attributes().icon->width(), 6u);
}

// A build on another thread fails as NotMainThread before create_item is reached, so created stays
// 0.
TEST_F(GlimbarTrayIcon, RefusesOtherThreadsAndUnboundBackEnds) {
    // Starts as an error so that an empty result could not pass the ASSERT_FALSE below.
    glimbar::Result<glimbar::TrayIcon> off_main = std::unexpected(glimbar::Error{});
    std::thread([&] { off_main = glimbar::TrayIconBuilder().build(); }).join();
    ASSERT_FALSE(off_main);
    EXPECT_EQ(off_main.error().kind, glimbar::Error::Kind::NotMainThread);
    EXPECT_EQ(off_main.error().text, "not on the main thread");
    EXPECT_EQ(rec.created, 0);

    // An empty back-end replaces the fixture's for the rest of the test, so build reports OsError.
    glimbar::ScopedBackend none({});
    auto unbound = glimbar::TrayIconBuilder().build();
    ASSERT_FALSE(unbound);
    EXPECT_EQ(unbound.error().kind, glimbar::Error::Kind::OsError);
    EXPECT_EQ(unbound.error().text, "no status-item back-end is bound in this program");
}

// Copies of a TrayIcon share one item. Dropping the original while the copy lives keeps alive at
// 1.
TEST_F(GlimbarTrayIcon, DroppingTheLastHandleTakesTheItemAway) {
    {
        auto tray = glimbar::TrayIconBuilder().build();
        ASSERT_TRUE(tray);
        glimbar::TrayIcon copy = *tray;
        // Assigning an error destroys the TrayIcon held in the Result, which drops that handle.
        tray = std::unexpected(glimbar::Error{});
        EXPECT_EQ(rec.alive, 1);
    }
    // Leaving the scope drops the last copy, and the item goes with it.
    EXPECT_EQ(rec.alive, 0);
}

}  // namespace
