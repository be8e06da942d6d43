// The read-only data the shell needs to start the program: identity and
// version, the built-in configuration (security policies, asset scope, add-on
// settings, icons), the capability tables and the front end's files. Built once
// at start-up, from data compiled into the program: nothing is read from disk
// or from the environment, and nothing changes it afterwards.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_context/add_on_settings.h"
#include "app_context/asset_scope.h"
#include "app_context/asset_table.h"
#include "app_context/capabilities.h"
#include "app_context/http_url.h"
#include "app_context/security_policy.h"
#include "app_context/settings.h"
#include "app_context/version.h"
#include "app_context/window_icon.h"

namespace app_context {

inline constexpr const char* kProductName = "Mivor";
// The release this build is (release_version.cpp). A program may carry its own definition, which
// the linker then takes in place of the library's: the update tests build the program as two
// releases this way.
extern const char kVersion[];
// Also the last component of the application-data folder.
inline constexpr const char* kIdentifier = "com.tarnwick.mivor";

// Commands reach the native side straight from the page, with no isolating frame.
enum class IpcPattern { Direct };

struct SecurityFlags {
    bool freeze_prototype = false;                   // no prototype-freezing script in pages
    bool disable_served_policy_modification = false;  // served documents get their script hashes
    bool asset_protocol_enabled = false;             // not consulted: every web view serves `asset`
    IpcPattern ipc_pattern = IpcPattern::Direct;
    bool macos_private_api = true;                   // transparent web views on macOS
    bool global_api_in_pages = false;                // the front end carries its own calling code
    bool gtk_application_id = false;                 // the identifier is not forced as GTK application id
    // No extra response headers, no application-directory overrides.
};

struct SecurityConfig {
    SecurityPolicy production_policy;   // the embedded front end
    SecurityPolicy development_policy;  // pages from the development server
    SecurityFlags flags;
    AssetScope asset_scope;
    std::vector<std::string> capabilities;  // names: {"default"}
};

struct BuildSettings {
    std::string dev_url;  // "http://localhost:1420/"
    HttpUrl dev_server;   // dev_url, parsed
    std::string frontend_dist;  // "../dist", relative to the configuration
};

struct BuiltInConfig {
    std::string product_name;
    std::optional<std::string> main_executable_name;
    std::string version;
    std::string identifier;
    std::optional<std::string> schema;
    // Windows the configuration declares: none, every window is made by code.
    std::vector<std::string> declared_windows;
    SecurityConfig security;
    BuildSettings build;
    std::vector<std::string> packaging_icons;
    AddOnSettings add_ons;
};

struct PackageIdentity {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string short_name;
};

struct AppContext {
    BuiltInConfig config;
    std::shared_ptr<const AssetTable> assets;  // may be null: no front end to serve
    WindowIcon default_window_icon;            // for every window that sets none
    std::optional<WindowIcon> app_icon;        // none
    std::optional<WindowIcon> tray_icon;       // none: the tray draws its own
    PackageIdentity package;
    IpcPattern ipc_pattern = IpcPattern::Direct;
    CapabilityTables capabilities;
    std::vector<std::string> global_scripts;  // none
};

// Builds the context around the asset table. The version text, the
// development URL, the settings and the window globs are checked on the way;
// one that does not parse panics (the built-in texts always parse). Called
// once, before the application is built.
AppContext build_app_context(std::shared_ptr<const AssetTable> assets, const ContextSettings& settings = {});

}  // namespace app_context
