// The tray of the real desktop program: its status item registers with a StatusNotifierWatcher
// on the session bus (icon, tooltip, menu over dbusmenu, a menu choice acting, quit), docks into
// an XEmbed tray when no watcher runs (a click opens the menu, a chosen entry acts), and the
// start-up smoke receipt comes out as exact JSON with the exit status the run deserves.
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
#include "support/main_loop.h"
#include "support/mivor_program.h"
#include "support/status_notifier_host.h"
#include "support/temp_dir.h"
#include "support/xembed_tray.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::HostMenuItem;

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
