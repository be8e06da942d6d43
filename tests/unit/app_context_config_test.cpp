/*
 * Unit tests for the app context's configuration helpers. They cover content-security policies
 * built from a set of HTTPS hosts, strict semantic-version parsing, settings checks, HTTP URL
 * parsing, and the whole context that build_app_context assembles. Policies are compared as maps
 * from directive name to source list, and header_value renders them as text. Settings errors come
 * back as error strings, and build_app_context turns a bad setting into a process exit with code
 * 101, which the death test at the end relies on. test_hosts gives every host a distinct value, so
 * each expected directive shows which setting fed it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "app_context/app_context.h"
#include "base/json/write.h"
#include "commands/app_dirs.h"

namespace {

using namespace app_context;

// Every setting gets its own host so its place in the policy is visible; crash_ingest carries a
// port to show that ports pass through unchanged.
HostSettings test_hosts() {
    return {
        .backend = "https://api.test",
        .sign_in = "https://login.test",
        .sign_in_images = "https://img.login.test",
        .avatar_image_domain = "avatars.test",
        .crash_ingest = "https://crash.test:8443",
        .framed = "https://www.test",
    };
}

TEST(SecurityPolicies, ProductionHasItsThirteenDirectivesWithTheHostsInOrder) {
    // Must be the same map type as SecurityPolicy::directives, or EXPECT_EQ could not compare the
    // two whole maps.
    const std::map<std::string, std::string, std::less<>> expected = {
        {"base-uri", "'self'"},
        {"child-src", "'self' blob:"},
        {"connect-src",
         "'self' ipc: http://ipc.localhost blob: data: https://api.test https://login.test https://crash.test:8443"},
        {"default-src", "'self'"},
        {"font-src", "'self' data:"},
        {"form-action", "'self'"},
        {"frame-src", "'self' https://www.test"},
        {"img-src",
         "'self' asset: http://asset.localhost blob: data: https://api.test https://img.login.test "
         "https://*.avatars.test"},
        {"media-src", "'self' asset: http://asset.localhost blob: data: https://api.test"},
        {"object-src", "'none'"},
        {"script-src", "'self' blob: https://login.test"},
        {"style-src", "'self' 'unsafe-inline'"},
        {"worker-src", "'self' blob:"},
    };
    EXPECT_EQ(production_policy(test_hosts()).directives, expected);
}

// The development policy equals production except for two directives, which get the dev server's
// http and ws origins appended after the production sources.
TEST(SecurityPolicies, DevelopmentAddsTheDevServerToConnectAndScriptOnly) {
    const auto production = production_policy(test_hosts());
    const auto development = development_policy(test_hosts());
    ASSERT_EQ(development.directives.size(), 13u);
    // SCOPED_TRACE puts the directive name into any failure, so a mismatch points at one directive
    // out of the 13.
    for (const auto& [name, sources] : development.directives) {
        SCOPED_TRACE(name);
        const auto& base = production.directives.at(name);
        if (name == "connect-src")
            EXPECT_EQ(sources, base + " http://localhost:1420 ws://localhost:1420");
        else if (name == "script-src")
            EXPECT_EQ(sources, base + " 'unsafe-eval' http://localhost:1420 ws://localhost:1420");
        else
            EXPECT_EQ(sources, base);
    }
    // The extra script token must come only from the development policy, never from production.
    EXPECT_EQ(production.directives.at("script-src").find("unsafe-eval"), std::string::npos);
}

// with_sources appends to an existing directive after its current sources, or adds the directive
// when it is absent. header_value joins directives in name order with "; ", so worker-src ends up
// last even though it was added last.
TEST(SecurityPolicies, HeaderValueWithScriptHashes) {
    SecurityPolicy policy;
    policy.directives = {{"default-src", "'self'"}, {"script-src", "'self'"}, {"object-src", "'none'"}};
    const std::array<std::string, 2> hashes = {"'sha256-AAA='", "'sha256-BBB='"};
    EXPECT_EQ(header_value(with_sources(policy, "script-src", hashes)),
              "default-src 'self'; object-src 'none'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='");
    EXPECT_EQ(header_value(with_sources(policy, "worker-src", hashes)),
              "default-src 'self'; object-src 'none'; script-src 'self'; worker-src 'sha256-AAA=' 'sha256-BBB='");
}

// The numeric parts fill the first three fields, and the text after '-' and '+' fills the last
// two; to_string rebuilds the same text.
TEST(Versions, ParseSemanticVersionsStrictly) {
    auto version = parse_version("0.0.673");
    ASSERT_TRUE(version);
    EXPECT_EQ(*version, (SemanticVersion{0, 0, 673, "", ""}));
    version = parse_version("1.20.3-rc.1+build-7.0042");
    ASSERT_TRUE(version);
    EXPECT_EQ(*version, (SemanticVersion{1, 20, 3, "rc.1", "build-7.0042"}));
    EXPECT_EQ(to_string(*version), "1.20.3-rc.1+build-7.0042");
    // The largest 64-bit value still parses; one more is refused further down as not fitting 64
    // bits.
    EXPECT_EQ(parse_version("18446744073709551615.0.0")->major, 18446744073709551615u);
    struct Case {
        const char* text;
        const char* why;
    };
    // Build metadata may keep leading zeros ("0042" above), but numeric pre-release identifiers
    // may not. Surrounding spaces are not trimmed; they make the number part invalid.
    const Case refused[] = {
        {"", "expected major.minor.patch"},
        {"1.2", "expected major.minor.patch"},
        {"1.2.3.4", "expected major.minor.patch"},
        {"01.2.3", "major version has a leading zero"},
        {"1.x.3", "minor version is not a number"},
        {" 1.2.3", "major version is not a number"},
        {"1.2.3 ", "patch version is not a number"},
        {"18446744073709551616.0.0", "major version does not fit 64 bits"},
        {"1.2.3-", "pre-release has an empty identifier"},
        {"1.2.3-a..b", "pre-release has an empty identifier"},
        {"1.2.3-01", "pre-release has a number with a leading zero"},
        {"1.2.3-a_b", "pre-release has a character outside [0-9A-Za-z-]"},
        {"1.2.3+", "build metadata has an empty identifier"},
    };
    // Each message is "invalid version `<text>`: " followed by the reason, so the input is echoed
    // even when it is empty.
    for (const auto& c : refused)
        EXPECT_EQ(parse_version(c.text).error(), std::string("invalid version `") + c.text + "`: " + c.why);
}

// Default settings pass the check; each case breaks exactly one field, and the message names that
// field first.
TEST(Settings, HostsMustBeBareHttpsOriginsAndTheKeyBase64) {
    EXPECT_TRUE(check_settings({}));
    struct Case {
        const char* name;
        ContextSettings settings;
        const char* error;
    };
    auto with_backend = [](const char* backend) {
        ContextSettings s;
        s.hosts.backend = backend;
        return s;
    };
    ContextSettings bad_avatar;
    bad_avatar.hosts.avatar_image_domain = "*.avatars.test";
    ContextSettings bad_key;
    bad_key.updater_public_key = "not base64!";
    const Case cases[] = {
        {"plain http", with_backend("http://api.test"),
         "backend: `http://api.test` is not an https origin (https://host[:port])"},
        {"a path", with_backend("https://api.test/v1"),
         "backend: `https://api.test/v1` is not an https origin (https://host[:port])"},
        {"directive injection", with_backend("https://a.test; script-src *"),
         "backend: `https://a.test; script-src *` is not an https origin (https://host[:port])"},
        {"bad port", with_backend("https://api.test:99999"),
         "backend: `https://api.test:99999` is not an https origin (https://host[:port])"},
        {"wildcard domain", bad_avatar, "avatar_image_domain: `*.avatars.test` is not a domain name"},
        {"key", bad_key, "updater_public_key: not a Base64 text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check_settings(c.settings).error(), c.error);
    }
}

// parse_http_url fills in port 443 for https and path "/" when they are left out. It refuses port
// 0 and any query or fragment.
TEST(HttpUrls, DevelopmentServerUrl) {
    EXPECT_EQ(parse_http_url("http://localhost:1420/"), (HttpUrl{"http", "localhost", 1420, "/"}));
    EXPECT_EQ(parse_http_url("https://a.test"), (HttpUrl{"https", "a.test", 443, "/"}));
    EXPECT_EQ(parse_http_url("localhost:1420").error(), "invalid URL `localhost:1420`: no scheme");
    EXPECT_EQ(parse_http_url("http://:80/").error(), "invalid URL `http://:80/`: no host");
    EXPECT_EQ(parse_http_url("http://h:0/").error(), "invalid URL `http://h:0/`: bad port");
    EXPECT_EQ(parse_http_url("http://h/?q").error(), "invalid URL `http://h/?q`: query or fragment");
}

// With no settings the context uses default HostSettings, so its policies must equal those built
// from HostSettings{} directly.
TEST(AppContextBuild, HoldsTheBuiltInConfiguration) {
    const auto context = build_app_context(nullptr);
    const auto& config = context.config;
    EXPECT_EQ(config.product_name, "Mivor");
    EXPECT_EQ(config.version, "0.0.673");
    EXPECT_EQ(config.identifier, "com.tarnwick.mivor");
    EXPECT_EQ(config.identifier, commands::kBundleId);
    EXPECT_FALSE(config.main_executable_name);
    EXPECT_FALSE(config.schema);
    EXPECT_TRUE(config.declared_windows.empty());
    EXPECT_EQ(config.security.production_policy, production_policy(HostSettings{}));
    EXPECT_EQ(config.security.development_policy, development_policy(HostSettings{}));
    EXPECT_EQ(config.security.asset_scope, builtin_asset_scope());
    EXPECT_EQ(config.security.asset_scope.allow.size(), 4u);
    EXPECT_EQ(config.security.capabilities, std::vector<std::string>{"default"});
    EXPECT_FALSE(config.security.flags.freeze_prototype);
    EXPECT_FALSE(config.security.flags.disable_served_policy_modification);
    EXPECT_FALSE(config.security.flags.global_api_in_pages);
    EXPECT_EQ(config.build.dev_server, (HttpUrl{"http", "localhost", 1420, "/"}));
    EXPECT_EQ(config.build.frontend_dist, "../dist");
    EXPECT_EQ(config.packaging_icons.size(), 5u);

    EXPECT_EQ(context.package.name, "Mivor");
    EXPECT_EQ(context.package.version, (SemanticVersion{0, 0, 673, "", ""}));
    EXPECT_EQ(context.package.description, "Mivor");
    EXPECT_EQ(context.package.short_name, "mivor");
    EXPECT_FALSE(context.package.authors.empty());
    EXPECT_EQ(context.assets, nullptr);
    EXPECT_FALSE(context.app_icon);
    EXPECT_FALSE(context.tray_icon);
    EXPECT_TRUE(context.global_scripts.empty());
    // These counts pin the result of capability resolution; adding or removing a command or
    // manifest changes them.
    EXPECT_EQ(context.capabilities.resolved.allowed_commands.size(), 138u);
    EXPECT_EQ(context.capabilities.manifests.size(), 20u);
}

TEST(AppContextBuild, AddOnSettingsCarryTheSchemeAndTheUpdater) {
    ContextSettings settings;
    settings.hosts.backend = "https://api.test";
    const auto context = build_app_context(nullptr, settings);
    const auto& add_ons = context.config.add_ons.entries;
    ASSERT_EQ(add_ons.size(), 2u);
    // to_compact writes keys in sorted order and no spaces, so the expected text must list desktop
    // before mobile.
    EXPECT_EQ(base::json::to_compact(add_ons.at("deep-link")), R"({"desktop":{"schemes":["mivor"]},"mobile":[]})");
    EXPECT_EQ(deep_link_schemes(context.config.add_ons), std::vector<std::string>{"mivor"});
    const auto updater = updater_settings(context.config.add_ons);
    ASSERT_TRUE(updater) << updater.error();
    EXPECT_TRUE(updater->active);
    // The endpoint is the backend followed by a fixed path; the {{...}} placeholders are kept
    // verbatim in the string.
    EXPECT_EQ(updater->endpoints,
              std::vector<std::string>{"https://api.test/updater/{{target}}/{{arch}}/{{current_version}}"});
    EXPECT_EQ(updater->pubkey, kUpdaterPublicKey);
    // The Base64 of a two-line signature-tool public key file.
    EXPECT_EQ(updater->pubkey.size(), 152u);
    EXPECT_TRUE(updater->pubkey.starts_with("dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkg"));
    // The updater entry holds four keys, written in sorted order: active, endpoints, pubkey,
    // windows.
    EXPECT_EQ(base::json::to_compact(add_ons.at("updater")),
              std::string(R"({"active":true,"endpoints":["https://api.test/updater/{{target}}/{{arch}}/)"
                          R"({{current_version}}"],"pubkey":")") +
                  kUpdaterPublicKey + R"(","windows":{"installMode":"passive"}})");

    // updater_settings names the first missing field, and deep_link_schemes fails when the add-on
    // has no entry at all.
    AddOnSettings broken;
    broken.entries["updater"] = base::json::Object{{"active", true}};
    EXPECT_EQ(updater_settings(broken).error(), "updater settings: missing field `pubkey`");
    EXPECT_EQ(deep_link_schemes(broken).error(), "no settings for the deep-link add-on");
}

// 32 by 32 pixels at 4 bytes each (RGBA) gives 32 * 32 * 4 = 4096 bytes.
TEST(AppContextBuild, DefaultWindowIconIsARedDotOnARoundedTile) {
    const auto icon = build_app_context(nullptr).default_window_icon;
    ASSERT_EQ(icon.width, 32u);
    ASSERT_EQ(icon.height, 32u);
    ASSERT_EQ(icon.rgba.size(), 4096u);
    EXPECT_EQ(icon.rgba.data(), default_window_icon().rgba.data());  // static data, not a copy
    // Pixel (x, y) starts at byte (y * 32 + x) * 4; for example (16, 3) starts at (96 + 16) * 4 =
    // 448.
    auto pixel = [&](int x, int y) { return icon.rgba.subspan(size_t(y * 32 + x) * 4, 4); };
    // Alpha 0 in all four corners is what the rounded tile leaves outside its edge.
    for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(pixel(x, y)[3], 0) << x << "," << y;
    // The centre pixel belongs to the dot, and (16, 3) near the top edge to the tile; both are
    // fully opaque.
    EXPECT_EQ(std::vector<uint8_t>(pixel(16, 16).begin(), pixel(16, 16).end()),
              (std::vector<uint8_t>{0xF0, 0x45, 0x4B, 0xFF}));
    EXPECT_EQ(std::vector<uint8_t>(pixel(16, 3).begin(), pixel(16, 3).end()),
              (std::vector<uint8_t>{0x23, 0x28, 0x37, 0xFF}));
}

// EXPECT_EXIT matches the expected text as a regular expression against stderr, and the message is
// prefixed with "context settings: ".
TEST(AppContextBuildDeathTest, SettingsThatDoNotParsePanic) {
    ContextSettings settings;
    settings.hosts.sign_in = "https://login.test 'unsafe-eval'";
    EXPECT_EXIT((void)build_app_context(nullptr, settings), ::testing::ExitedWithCode(101),
                "context settings: sign_in: `https://login.test 'unsafe-eval'` is not an https origin");
}

}  // namespace
