// The tray of the real desktop program: its status item registers with a StatusNotifierWatcher
// on the session bus (icon, tooltip, menu over dbusmenu, a menu choice acting, quit), docks into
// an XEmbed tray when no watcher runs (a click opens the menu, a chosen entry acts), its Show/Hide
// entry says what it will do under every tray host, and the start-up smoke receipt comes out as
// exact JSON with the exit status the run deserves.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/json/write.h"
#include "base/process.h"
#include "hotkey_config/bindings_file.h"
#include "hotkey_config/state.h"
#include "support/headless_display.h"
#include "support/loopback_listener.h"
#include "support/main_loop.h"
#include "support/mivor_program.h"
#include "support/remote_page.h"
#include "support/status_notifier_host.h"
#include "support/temp_dir.h"
#include "support/user_desktop.h"
#include "support/x11_window_facts.h"
#include "support/xembed_tray.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::HostMenuItem;
using testing_support::XembedTray;

using testing_program::kMivor;
using testing_program::private_home;

// The program with a private home; killed and reaped if a test leaves it running.
struct Program {
    testing_media::TempDir home;
    std::optional<base::Child> child;

    void start(std::vector<std::pair<std::string, std::string>> more = {}) {
        auto spawned = base::Child::spawn({.program = kMivor, .env_set = private_home(home.path(), std::move(more))},
                                          {.out = base::StdioMode::Null, .err = base::StdioMode::Pipe, .keep_last = 65536});
        ASSERT_TRUE(spawned.has_value()) << spawned.error();
        child.emplace(std::move(*spawned));
    }
    // The exit status text once it ended within the limit, running the main context meanwhile
    // (a host on this thread must answer the program's calls).
    std::string ended(std::chrono::seconds limit) {
        std::optional<int> status;
        testing_support::spin_until(
            [&] {
                auto waited = child->try_wait();
                if (waited && *waited) status = **waited;
                return status.has_value();
            },
            limit);
        if (!status) return "still running";
        return base::status_text(*status);
    }
    std::string log() { return base::read_file(home.path() / "state/mivor/stderr.log").value_or("<no log>"); }
    ~Program() {
        if (child && child->try_wait().value_or(std::nullopt) == std::nullopt) (void)child->kill_and_reap();
    }
};

const HostMenuItem* entry(const std::vector<HostMenuItem>& layout, const std::string& label) {
    auto it = std::ranges::find_if(layout, [&](const HostMenuItem& m) { return m.label == label; });
    return it == layout.end() ? nullptr : &*it;
}

TEST(TrayProgram, RegistersItsItemOnTheBusAndActsOnItsMenu) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    auto host = testing_support::StatusNotifierHost::start();
    ASSERT_TRUE(host.has_value()) << host.error();
    Program mivor;
    mivor.start();
    ASSERT_TRUE(testing_support::spin_until([&] { return !(*host)->items().empty(); }, 60s))
        << "no item registered; log:\n" << mivor.log();
    const std::string service = (*host)->items().front();

    auto tooltip = (*host)->item_property(service, "ToolTip");
    ASSERT_TRUE(tooltip.has_value()) << tooltip.error();
    EXPECT_NE(tooltip->find("'Mivor'"), std::string::npos) << *tooltip;
    auto pixmaps = (*host)->icon_pixmaps(service);
    ASSERT_TRUE(pixmaps.has_value()) << pixmaps.error();
    ASSERT_FALSE(pixmaps->empty());
    EXPECT_EQ(pixmaps->front().width, 44);
    EXPECT_EQ(pixmaps->front().height, 44);

    // Signed out: sign in, the main window's Show/Hide, start at login (unchecked), quit.
    std::vector<HostMenuItem> layout;
    ASSERT_TRUE(testing_support::spin_until([&] {
        auto read = (*host)->menu_layout(service);
        if (read) layout = *read;
        return read && entry(layout, "Quit Mivor") != nullptr;
    }));
    std::vector<std::string> labels;
    for (const auto& m : layout)
        if (m.parent == 0) labels.push_back(m.type == "separator" ? "-" : m.label);
    // The window's entry reads what it will do: the main window may still be on its way up.
    ASSERT_EQ(labels.size(), 6u);
    EXPECT_TRUE(labels[2] == "Hide Mivor" || labels[2] == "Show Mivor") << labels[2];
    labels.erase(labels.begin() + 2);
    EXPECT_EQ(labels, (std::vector<std::string>{"Sign In…", "-", "Start at login", "-", "Quit Mivor"}));
    const HostMenuItem* autostart = entry(layout, "Start at login");
    ASSERT_NE(autostart, nullptr);
    EXPECT_EQ(autostart->toggle_type, "checkmark");
    EXPECT_EQ(autostart->toggle_state, 0);
    // No key is shown that would not work.
    EXPECT_EQ(entry(layout, "Quit Mivor")->shortcut.find("'Q'"), std::string::npos) << entry(layout, "Quit Mivor")->shortcut;

    // Start at login: the autostart entry appears and the check mark follows.
    ASSERT_TRUE((*host)->menu_event(service, autostart->id, "clicked").has_value());
    const fs::path desktop_file = mivor.home.path() / "config/autostart/com.tarnwick.mivor.desktop";
    EXPECT_TRUE(testing_support::spin_until([&] {
        auto read = (*host)->menu_layout(service);
        return fs::exists(desktop_file) && read && entry(*read, "Start at login") &&
               entry(*read, "Start at login")->toggle_state == 1;
    }, 20s)) << mivor.log();
    EXPECT_NE(base::read_file(desktop_file).value_or("").find("Exec=\"" + fs::canonical(kMivor).string() + "\"\n"),
              std::string::npos)
        << base::read_file(desktop_file).value_or("");

    // Quit with nothing at stake: the program ends with status 0 at once.
    ASSERT_TRUE((*host)->menu_event(service, entry(layout, "Quit Mivor")->id, "clicked").has_value());
    EXPECT_EQ(mivor.ended(30s), "exit status: 0") << mivor.log();
}

TEST(TrayProgram, DocksIntoAnXembedTrayWhereAClickOpensTheMenu) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    auto tray = testing_support::XembedTray::start();
    ASSERT_TRUE(tray.has_value()) << tray.error();
    Program mivor;
    mivor.start();
    std::optional<unsigned long> icon;
    ASSERT_TRUE(testing_support::spin_until([&] {
        for (auto window : (*tray)->embed_clients())
            if ((*tray)->parent_of(window) != (*tray)->root() && (*tray)->wants_mapping(window)) icon = window;
        return icon.has_value();
    }, 60s)) << "the icon did not dock; log:\n" << mivor.log();

    const int popups_before = (*tray)->mapped_popups();
    // A freshly docked icon may still be on its way to its place in the tray: clicked again
    // until the menu opens.
    bool opened = false;
    for (int attempt = 0; attempt < 4 && !opened; ++attempt) {
        (*tray)->move_pointer((*tray)->centre_of(*icon));
        (*tray)->click(1);
        opened = testing_support::spin_until([&] { return (*tray)->mapped_popups() > popups_before; }, 6s);
    }
    ASSERT_TRUE(opened) << "no menu opened";
    // The menu's last entry is "Quit Mivor": chosen from the keyboard, the program ends. The
    // menu takes the keyboard only once it is up; on a loaded machine that may take a moment, so
    // keys sent before it are lost and are sent again while the menu is still open.
    std::string ended = "still running";
    for (int attempt = 0; attempt < 5 && ended == "still running"; ++attempt) {
        testing_support::spin_for(500ms);
        if ((*tray)->mapped_popups() <= popups_before) break;
        (*tray)->press_key("Up");
        (*tray)->press_key("Return");
        ended = mivor.ended(10s);
    }
    if (ended == "still running") ended = mivor.ended(20s);
    EXPECT_EQ(ended, "exit status: 0") << mivor.log();
}

// --- the main window's Show/Hide entry under each tray host ---------------------------------------

constexpr std::string_view kHide = "Hide Mivor";
constexpr std::string_view kShow = "Show Mivor";

// What the test does through the tray, as a user of that tray does it.
class TrayUser {
public:
    virtual ~TrayUser() = default;
    // Waits until the program's item is in the tray.
    virtual base::Status find_item() = 0;
    // The main window's entry as the menu shows it now: kHide, kShow, or what else is there.
    virtual std::string toggle_text() = 0;
    virtual base::Status choose_toggle() = 0;
    // Clicks the icon with a button (1 left, 3 right); a menu the click opens is closed again.
    virtual base::Status click_icon(unsigned button) = 0;
};

// A panel on the bus: it reads the menu over dbusmenu, sends the chosen entry's "clicked" and
// tells the item of clicks on its icon (Activate for the left button, ContextMenu for the right).
class StatusNotifierUser final : public TrayUser {
public:
    explicit StatusNotifierUser(std::unique_ptr<testing_support::StatusNotifierHost> host) : host_(std::move(host)) {}

    base::Status find_item() override {
        if (!testing_support::spin_until([&] { return !host_->items().empty(); }, 60s))
            return base::fail("no item registered");
        service_ = host_->items().front();
        return {};
    }
    std::string toggle_text() override {
        auto toggle = toggle_entry();
        return toggle ? toggle->label : toggle.error();
    }
    base::Status choose_toggle() override {
        auto toggle = toggle_entry();
        if (!toggle) return std::unexpected(toggle.error());
        return host_->menu_event(service_, toggle->id, "clicked");
    }
    base::Status click_icon(unsigned button) override {
        return host_->item_call(service_, button == 3 ? "ContextMenu" : "Activate", 10, 10);
    }

private:
    base::Result<HostMenuItem> toggle_entry() {
        auto layout = host_->menu_layout(service_);
        if (!layout) return std::unexpected(layout.error());
        for (const auto& m : *layout)
            if (m.parent == 0 && (m.label == kHide || m.label == kShow)) return m;
        return base::fail("no Show/Hide entry in the menu");
    }

    std::unique_ptr<testing_support::StatusNotifierHost> host_;
    std::string service_;
};

// A user of an XEmbed tray: the icon is clicked where the tray shows it and the menu is the
// program's own popup, read off the screen and chosen from with the pointer. The signed-out menu
// has four rows of text (Sign In…, the window's entry, Start at login, Quit Mivor) between thin
// separators; the entry is the second. Its text is told by its picture: the first reading, taken
// while the window is up, is "Hide Mivor", and "Show Mivor" is a picture whose text reaches further
// right (Show is the wider word in the menu's font).
class XembedUser final : public TrayUser {
public:
    explicit XembedUser(std::unique_ptr<XembedTray> tray) : tray_(std::move(tray)) {}

    base::Status find_item() override {
        if (!testing_support::spin_until([&] { return docked_icon().has_value(); }, 60s))
            return base::fail("the icon did not dock");
        return {};
    }

    std::string toggle_text() override {
        auto menu = read_menu(1);
        if (!menu) return menu.error();
        if (auto closed = close_menu(); !closed) return closed.error();
        return classify(*menu);
    }

    base::Status choose_toggle() override {
        auto menu = read_menu(1);
        if (!menu) return std::unexpected(menu.error());
        if (menu->rows.size() != 4) {
            (void)close_menu();
            return base::fail("a menu of ", std::to_string(menu->rows.size()), " rows of text");
        }
        // The entry lights up under the pointer before it takes the click.
        const auto [top, bottom] = menu->rows[1];
        tray_->move_pointer({menu->area.x + menu->area.width / 2, menu->area.y + (top + bottom) / 2});
        if (!testing_support::spin_until([&] { return tray_->grab(menu->area) != menu->pixels; }, 5s))
            return base::fail("the entry did not light up under the pointer");
        tray_->click(1);
        if (!testing_support::spin_until([&] { return !menu_popup(); }, 10s)) return base::fail("the menu stayed open");
        return {};
    }

    base::Status click_icon(unsigned button) override {
        auto menu = open_menu(button);
        if (!menu) return std::unexpected(menu.error());
        return close_menu();
    }

private:
    using Rect = XembedTray::Rect;
    struct Menu {
        Rect area;
        std::vector<unsigned long> pixels;
        std::vector<std::pair<int, int>> rows;  // rows of text: first line, line after the last
    };
    struct Row {
        std::vector<unsigned long> pixels;
        int ink_right = 0;  // the column after the rightmost one with text
    };

    std::optional<unsigned long> docked_icon() {
        for (auto window : tray_->embed_clients())
            if (tray_->parent_of(window) != tray_->root() && tray_->wants_mapping(window)) return window;
        return std::nullopt;
    }
    std::optional<Rect> menu_popup() {
        for (const auto& popup : tray_->popups())
            if (popup.menu) return popup;
        return std::nullopt;
    }

    base::Result<Rect> open_menu(unsigned button) {
        if (menu_popup()) return base::fail("a menu was open before the click");
        // A freshly docked icon may still be on its way to its place in the tray: clicked again
        // until the menu opens.
        for (int attempt = 0; attempt < 4; ++attempt) {
            auto icon = docked_icon();
            if (!icon) {
                testing_support::spin_for(200ms);
                continue;
            }
            tray_->move_pointer(tray_->centre_of(*icon));
            tray_->click(button);
            std::optional<Rect> menu;
            if (testing_support::spin_until([&] { return (menu = menu_popup()).has_value(); }, 6s)) return *menu;
        }
        return base::fail("no menu opened on a click of button ", std::to_string(button));
    }

    // The menu takes the keyboard only once it is up: a key sent before that is lost, and sent again.
    base::Status close_menu() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            tray_->press_key("Escape");
            if (testing_support::spin_until([&] { return !menu_popup(); }, 3s)) return {};
        }
        return base::fail("the menu did not close on Escape");
    }

    // Opens the menu and reads it with the pointer off it (no entry lit), once it is drawn: a popup
    // is mapped before it is painted, so the picture is read until it shows its four rows twice.
    base::Result<Menu> read_menu(unsigned button) {
        auto area = open_menu(button);
        if (!area) return std::unexpected(area.error());
        tray_->move_pointer({area->x + area->width + 400, area->y + area->height + 200});
        Menu menu{.area = *area};
        std::vector<unsigned long> last;
        (void)testing_support::spin_until(
            [&] {
                last = std::exchange(menu.pixels, tray_->grab(*area));
                if (menu.pixels.empty() || menu.pixels != last) return false;
                menu.rows = text_rows(menu);
                return menu.rows.size() == 4;
            },
            5s);
        if (menu.pixels.empty()) return base::fail("the menu could not be read off the screen");
        return menu;
    }

    // Lines holding something other than the menu's background, away from its border, grouped;
    // groups of a few lines are separators and borders, the rest rows of text.
    static std::vector<std::pair<int, int>> text_rows(const Menu& menu) {
        const int w = menu.area.width, h = menu.area.height;
        const unsigned long background = menu.pixels[std::size_t(h / 2) * w + 6];
        auto inked = [&](int y) {
            for (int x = 6; x < w - 6; ++x)
                if (menu.pixels[std::size_t(y) * w + x] != background) return true;
            return false;
        };
        std::vector<std::pair<int, int>> rows;
        for (int y = 0; y < h;) {
            if (!inked(y)) {
                ++y;
                continue;
            }
            const int top = y;
            while (y < h && inked(y)) ++y;
            if (y - top >= 6) rows.emplace_back(top, y);
        }
        return rows;
    }

    std::string classify(const Menu& menu) {
        if (menu.rows.size() != 4) return "a menu of " + std::to_string(menu.rows.size()) + " rows of text";
        const int w = menu.area.width;
        const auto [top, bottom] = menu.rows[1];
        Row row{.pixels = {menu.pixels.begin() + std::ptrdiff_t(top) * w, menu.pixels.begin() + std::ptrdiff_t(bottom) * w}};
        const unsigned long background = menu.pixels[std::size_t(top) * w + 6];
        for (int y = 0; y < bottom - top; ++y)
            for (int x = 6; x < w - 6; ++x)
                if (row.pixels[std::size_t(y) * w + x] != background) row.ink_right = std::max(row.ink_right, x + 1);
        if (hide_ && row.pixels == hide_->pixels) return std::string(kHide);
        if (show_ && row.pixels == show_->pixels) return std::string(kShow);
        if (!hide_) {
            hide_ = row;
            return std::string(kHide);
        }
        if (!show_ && row.ink_right > hide_->ink_right) {
            show_ = row;
            return std::string(kShow);
        }
        return "an entry whose text ends at " + std::to_string(row.ink_right) + " (Hide Mivor ends at " +
               std::to_string(hide_->ink_right) + ")";
    }

    std::unique_ptr<XembedTray> tray_;
    std::optional<Row> hide_;
    std::optional<Row> show_;
};

enum class Host { Trayer, IceWMTray, StatusNotifier };

struct TrayDesk {
    const char* name;
    Host host;
    std::optional<testing_desktop::WindowManager> manager;
};

class TrayWindowEntry : public ::testing::TestWithParam<TrayDesk> {};

// Whether the main window is up and has the keyboard, or down, as the X server sees it.
bool window_up() { return testing_x11::read_window("Mivor").mapped && testing_x11::focused_title() == "Mivor"; }
bool window_down() { return !testing_x11::read_window("Mivor").mapped; }
// "" for a step done, else what went wrong.
std::string failure_of(const base::Status& done) { return done ? std::string() : done.error(); }

TEST_P(TrayWindowEntry, SaysWhatItWillDoWhateverHidOrShowedTheWindow) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    const TrayDesk desk = GetParam();
    std::unique_ptr<testing_desktop::UserDesktop> desktop;
    if (desk.manager) {
        auto started = testing_desktop::UserDesktop::start(*desk.manager);
        ASSERT_TRUE(started) << started.error();
        desktop = std::move(*started);
    }
    std::unique_ptr<TrayUser> user;
    if (desk.host == Host::StatusNotifier) {
        auto host = testing_support::StatusNotifierHost::start();
        ASSERT_TRUE(host) << host.error();
        user = std::make_unique<StatusNotifierUser>(std::move(*host));
    } else {
        auto tray = desk.host == Host::Trayer ? XembedTray::start() : XembedTray::attach();
        ASSERT_TRUE(tray) << tray.error();
        user = std::make_unique<XembedUser>(std::move(*tray));
    }
    // The page's own command is sent through the web engine's inspector, opened on a port of its own.
    const int port = testing_http::unused_loopback_port();
    Program mivor;
    mivor.start({testing_inspector::server_env(port)});
    ASSERT_TRUE(testing_support::spin_until([] { return testing_x11::read_window("Mivor").mapped; }, 60s))
        << "no main window; log:\n" << mivor.log();
    ASSERT_EQ(failure_of(user->find_item()), "") << mivor.log();

    std::string text;
    auto says = [&](std::string_view expected) {
        return testing_support::spin_until([&] { return (text = user->toggle_text()) == expected; }, 20s);
    };
    ASSERT_TRUE(says(kHide)) << "with the window up the entry reads " << text;

    // The entry, a few times over.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(failure_of(user->choose_toggle()), "") << round;
        EXPECT_TRUE(testing_support::spin_until(window_down, 10s)) << round << ": the window stayed up";
        ASSERT_TRUE(says(kShow)) << round << ": with the window hidden from the tray the entry reads " << text;
        ASSERT_EQ(failure_of(user->choose_toggle()), "") << round;
        EXPECT_TRUE(testing_support::spin_until(window_up, 10s))
            << round << ": the window is not up with the keyboard; it sits with `" << testing_x11::focused_title() << "`";
        ASSERT_TRUE(says(kHide)) << round << ": with the window shown from the tray the entry reads " << text;
    }

    // The window's close button.
    testing_x11::request_close("Mivor");
    EXPECT_TRUE(testing_support::spin_until(window_down, 10s)) << "a close left the window up";
    EXPECT_TRUE(says(kShow)) << "after a close the entry reads " << text;
    ASSERT_EQ(failure_of(user->choose_toggle()), "");
    EXPECT_TRUE(testing_support::spin_until(window_up, 10s)) << "after a close the entry did not bring the window back";
    EXPECT_TRUE(says(kHide)) << text;

    // The window manager's minimise: the window is down though the program hid nothing.
    if (desk.manager) {
        testing_x11::minimize_window("Mivor");
        EXPECT_TRUE(testing_support::spin_until(window_down, 10s)) << "the window manager did not minimise the window";
        EXPECT_TRUE(says(kShow)) << "with the window minimised the entry reads " << text;
        ASSERT_EQ(failure_of(user->choose_toggle()), "");
        EXPECT_TRUE(testing_support::spin_until(window_up, 10s)) << "the entry did not bring a minimised window back";
        EXPECT_TRUE(says(kHide)) << text;
    }

    // The page's own command, both ways.
    auto page = testing_inspector::PageSession::open(port, "mivor-app://localhost/index.html", 120s);
    ASSERT_TRUE(page) << page.error();
    auto page_sets = [&](bool visible) {
        const std::string call = "window.__mivorIpc.invoke('set_main_window_visible', {visible: " +
                                 std::string(visible ? "true" : "false") + "}), 1";
        auto sent = (*page)->evaluate(call, 60s);
        return sent ? *sent : sent.error();
    };
    ASSERT_EQ(page_sets(false), "1");
    EXPECT_TRUE(testing_support::spin_until(window_down, 10s)) << "the page's command left the window up";
    EXPECT_TRUE(says(kShow)) << "after the page hid the window the entry reads " << text;
    ASSERT_EQ(page_sets(true), "1");
    EXPECT_TRUE(testing_support::spin_until([] { return testing_x11::read_window("Mivor").mapped; }, 10s))
        << "the page's command left the window down";
    EXPECT_TRUE(says(kHide)) << "after the page showed the window the entry reads " << text;
    ASSERT_EQ(page_sets(false), "1");
    EXPECT_TRUE(testing_support::spin_until(window_down, 10s));

    // A left click only opens the menu; a right click shows and focuses the window.
    ASSERT_EQ(failure_of(user->click_icon(1)), "");
    EXPECT_TRUE(says(kShow)) << "after a left click the entry reads " << text;
    EXPECT_TRUE(window_down()) << "a left click on the icon showed the window";
    ASSERT_EQ(failure_of(user->click_icon(3)), "");
    EXPECT_TRUE(testing_support::spin_until(window_up, 10s))
        << "a right click did not bring the window up with the keyboard; it sits with `" << testing_x11::focused_title() << "`";
    EXPECT_TRUE(says(kHide)) << "after a right click the entry reads " << text;
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, TrayWindowEntry,
    ::testing::Values(TrayDesk{"trayer", Host::Trayer, std::nullopt},
                      TrayDesk{"trayer_openbox", Host::Trayer, testing_desktop::WindowManager::Openbox},
                      TrayDesk{"icewm", Host::IceWMTray, testing_desktop::WindowManager::IceWM},
                      TrayDesk{"statusnotifier", Host::StatusNotifier, std::nullopt},
                      TrayDesk{"statusnotifier_openbox", Host::StatusNotifier, testing_desktop::WindowManager::Openbox}),
    [](const auto& info) { return std::string(info.param.name); });

// Bindings that are all switched off: their rows are the same whatever keys the display has free.
std::string write_disabled_bindings(const fs::path& home) {
    const fs::path config = home / "config/com.tarnwick.mivor";
    std::ostringstream log;
    auto bindings = hotkey_config::load(config, log);
    for (auto& b : bindings) b.enabled = false;
    fs::create_directories(config);
    EXPECT_TRUE(hotkey_config::save(config / hotkey_config::kBindingsFileName, bindings).has_value());
    auto rows = hotkey_config::pending_rows(bindings);
    for (auto& row : rows) row.status = "disabled";
    return base::json::to_compact(hotkey_config::rows_to_json(rows));
}

TEST(TrayProgram, StartupSmokeReceiptPassesAndQuitsOrFailsWithStatusOne) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    {
        Program mivor;
        const std::string rows = write_disabled_bindings(mivor.home.path());
        const fs::path receipt = mivor.home.path() / "receipt.json";
        mivor.start({{"MIVOR_STARTUP_SMOKE_RECEIPT", receipt.string()}});
        EXPECT_EQ(mivor.ended(90s), "exit status: 0") << mivor.log();
        EXPECT_EQ(base::read_file(receipt).value_or("<none>"),
                  "{\"actual_login_tested\":false,\"global_hotkeys\":" + rows +
                      ",\"global_hotkeys_unchanged\":true,\"normal_setup_completed\":true,\"passed\":true,"
                      "\"platform\":\"linux\",\"quit_dispatch\":\"requested_after_receipt\","
                      "\"signed_in_native_menu_created\":true,\"signed_out_native_menu_created\":true,"
                      "\"version\":\"0.0.673\"}");
    }
    {
        // A receipt that cannot be written: status 1, and the reason in the log.
        Program mivor;
        const fs::path receipt = mivor.home.path() / "missing/receipt.json";
        mivor.start({{"MIVOR_STARTUP_SMOKE_RECEIPT", receipt.string()}});
        EXPECT_EQ(mivor.ended(90s), "exit status: 1") << mivor.log();
        EXPECT_FALSE(fs::exists(receipt));
        EXPECT_NE(mivor.log().find("write startup smoke receipt: "), std::string::npos) << mivor.log();
    }
}

}  // namespace
