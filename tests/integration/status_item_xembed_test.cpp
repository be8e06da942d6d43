// Status items in an XEmbed system tray (trayer on the session's display, no watcher on the
// bus): the icon docks and is drawn, XTest pointer activity reaches glimbar's handler with
// positions and rects, and the menu pops up and is chosen from.
#include <gtest/gtest.h>

#include "glimbar/tray_icon.h"
#include "platform/status_item/gtk_menu.h"
#include "support/headless_display.h"
#include "support/main_loop.h"
#include "support/xembed_tray.h"

namespace {

using testing_support::spin_until;
using testing_support::XembedTray;

// Each test's icon has a name of its own: a window of an earlier test may linger a moment.
std::string title() {
    return std::string("glimbar xembed ") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

glimbar::Icon red_icon(std::uint32_t side) {
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t i = 0; i < side * side; ++i) rgba.insert(rgba.end(), {255, 0, 0, 255});
    return *glimbar::Icon::from_rgba(std::move(rgba), side, side);
}

class StatusItemXembed : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = testing_x11::outside_headless_session(); !why.empty()) GTEST_SKIP() << why;
        auto started = XembedTray::start();
        ASSERT_TRUE(started) << started.error();
        tray_host = std::move(*started);
        glimbar::TrayIconEvent::set_event_handler([this](const glimbar::TrayIconEvent& e) { events.push_back(e); });
        glimbar::MenuEvent::set_event_handler([this](const glimbar::MenuEvent& e) { chosen.push_back(e.id); });
    }
    void TearDown() override {
        glimbar::TrayIconEvent::set_event_handler(std::nullopt);
        glimbar::MenuEvent::set_event_handler(std::nullopt);
        tray.reset();
        testing_support::spin_for(std::chrono::milliseconds(50));
    }

    // Builds the item and waits until the tray has reparented its window.
    unsigned long dock(glimbar::TrayIconBuilder builder) {
        auto built = std::move(builder).with_title(title()).build();
        EXPECT_TRUE(built) << (built ? "" : built.error().text);
        if (!built) return 0;
        tray.emplace(std::move(*built));
        std::optional<unsigned long> window;
        EXPECT_TRUE(spin_until([&] {
            window = tray_host->find_window(title());
            return window && tray_host->parent_of(*window) != tray_host->root();
        }));
        return window.value_or(0);
    }

    // Waits until the docked icon is mapped and shows red at its centre (the tray has placed and
    // sized it); that centre. The window is looked up by name each time: the item makes a new
    // plug when GTK drops one.
    std::optional<XembedTray::Point> shown_red(unsigned long& window) {
        XembedTray::Point centre;
        const bool shown = spin_until([&] {
            const auto found = tray_host->find_window(title());
            if (!found || !tray_host->wants_mapping(*found)) return false;
            window = *found;
            centre = tray_host->centre_of(window);
            return is_red(tray_host->screen_colour(centre));
        });
        if (!shown) return std::nullopt;
        return centre;
    }

    // Scaling blends the icon's pixels a little: red is "mostly red".
    static bool is_red(unsigned long rgb) {
        return ((rgb >> 16) & 0xff) > 0xc0 && ((rgb >> 8) & 0xff) < 0x40 && (rgb & 0xff) < 0x40;
    }

    template <class E>
    const E* wait_for_event(std::size_t from) {
        const E* found = nullptr;
        spin_until([&] {
            for (std::size_t i = from; i < events.size() && !found; ++i) found = std::get_if<E>(&events[i].value);
            return found != nullptr;
        });
        return found;
    }

    const glimbar::Click* wait_for_click(std::size_t from, glimbar::TrayMouseButton button,
                                         glimbar::TrayMouseButtonState state) {
        const glimbar::Click* found = nullptr;
        spin_until([&] {
            for (std::size_t i = from; i < events.size() && !found; ++i) {
                const auto* click = std::get_if<glimbar::Click>(&events[i].value);
                if (click && click->button == button && click->button_state == state) found = click;
            }
            return found != nullptr;
        });
        return found;
    }

    std::unique_ptr<XembedTray> tray_host;
    std::optional<glimbar::TrayIcon> tray;
    std::vector<glimbar::TrayIconEvent> events;
    std::vector<std::string> chosen;
};

TEST_F(StatusItemXembed, DocksDrawsAndReportsThePointer) {
    unsigned long window = dock(glimbar::TrayIconBuilder().with_id("xembed").with_icon(red_icon(16)));
    ASSERT_NE(window, 0u);
    const auto shown = shown_red(window);
    ASSERT_TRUE(shown) << std::hex << tray_host->screen_colour(tray_host->centre_of(window));
    const auto centre = *shown;

    tray_host->move_pointer({centre.x - 200, centre.y + 300});
    testing_support::spin_for(std::chrono::milliseconds(50));
    const std::size_t start = events.size();
    tray_host->move_pointer(centre);
    const auto* enter = wait_for_event<glimbar::Enter>(start);
    ASSERT_TRUE(enter);
    EXPECT_EQ(enter->id, "xembed");
    EXPECT_NEAR(enter->position.x, centre.x, 1) << enter->rect.position.x << " " << enter->rect.size.width;
    EXPECT_NEAR(enter->position.y, centre.y, 1);
    // The rect is the icon's own area and holds the pointer.
    EXPECT_GT(enter->rect.size.width, 0u);
    EXPECT_LE(enter->rect.position.x, centre.x);
    EXPECT_GT(enter->rect.position.x + enter->rect.size.width, centre.x);
    EXPECT_LE(enter->rect.position.y, centre.y);
    EXPECT_GT(enter->rect.position.y + enter->rect.size.height, centre.y);

    tray_host->move_pointer({centre.x + 1, centre.y});
    ASSERT_TRUE(wait_for_event<glimbar::Move>(start));

    // A middle click: down and up, no menu.
    tray_host->click(2);
    const auto* down = wait_for_click(start, glimbar::TrayMouseButton::Middle, glimbar::TrayMouseButtonState::Down);
    ASSERT_TRUE(down);
    EXPECT_NEAR(down->position.x, centre.x + 1, 1);
    ASSERT_TRUE(wait_for_click(start, glimbar::TrayMouseButton::Middle, glimbar::TrayMouseButtonState::Up));
    EXPECT_EQ(tray_host->mapped_popups(), 0);

    tray_host->move_pointer({centre.x - 200, centre.y + 300});
    ASSERT_TRUE(wait_for_event<glimbar::Leave>(start));
}

TEST_F(StatusItemXembed, ClicksOpenTheMenuWhereAllowedAndItsChoicesArrive) {
    glimbar::Menu menu{{.id = "start", .label = "Start _Recording"}, {.id = "quit", .label = "Quit"}};
    unsigned long window = dock(glimbar::TrayIconBuilder().with_id("menu").with_icon(red_icon(22)).with_menu(menu));
    ASSERT_NE(window, 0u);
    // Clicks go where the icon shows: wait until it does.
    const auto shown = shown_red(window);
    ASSERT_TRUE(shown) << tray_host->wants_mapping(window) << " " << tray_host->centre_of(window).x << ","
                       << tray_host->centre_of(window).y << " " << std::hex
                       << tray_host->screen_colour(tray_host->centre_of(window));
    const auto centre = *shown;
    tray_host->move_pointer(centre);
    // Other override-redirect windows of the display (the tray's own) stay as they are.
    const int others = tray_host->mapped_popups();
    auto menu_open = [&] { return tray_host->mapped_popups() > others; };
    auto menu_closed = [&] { return tray_host->mapped_popups() == others; };

    // Left button: the click arrives and the menu opens; Down + Return choose its first entry.
    std::size_t start = events.size();
    tray_host->click(1);
    ASSERT_TRUE(wait_for_click(start, glimbar::TrayMouseButton::Left, glimbar::TrayMouseButtonState::Down));
    ASSERT_TRUE(spin_until(menu_open)) << others << " then " << tray_host->mapped_popups();
    testing_support::spin_for(std::chrono::milliseconds(100));
    tray_host->press_key("Down");
    tray_host->press_key("Return");
    ASSERT_TRUE(spin_until([&] { return !chosen.empty(); }));
    EXPECT_EQ(chosen, std::vector<std::string>{"start"});
    ASSERT_TRUE(spin_until(menu_closed));

    // Menu on left click off: the left button only clicks, the right one opens the menu.
    tray->set_show_menu_on_left_click(false);
    tray_host->move_pointer(centre);
    start = events.size();
    tray_host->click(1);
    ASSERT_TRUE(wait_for_click(start, glimbar::TrayMouseButton::Left, glimbar::TrayMouseButtonState::Up));
    testing_support::spin_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(menu_closed());
    // The button is let go only once the menu is up and holds the pointer: its release is still
    // the end of the click on the icon (a right click shows the main window).
    tray_host->press_button(3, true);
    ASSERT_TRUE(wait_for_click(start, glimbar::TrayMouseButton::Right, glimbar::TrayMouseButtonState::Down));
    ASSERT_TRUE(spin_until(menu_open));
    tray_host->press_button(3, false);
    ASSERT_TRUE(wait_for_click(start, glimbar::TrayMouseButton::Right, glimbar::TrayMouseButtonState::Up));
    // A quick release keeps the menu open; one after GTK's half second closes it.
    if (menu_closed()) {
        tray_host->click(3);
        ASSERT_TRUE(spin_until(menu_open));
    }
    // A new menu while this one is open replaces it once it closes.
    tray->set_menu(glimbar::Menu{{.id = "other", .label = "Other"}});
    tray_host->press_key("Escape");
    ASSERT_TRUE(spin_until(menu_closed));
    tray_host->move_pointer(centre);
    tray_host->click(3);
    ASSERT_TRUE(spin_until(menu_open));
    testing_support::spin_for(std::chrono::milliseconds(100));
    tray_host->press_key("Down");
    tray_host->press_key("Return");
    ASSERT_TRUE(spin_until([&] { return chosen.size() == 2; }));
    EXPECT_EQ(chosen.back(), "other");

    // No menu at all: clicks only.
    tray->set_menu(std::nullopt);
    testing_support::spin_for(std::chrono::milliseconds(100));
    tray_host->move_pointer(centre);
    start = events.size();
    tray_host->click(3);
    ASSERT_TRUE(wait_for_click(start, glimbar::TrayMouseButton::Right, glimbar::TrayMouseButtonState::Up));
    testing_support::spin_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(menu_closed());
    // No native-menu mode in this tray: the request is dropped.
    tray->set_native_menu(true);
    EXPECT_FALSE(tray->native_menu());
}

TEST_F(StatusItemXembed, MenuLabelsAreShownAsWritten) {
    const auto labels = platform::status_item::gtk_menu_labels({
        {.id = "a", .label = "Start _Recording <b>now</b>", .accelerator = "CmdOrCtrl+Shift+R"},
        {.kind = platform::status_item::EntryKind::Check, .id = "b", .label = "a_b & <i>c</i>"},
    });
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].text, "Start _Recording <b>now</b>");
    EXPECT_EQ(labels[1].text, "a_b & <i>c</i>");
    for (const auto& label : labels) {
        EXPECT_FALSE(label.markup) << label.text;
        EXPECT_FALSE(label.mnemonic) << label.text;
    }
    EXPECT_EQ(labels[0].accelerator, "Shift+Ctrl+R");
}

TEST_F(StatusItemXembed, WaitsForATrayThatStartsLater) {
    tray_host.reset();
    auto built = glimbar::TrayIconBuilder().with_id("late").with_title(title()).with_icon(red_icon(8)).build();
    ASSERT_TRUE(built) << built.error().text;
    tray.emplace(std::move(*built));
    testing_support::spin_for(std::chrono::milliseconds(100));
    auto started = XembedTray::start();
    ASSERT_TRUE(started) << started.error();
    tray_host = std::move(*started);
    std::optional<unsigned long> window;
    ASSERT_TRUE(spin_until([&] {
        window = tray_host->find_window(title());
        return window && tray_host->parent_of(*window) != tray_host->root();
    }));
    unsigned long shown_window = *window;
    EXPECT_TRUE(shown_red(shown_window));
}

}  // namespace
