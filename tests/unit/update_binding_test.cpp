// The update gate's binding in the program: the update a check found is the one installed, the
// dialogs' buttons map onto the gate's answers, and the updater is configured from the context.
#include <gtest/gtest.h>

#include "app_context/app_context.h"
#include "lib/update_binding.h"

namespace {

// Builds an update offering `version` against a fixed running 0.0.673; the URL and signature are
// never examined by these tests.
updater::Update update_to(std::string version) {
    return {.release = {.version = std::move(version), .url = "https://x.example/p.tar.gz", .signature = "s"},
            .current_version = "0.0.673"};
}

// The services turn the updater's Update into an Offer of plain version strings. Install then maps
// an offer back to the Update that check found, and that Update is what reaches the updater's
// install.
TEST(UpdateBinding, TheInstallGetsTheUpdateTheCheckFound) {
    std::vector<std::string> installed;
    auto services = lib::gate_services({
        .check = [] { return base::Result<std::optional<updater::Update>>(update_to("0.0.700")); },
        .install = [&](const updater::Update& u) -> base::Status {
            installed.push_back(u.release.version);
            return {};
        },
    });
    auto offer = services.check();
    // Both layers must hold: the Result of the check and the optional update inside it.
    ASSERT_TRUE(offer.has_value() && offer->has_value());
    EXPECT_EQ((*offer)->offered_version, "0.0.700");
    EXPECT_EQ((*offer)->running_version, "0.0.673");
    EXPECT_TRUE(services.install(**offer).has_value());
    // An offer that is not the one found installs nothing.
    auto other = services.install({.offered_version = "0.0.999", .running_version = "0.0.673"});
    EXPECT_EQ(other.error(), "no downloaded release for version 0.0.999");
    // Exactly one install reached the updater, the found 0.0.700.
    EXPECT_EQ(installed, std::vector<std::string>{"0.0.700"});
}

// A check finding nothing gives a successful empty answer, and a check error passes through with
// its text unchanged.
TEST(UpdateBinding, NoUpdateAndCheckErrorsPassThrough) {
    auto none = lib::gate_services({.check = [] { return base::Result<std::optional<updater::Update>>(std::nullopt); }});
    auto answer = none.check();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->has_value());
    auto failing = lib::gate_services({.check = [] {
        return base::Result<std::optional<updater::Update>>(base::fail("update check: connection refused"));
    }});
    EXPECT_EQ(failing.check().error(), "update check: connection refused");
    // Nothing found, nothing to install.
    EXPECT_FALSE(failing.install({.offered_version = "0.0.700"}).has_value());
}

// The gate's yes/no question becomes a two-button dialog. It is true only for "Update Now";
// "Remind Me Later" and a closed dialog (nullopt) both give false, and errors get a single OK
// button.
TEST(UpdateBinding, OnlyUpdateNowConfirmsAndTheErrorHasOneButton) {
    const struct {
        std::optional<std::string> chosen;
        bool update;
    } cases[] = {{"Update Now", true}, {"Remind Me Later", false}, {std::nullopt, false}};
    for (const auto& c : cases) {
        std::vector<std::vector<std::string>> asked;
        auto services = lib::gate_services({.ask = [&](const std::string&, const std::string&,
                                                       const std::vector<std::string>& buttons) {
            asked.push_back(buttons);
            return c.chosen;
        }});
        EXPECT_EQ(services.ask("Update Mivor", "text"), c.update) << c.chosen.value_or("(closed)");
        services.show_error("Update error", "Update failed:\nx");
        // Both dialogs of one case go through the same ask seam, recorded in call order.
        EXPECT_EQ(asked, (std::vector<std::vector<std::string>>{{"Update Now", "Remind Me Later"}, {"OK"}}));
    }
}

// The endpoint is the default backend host plus the updater path. Install folder and executable
// name are split from the given executable path, and the check URL adds the platform, the CPU
// architecture and the running version.
TEST(UpdateBinding, TheUpdaterIsConfiguredFromTheContext) {
    auto context = app_context::build_app_context(nullptr);
    auto config = lib::updater_config(context, nullptr, "/opt/mivor/mivor");
    ASSERT_TRUE(config.has_value()) << config.error();
    EXPECT_EQ(config->endpoint, app_context::ContextSettings{}.hosts.backend + app_context::kUpdaterPath);
    // Only the key's length is checked, not its content.
    EXPECT_EQ(config->public_key.size(), 152u);
    EXPECT_EQ(config->current_version, "0.0.673");
    EXPECT_EQ(config->install_dir, "/opt/mivor");
    EXPECT_EQ(config->executable_name, "mivor");
    EXPECT_EQ(updater::check_url(*config),
              app_context::ContextSettings{}.hosts.backend + "/updater/linux/" + std::string(updater::arch()) + "/0.0.673");
}

}  // namespace
