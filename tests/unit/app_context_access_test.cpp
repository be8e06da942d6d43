/*
 * Tests the built-in capability tables and the access checks built on them: which command keys are
 * granted to which window and webview labels, how grants become URL scopes for the opener, and the
 * glob matching that labels and URLs rely on. The tables are built once and shared by every test,
 * and checks read the resolved table. check_access answers the matching grants or an error text,
 * and check_open_url and command_scope take those grants. The table-driven tests use SCOPED_TRACE
 * so that a failure names its case.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "app_context/capabilities.h"
#include "app_context/wildcard.h"

namespace {

using namespace app_context;

// Built on first use and kept for the process; a function-local static is initialised once even
// across threads, and no test changes it.
const CapabilityTables& tables() {
    static const CapabilityTables built = builtin_capability_tables();
    return built;
}
const CapabilityTable& table() { return tables().resolved; }

// Every allowed key holds local-only grants for the same nine label patterns and no webview
// patterns; only the second open_url grant carries a scope id. 138 keys with 140 grants means two
// keys hold two grants each: open_url and dialog message.
TEST(Capabilities, DefaultCapabilityHas138KeysAnd140LocalGrantsForTheNineWindows) {
    const std::vector<std::string> windows = {
        "camera-overlay",   "capture-launcher",  "debugger",         "main",           "monitor-overlay-*",
        "post-capture-hud", "recorder-controls", "region-overlay-*", "window-picker-*",
    };
    size_t grants = 0;
    std::map<std::string, size_t> per_namespace;
    for (const auto& [key, list] : table().allowed_commands) {
        ++per_namespace[std::string(command_namespace(key))];
        for (const auto& grant : list) {
            ++grants;
            EXPECT_EQ(grant.context, ExecutionContext::Local) << key;
            EXPECT_EQ(grant.windows, windows) << key;
            EXPECT_TRUE(grant.webviews.empty()) << key;
            // Comparing addresses picks the element at index 1 itself, not an equal grant
            // elsewhere in the list.
            EXPECT_EQ(grant.scope_id.has_value(), key == "plugin:opener|open_url" && &grant == &list[1]) << key;
        }
    }
    EXPECT_EQ(table().allowed_commands.size(), 138u);
    EXPECT_EQ(grants, 140u);
    // The counts add up to 138, one per key; the namespace is the text between plugin: and the
    // bar.
    const std::map<std::string, size_t> expected = {
        {"app", 8},      {"autostart", 3}, {"clipboard-manager", 3}, {"deep-link", 1}, {"dialog", 2},
        {"event", 4},    {"global-shortcut", 3}, {"image", 5},       {"menu", 22},     {"notification", 17},
        {"opener", 2},   {"path", 8},      {"process", 2},           {"resources", 1}, {"tray", 12},
        {"updater", 4},  {"webview", 5},   {"window", 36},
    };
    EXPECT_EQ(per_namespace, expected);
    EXPECT_EQ(table().allowed_commands.at("plugin:dialog|message").size(), 2u);
    EXPECT_TRUE(table().denied_commands.empty());
    ASSERT_EQ(table().command_scopes.size(), 1u);
    // The one command scope, under id 1, allows the system-preferences pattern and mailto; the
    // empty second brace is its deny list.
    EXPECT_EQ(table().command_scopes.at(1),
              (UrlScope{{{"x-apple.systempreferences:*"}, {"mailto:*"}}, {}}));
    ASSERT_EQ(table().global_scopes.size(), 1u);
    EXPECT_EQ(table().global_scopes.at("opener"),
              (UrlScope{{{"mailto:*"}, {"tel:*"}, {"http://*"}, {"https://*"}}, {}}));
}

// The comparison covers order too; the expected list is alphabetical.
TEST(Capabilities, CarriesTheTwentyPermissionManifests) {
    std::vector<std::string> names;
    for (const auto& manifest : tables().manifests) names.push_back(manifest.name_space);
    const std::vector<std::string> expected = {
        "autostart",  "clipboard-manager", "core",         "core:app",       "core:event",
        "core:image", "core:menu",         "core:path",    "core:resources", "core:tray",
        "core:webview", "core:window",     "deep-link",    "dialog",         "global-shortcut",
        "notification", "opener",          "process",      "updater",        "window-state",
    };
    EXPECT_EQ(names, expected);
}

TEST(AccessCheck, AllowsGrantedKeysFromOurWindowsOnly) {
    struct Case {
        const char* name;
        const char* command;
        const char* window;
        bool local;
        std::optional<size_t> grants;  // none: refused
    };
    // grants is the count of matching grants answered. An app's own command (no plugin: prefix)
    // passes from a local page with 0 grants and is refused from a remote one. The two equal
    // dialog message grants count once. window-picker fails window-picker-* because the hyphen is
    // literal.
    const Case cases[] = {
        {"allowed key from main", "plugin:window|set_size", "main", true, 1},
        {"window picker with a request id", "plugin:window|set_size", "window-picker-7f3a-22", true, 1},
        {"region overlay of a monitor", "plugin:event|listen", "region-overlay-2", true, 1},
        {"exact label", "plugin:path|join", "post-capture-hud", true, 1},
        {"hide is not granted", "plugin:window|hide", "main", true, std::nullopt},
        {"destroy is not granted", "plugin:window|destroy", "main", true, std::nullopt},
        {"unknown namespace", "plugin:fs|read_file", "main", true, std::nullopt},
        {"label outside the globs", "plugin:window|set_size", "settings", true, std::nullopt},
        {"glob prefix alone is not a label of it", "plugin:window|show", "window-picker", true, std::nullopt},
        {"exact labels take no suffix", "plugin:window|show", "main-2", true, std::nullopt},
        {"remote page in our window", "plugin:window|set_size", "main", false, std::nullopt},
        {"own command from our page", "start_video_recording", "any-label", true, 0},
        {"own command from a remote page", "start_video_recording", "main", false, std::nullopt},
        {"equal message grants count once", "plugin:dialog|message", "debugger", true, 1},
        {"both opener grants", "plugin:opener|open_url", "main", true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The label is passed twice, as window and as webview, followed by whether the page is
        // local.
        const auto answer = check_access(table(), {c.command, c.window, c.window, c.local});
        if (!c.grants) {
            ASSERT_FALSE(answer.has_value());
            EXPECT_EQ(answer.error(), std::string("Command ") + c.command + " not allowed by ACL");
        } else {
            ASSERT_TRUE(answer.has_value()) << answer.error();
            EXPECT_EQ(answer->size(), *c.grants);
        }
    }
}

// A grant by webview glob is checked against the webview label, not the window: panel-1 as webview
// passes, as window it fails. The denial for debugger overrides the * allow.
TEST(AccessCheck, WebViewGlobsAndDenialsAreHonoured) {
    CapabilityTable custom;
    const CommandGrant by_webview{.context = ExecutionContext::Local, .webviews = {"panel-*"}};
    const CommandGrant everywhere{.context = ExecutionContext::Local, .windows = {"*"}};
    custom.allowed_commands["plugin:window|show"] = {by_webview};
    custom.allowed_commands["plugin:window|title"] = {everywhere};
    custom.denied_commands["plugin:window|title"] = {CommandGrant{.windows = {"debugger"}}};
    EXPECT_TRUE(check_access(custom, {"plugin:window|show", "main", "panel-1", true}));
    EXPECT_FALSE(check_access(custom, {"plugin:window|show", "panel-1", "main", true}));
    EXPECT_TRUE(check_access(custom, {"plugin:window|title", "main", "main", true}));
    EXPECT_EQ(check_access(custom, {"plugin:window|title", "debugger", "debugger", true}).error(),
              "Command plugin:window|title not allowed by ACL");
}

// Grants from main are fetched once, then each URL is matched against their scope as plain text
// with *, so a leading space, an upper-case scheme or https: without the slashes fail.
TEST(OpenerScope, OpensWebMailPhoneAndThePrivacySettingsOnly) {
    const auto grants = check_access(table(), {"plugin:opener|open_url", "main", "main", true});
    ASSERT_TRUE(grants);
    struct Case {
        const char* url;
        bool opens;
    };
    const Case cases[] = {
        {"https://example.com/pricing?plan=team", true},
        {"http://127.0.0.1:8080/", true},
        {"mailto:support@example.com", true},
        {"tel:+441234567890", true},
        {"x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/file", false},
        {"https:example.com", false},
        {" https://example.com", false},
        // Patterns compare text: an upper-case scheme is not one of ours.
        {"HTTPS://example.com", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto answer = check_open_url(table(), *grants, c.url);
        EXPECT_EQ(answer.has_value(), c.opens);
        if (!c.opens) {
            EXPECT_EQ(answer.error(), std::string("Not allowed to open url ") + c.url);
        }
    }
}

// open_url[0] alone lacks the scope id, so the settings pattern is missing; adding open_url[1]
// brings in command scope 1. The global opener scope has 4 allows and the command scope 2; mailto
// is in both and joins once, 4 + 2 - 1 = 5.
TEST(OpenerScope, PrivacySettingsComeFromTheScopedGrantAndEntriesJoinOnce) {
    const auto& open_url = table().allowed_commands.at("plugin:opener|open_url");
    const Grants unscoped = {&open_url[0]};
    const Grants both = {&open_url[0], &open_url[1]};
    const auto settings = "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
    EXPECT_FALSE(check_open_url(table(), unscoped, settings));
    EXPECT_TRUE(check_open_url(table(), both, settings));
    const auto scope = command_scope(table(), "opener", both);
    EXPECT_EQ(scope.allow.size(), 5u);  // "mailto:*" is in both scopes
    // A namespace without a global scope gets only what the grants name.
    EXPECT_EQ(command_scope(table(), "window", both), table().command_scopes.at(1));
    EXPECT_EQ(command_scope(table(), "window", unscoped), UrlScope{});
}

// A URL matching both lists is refused: the deny entry outweighs the allow.
TEST(OpenerScope, DenyEntriesWin) {
    const UrlScope scope{{{"https://*"}}, {{"https://blocked.example/*"}}};
    EXPECT_TRUE(url_allowed(scope, "https://ok.example/a"));
    EXPECT_FALSE(url_allowed(scope, "https://blocked.example/a"));
}

// The pattern must cover the whole text: x*y against xyyx fails because the text must end in y,
// and an empty pattern matches only empty text.
TEST(Wildcard, StarMatchesAnyRunIncludingNone) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"main", "main", true},          {"main", "mai", false},         {"a*", "a", true},
        {"*", "", true},                 {"", "", true},                 {"", "x", false},
        {"a*b*c", "aXbYbZc", true},      {"a*b*c", "aXbYc d", false},    {"*-*", "region-overlay-1", true},
        {"x*y", "xyyy", true},           {"x*y", "xyyx", false},         {"**", "anything/at/all", true},
    };
    for (const auto& c : cases) EXPECT_EQ(wildcard_match(c.pattern, c.text), c.matches) << c.pattern << " " << c.text;
}

// command_namespace answers empty for a key with no bar and for a key without the plugin: prefix;
// check_label_glob refuses an empty glob and names the character it does not accept.
TEST(CommandKeys, NamespaceAndTexts) {
    EXPECT_EQ(command_key("window", "set_size"), "plugin:window|set_size");
    EXPECT_EQ(command_namespace("plugin:clipboard-manager|read_text"), "clipboard-manager");
    EXPECT_EQ(command_namespace("plugin:broken"), "");
    EXPECT_EQ(command_namespace("start_video_recording"), "");
    EXPECT_EQ(command_not_found("nope"), "Command nope not found");
    EXPECT_TRUE(check_label_glob("window-picker-*"));
    EXPECT_FALSE(check_label_glob(""));
    EXPECT_EQ(check_label_glob("main window").error(), "label glob `main window`: character ` ` not allowed");
}

}  // namespace
