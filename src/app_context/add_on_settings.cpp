/*
 * Builds the built-in add-on settings as JSON values, and reads two of them back into typed
 * results. builtin_add_on_settings fills a name-keyed map with JSON objects. deep_link_schemes and
 * updater_settings look up an entry by name and match its fields against fixed key lists. They
 * then convert each field and return the first error, prefixed with the entry's name.
 */
#include "app_context/add_on_settings.h"

#include "base/json/read.h"

namespace app_context {
namespace {

namespace json = base::json;

// Every item must be a string. The first item that is not one ends the read with its error, and
// the strings gathered so far are dropped. An empty array gives an empty vector.
base::Result<std::vector<std::string>> read_strings(const json::Value& value) {
    const auto* array = value.array();
    if (array == nullptr) return base::fail(json::invalid_type(value, "a sequence"));
    std::vector<std::string> strings;
    for (const auto& item : *array) {
        auto text = json::read_string(item);
        if (!text) return std::unexpected(text.error());
        strings.push_back(std::move(*text));
    }
    return strings;
}

// The map's std::less<> comparator lets find take the string_view directly. The returned pointer
// points into `settings`, which must outlive it.
base::Result<const json::Value*> entry(const AddOnSettings& settings, std::string_view name) {
    const auto found = settings.entries.find(name);
    if (found == settings.entries.end()) return base::fail("no settings for the ", name, " add-on");
    return &found->second;
}

// The value is read at two levels: the entry's "desktop" object, then its "schemes" array. An
// absent "desktop" comes back as a null slot, which is reported as a missing field rather than
// read as an empty list.
base::Result<std::vector<std::string>> read_schemes(const json::Value& value) {
    static constexpr json::FieldKey keys[] = {{"desktop"}};
    auto fields = json::match_fields(value, "struct DeepLinkConfig", keys);
    if (!fields) return std::unexpected(fields.error());
    if ((*fields)[0] == nullptr) return base::fail(json::missing_field("desktop"));
    static constexpr json::FieldKey desktop_keys[] = {{"schemes"}};
    auto desktop = json::match_fields(*(*fields)[0], "struct DesktopProtocol", desktop_keys);
    if (!desktop) return std::unexpected(desktop.error());
    return json::read_required((*desktop)[0], "schemes", read_strings);
}

// When absent, "active" defaults to false and "endpoints" to an empty list, while "pubkey" is
// required. Fields are checked in key-list order, so with malformed endpoints and a missing
// pubkey, the endpoints error is the one returned.
base::Result<UpdaterSettings> read_updater(const json::Value& value) {
    static constexpr json::FieldKey keys[] = {{"active"}, {"endpoints"}, {"pubkey"}};
    auto fields = json::match_fields(value, "struct UpdaterConfig", keys);
    if (!fields) return std::unexpected(fields.error());
    auto active = json::read_or((*fields)[0], json::read_bool, false);
    if (!active) return std::unexpected(active.error());
    auto endpoints = json::read_or((*fields)[1], read_strings, std::vector<std::string>{});
    if (!endpoints) return std::unexpected(endpoints.error());
    auto pubkey = json::read_required((*fields)[2], "pubkey", json::read_string);
    if (!pubkey) return std::unexpected(pubkey.error());
    return UpdaterSettings{*active, std::move(*endpoints), std::move(*pubkey)};
}

}  // namespace

AddOnSettings builtin_add_on_settings(const ContextSettings& settings) {
    AddOnSettings add_ons;
    add_ons.entries["deep-link"] = json::Object{
        {"desktop", json::Object{{"schemes", json::Array{kDeepLinkScheme}}}},
        {"mobile", json::Array{}},
    };
    add_ons.entries["updater"] = json::Object{
        {"active", true},
        {"endpoints", json::Array{settings.hosts.backend + kUpdaterPath}},
        {"pubkey", settings.updater_public_key},
        {"windows", json::Object{{"installMode", "passive"}}},
    };
    return add_ons;
}

base::Result<std::vector<std::string>> deep_link_schemes(const AddOnSettings& settings) {
    auto value = entry(settings, "deep-link");
    if (!value) return std::unexpected(value.error());
    // base::context prefixes a reader's error with the entry name, but an absent entry's error
    // from `entry` is returned without that prefix.
    return base::context("deep-link settings: ", read_schemes(**value));
}

base::Result<UpdaterSettings> updater_settings(const AddOnSettings& settings) {
    auto value = entry(settings, "updater");
    if (!value) return std::unexpected(value.error());
    return base::context("updater settings: ", read_updater(**value));
}

}  // namespace app_context
