// Status items on the session bus: a StatusNotifierWatcher and host of the test's own sees the
// item register, reads its icon, tooltip and menu over dbusmenu, and drives it; the item answers
// through glimbar's handlers.
#include <gtest/gtest.h>

#include <algorithm>

#include "glimbar/tray_icon.h"
#include "support/headless_display.h"
#include "support/main_loop.h"
#include "support/status_notifier_host.h"

namespace {

using testing_support::HostMenuItem;
using testing_support::spin_until;
using testing_support::StatusNotifierHost;

// Records what the two glimbar handlers received during one test, in arrival order.
struct Seen {
    std::vector<glimbar::TrayIconEvent> events;
    std::vector<std::string> chosen;
};

// Each test gets a freshly started StatusNotifierHost, with both global glimbar handlers routed
// into seen. TearDown clears the handlers so that no later event pushes into a destroyed fixture.
class StatusItemSni : public ::testing::Test {
protected:
    void SetUp() override {
        // Outside the headless session the test is skipped, not failed.
        if (auto why = testing_x11::outside_headless_session(); !why.empty()) GTEST_SKIP() << why;
        auto started = StatusNotifierHost::start();
        ASSERT_TRUE(started) << started.error();
        host = std::move(*started);
        glimbar::TrayIconEvent::set_event_handler([this](const glimbar::TrayIconEvent& e) { seen.events.push_back(e); });
        glimbar::MenuEvent::set_event_handler([this](const glimbar::MenuEvent& e) { seen.chosen.push_back(e.id); });
    }
    void TearDown() override {
        glimbar::TrayIconEvent::set_event_handler(std::nullopt);
        glimbar::MenuEvent::set_event_handler(std::nullopt);
    }

    // Builds the item and waits for it to register; its bus name.
    std::string show(glimbar::TrayIconBuilder builder) {
        // The count is taken before building, so the wait ends on this item's own registration.
        // The returned name is the host's last item, or empty when building fails.
        const auto before = host->items().size();
        auto built = std::move(builder).build();
        EXPECT_TRUE(built) << (built ? "" : built.error().text);
        if (!built) return {};
        // tray keeps the item alive for the test; emplacing again replaces any earlier item.
        tray.emplace(std::move(*built));
        EXPECT_TRUE(spin_until([&] { return host->items().size() > before; }));
        return host->items().empty() ? std::string() : host->items().back();
    }

    static const HostMenuItem* find(const std::vector<HostMenuItem>& items, const std::string& label) {
        auto it = std::find_if(items.begin(), items.end(), [&](const HostMenuItem& i) { return i.label == label; });
        return it == items.end() ? nullptr : &*it;
    }

    // Held by pointer so a test can drop the host and start another.
    std::unique_ptr<StatusNotifierHost> host;
    std::optional<glimbar::TrayIcon> tray;
    Seen seen;
};

// Flattened by the host, this is seven entries. The submenu's child follows the submenu at index
// 4, which moves "off" to 5 and "quit" to 6.
glimbar::Menu sample_menu() {
    return {
        {.id = "start", .label = "Start _Recording <b>now</b>", .accelerator = "CmdOrCtrl+Shift+R"},
        {.kind = glimbar::MenuItemKind::Separator},
        {.kind = glimbar::MenuItemKind::Check, .id = "login", .label = "Start at Login", .checked = true},
        {.kind = glimbar::MenuItemKind::Submenu,
         .id = "recent",
         .label = "Recent",
         .children = {{.id = "copy-0", .label = "a_b"}}},
        {.id = "off", .label = "Signed out", .enabled = false},
        {.id = "quit", .label = "Quit"},
    };
}

TEST_F(StatusItemSni, RegistersWithItsIconTooltipAndMenu) {
    // Red opaque, then green at half alpha.
    auto icon = glimbar::Icon::from_rgba({255, 0, 0, 255, 0, 255, 0, 128}, 2, 1);
    ASSERT_TRUE(icon);
    const std::string service = show(glimbar::TrayIconBuilder()
                                         .with_id("main")
                                         .with_icon(*icon)
                                         .with_tooltip("Mivor")
                                         .with_title("Mivor recorder")
                                         .with_menu(sample_menu()));
    // rfind at position 0 returning 0 is a starts-with check. The bus name is the prefix, this
    // process id and a dash.
    ASSERT_EQ(service.rfind("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-", 0), 0u) << service;

    EXPECT_EQ(host->item_property(service, "Id").value_or(""), "'main'");
    EXPECT_EQ(host->item_property(service, "Title").value_or(""), "'Mivor recorder'");
    EXPECT_EQ(host->item_property(service, "Status").value_or(""), "'Active'");
    // The tooltip tuple is icon name, pixmaps, title and description; the tooltip text lands in
    // the title slot.
    EXPECT_EQ(host->item_property(service, "ToolTip").value_or(""), "('', [], 'Mivor', '')");
    EXPECT_EQ(host->item_property(service, "Menu").value_or(""), "'/MenuBar'");
    // Menu on left click with a menu to show: the host opens it on a primary click.
    EXPECT_EQ(host->item_property(service, "ItemIsMenu").value_or(""), "true");

    auto pixmaps = host->icon_pixmaps(service);
    ASSERT_TRUE(pixmaps) << pixmaps.error();
    ASSERT_EQ(pixmaps->size(), 1u);
    EXPECT_EQ((*pixmaps)[0].width, 2);
    EXPECT_EQ((*pixmaps)[0].height, 1);
    // RGBA becomes ARGB without premultiplying. Red 255,0,0,255 becomes 255,255,0,0, and
    // half-alpha green 0,255,0,128 becomes 128,0,255,0.
    EXPECT_EQ((*pixmaps)[0].argb, (std::vector<unsigned char>{255, 255, 0, 0, 128, 0, 255, 0}));

    auto items = host->menu_layout(service);
    ASSERT_TRUE(items) << items.error();
    ASSERT_EQ(items->size(), 7u);
    // Underscores doubled so dbusmenu shows them instead of reading a mnemonic; markup as text.
    const HostMenuItem& start = (*items)[0];
    EXPECT_EQ(start.label, "Start __Recording <b>now</b>");
    // CmdOrCtrl becomes Control here.
    EXPECT_EQ(start.shortcut, "[['Control', 'Shift', 'R']]");
    EXPECT_EQ((*items)[1].type, "separator");
    EXPECT_EQ((*items)[2].toggle_type, "checkmark");
    EXPECT_EQ((*items)[2].toggle_state, 1);
    EXPECT_EQ((*items)[3].children_display, "submenu");
    EXPECT_EQ((*items)[4].label, "a__b");
    // The submenu's child names the submenu entry as its parent.
    EXPECT_EQ((*items)[4].parent, (*items)[3].id);
    EXPECT_FALSE((*items)[5].enabled);
    EXPECT_EQ((*items)[6].label, "Quit");
    // AboutToShow answers false: the host needs no fresh layout before showing the menu.
    EXPECT_EQ(host->menu_call(service, "AboutToShow", "(0,)").value_or(""), "(false,)");
}

// Each activation call should yield a Down then an Up event, for Left, Middle and Right in turn,
// at the coordinates passed.
TEST_F(StatusItemSni, ActivationsAndMenuEventsReachTheHandlers) {
    const std::string service = show(glimbar::TrayIconBuilder().with_id("clicks").with_menu(sample_menu()));
    ASSERT_FALSE(service.empty());
    ASSERT_TRUE(host->item_call(service, "Activate", 30, 4));
    ASSERT_TRUE(host->item_call(service, "SecondaryActivate", 31, 5));
    ASSERT_TRUE(host->item_call(service, "ContextMenu", 32, 6));
    ASSERT_EQ(seen.events.size(), 6u);
    const glimbar::TrayMouseButton buttons[] = {glimbar::TrayMouseButton::Left, glimbar::TrayMouseButton::Middle,
                                                glimbar::TrayMouseButton::Right};
    for (std::size_t i = 0; i < seen.events.size(); ++i) {
        const auto* click = std::get_if<glimbar::Click>(&seen.events[i].value);
        ASSERT_TRUE(click) << i;
        EXPECT_EQ(click->id, "clicks");
        // i/2 selects the call and i%2 the press state. For example, i=3 is Middle, Up, at 31,5.
        EXPECT_EQ(click->button, buttons[i / 2]);
        EXPECT_EQ(click->button_state,
                  i % 2 == 0 ? glimbar::TrayMouseButtonState::Down : glimbar::TrayMouseButtonState::Up);
        EXPECT_EQ(click->position.x, 30 + double(i / 2));
        EXPECT_EQ(click->position.y, 4 + double(i / 2));
    }

    auto items = host->menu_layout(service);
    ASSERT_TRUE(items);
    auto id_of = [&](std::size_t index) { return (*items)[index].id; };
    // Only the first three clicks reach the menu handler. The disabled entry, the separator and
    // the hover are accepted on the bus but produce no event; an unknown id is refused.
    ASSERT_TRUE(host->menu_event(service, id_of(6), "clicked"));    // Quit
    ASSERT_TRUE(host->menu_event(service, id_of(4), "clicked"));    // in the submenu
    ASSERT_TRUE(host->menu_event(service, id_of(2), "clicked"));    // check entry
    ASSERT_TRUE(host->menu_event(service, id_of(5), "clicked"));    // disabled: nothing
    ASSERT_TRUE(host->menu_event(service, id_of(1), "clicked"));    // separator: nothing
    ASSERT_TRUE(host->menu_event(service, id_of(6), "hovered"));    // not a click
    EXPECT_FALSE(host->menu_event(service, 999, "clicked"));
    EXPECT_EQ(seen.chosen, (std::vector<std::string>{"quit", "copy-0", "login"}));
    // EventGroup returns the ids it could not deliver, here just 999. The valid click on "start"
    // in the same group still reaches the handler.
    EXPECT_EQ(host->menu_call(service, "EventGroup",
                              "([(" + std::to_string(id_of(0)) + ", 'clicked', <''>, uint32 0), (999, 'clicked', <''>, uint32 0)],)")
                  .value_or(""),
              "([999],)");
    EXPECT_EQ(seen.chosen.back(), "start");
}

// Setting icon, tooltip, title and a relabelled menu should raise one signal each. A label-only
// menu change must keep the layout revision, while a menu with other entries must raise it.
TEST_F(StatusItemSni, ChangesAreSignalledAndReadBack) {
    const std::string service = show(glimbar::TrayIconBuilder().with_id("changes").with_menu(sample_menu()));
    ASSERT_FALSE(service.empty());
    ASSERT_TRUE(host->menu_layout(service));
    // Saved after the first layout read, so later reads can tell whether the layout revision
    // moved.
    const unsigned revision = host->last_revision();
    auto icon = glimbar::Icon::from_rgba({1, 2, 3, 4}, 1, 1);

    ASSERT_TRUE(tray->set_icon(*icon));
    tray->set_tooltip("Recording");
    tray->set_title("Busy");
    // Same entries with a new label and a cleared accelerator: properties, not layout.
    auto relabelled = sample_menu();
    relabelled[0].label = "Stop Recording 0:05";
    relabelled[0].accelerator.clear();
    tray->set_menu(relabelled);
    ASSERT_TRUE(spin_until([&] { return host->signals_seen().size() >= 4; }));
    EXPECT_EQ(host->signals_seen(),
              (std::vector<std::string>{"NewIcon", "NewToolTip", "NewTitle", "ItemsPropertiesUpdated"}));
    EXPECT_EQ(host->item_property(service, "ToolTip").value_or(""), "('', [], 'Recording', '')");
    auto pixmaps = host->icon_pixmaps(service);
    ASSERT_TRUE(pixmaps);
    // The 1x1 icon 1,2,3,4 in RGBA is read back as 4,1,2,3 in ARGB.
    EXPECT_EQ((*pixmaps)[0].argb, (std::vector<unsigned char>{4, 1, 2, 3}));
    auto items = host->menu_layout(service);
    ASSERT_TRUE(items);
    EXPECT_EQ((*items)[0].label, "Stop Recording 0:05");
    EXPECT_EQ((*items)[0].shortcut, "");
    EXPECT_EQ(host->last_revision(), revision);

    // Other entries: a new layout revision.
    host->clear_signals();
    // A menu with different entries replaces the layout rather than updating properties.
    tray->set_menu(glimbar::Menu{{.id = "quit", .label = "Quit"}});
    ASSERT_TRUE(spin_until([&] { return !host->signals_seen().empty(); }));
    EXPECT_EQ(host->signals_seen(), std::vector<std::string>{"LayoutUpdated"});
    items = host->menu_layout(service);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_GT(host->last_revision(), revision);

    // Without a menu, the item is no menu either.
    tray->set_menu(std::nullopt);
    // Removing the menu turns ItemIsMenu off and leaves an empty layout.
    EXPECT_EQ(host->item_property(service, "ItemIsMenu").value_or(""), "false");
    items = host->menu_layout(service);
    ASSERT_TRUE(items);
    EXPECT_TRUE(items->empty());
}

TEST_F(StatusItemSni, HidingReleasesTheNameAndNativeMenuSurvivesIt) {
    // Without menu-on-left-click the item starts with ItemIsMenu false. Switching on the native
    // menu sets it to true.
    const std::string first = show(glimbar::TrayIconBuilder().with_id("hide").with_menu_on_left_click(false));
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(host->item_property(first, "ItemIsMenu").value_or(""), "false");
    tray->set_native_menu(true);
    EXPECT_TRUE(tray->native_menu());
    EXPECT_EQ(host->item_property(first, "ItemIsMenu").value_or(""), "true");
    // The host handles clicks in that mode: the item reports none.
    ASSERT_TRUE(host->item_call(first, "Activate", 1, 1));
    EXPECT_TRUE(seen.events.empty());

    // Hiding releases the bus name, so reading Id from the old name fails. Showing again registers
    // under a different name, and the native-menu setting carries over.
    ASSERT_TRUE(tray->set_visible(false));
    EXPECT_FALSE(host->item_property(first, "Id"));
    ASSERT_TRUE(tray->set_visible(true));
    // The host's list grows to two here, so the new registration is its last entry.
    ASSERT_TRUE(spin_until([&] { return host->items().size() == 2; }));
    const std::string second = host->items().back();
    EXPECT_NE(second, first);
    EXPECT_TRUE(tray->native_menu());
    EXPECT_EQ(host->item_property(second, "ItemIsMenu").value_or(""), "true");
}

// The host is destroyed and a new one started. The item registers again with it under the same bus
// name it had before.
TEST_F(StatusItemSni, RegistersAgainWithAWatcherThatComesBack) {
    const std::string service = show(glimbar::TrayIconBuilder().with_id("again"));
    ASSERT_FALSE(service.empty());
    host.reset();
    auto restarted = StatusNotifierHost::start();
    ASSERT_TRUE(restarted) << restarted.error();
    host = std::move(*restarted);
    ASSERT_TRUE(spin_until([&] { return !host->items().empty(); }));
    EXPECT_EQ(host->items(), std::vector<std::string>{service});
}

}  // namespace
