/*
 * Assembles the program's read-only context from constants and the given settings. Each derived
 * text is checked as it is built, and any failure panics instead of returning an error.
 * build_app_context is the single entry point, and each helper in the anonymous namespace supplies
 * one piece from fixed values.
 */
#include "app_context/app_context.h"

#include "base/panic.h"

namespace app_context {
namespace {

// Unwraps a Result or panics with its error. It is applied to texts fixed in this file, so the
// panic is reached only if one of them stops parsing.
template <class T>
T or_panic(base::Result<T> result) {
    if (!result) base::panic(result.error());
    return std::move(*result);
}

SecurityFlags security_flags() { return {}; }

BuildSettings build_settings() {
    // dev_server is parsed from dev_url after the struct is built, so the two fields always
    // describe the same URL.
    BuildSettings build{.dev_url = "http://localhost:1420/", .frontend_dist = "../dist"};
    build.dev_server = or_panic(parse_http_url(build.dev_url));
    return build;
}

PackageIdentity package_identity() {
    return {
        .name = kProductName,
        .version = or_panic(parse_version(kVersion)),
        .authors = "Tarnwick",
        .description = kProductName,
        .short_name = "mivor",
    };
}

}  // namespace

AppContext build_app_context(std::shared_ptr<const AssetTable> assets, const ContextSettings& settings) {
    // The settings are checked before anything is built, so no policy is ever derived from hosts
    // that failed the check.
    if (auto ok = check_settings(settings); !ok) base::panic("context settings: " + ok.error());
    // Built in this order: identity, policies, scope, capability reference,
    // flags, build settings, icons, add-ons, package identity, capability
    // tables, assembly.
    BuiltInConfig config{
        .product_name = kProductName,
        .version = kVersion,
        .identifier = kIdentifier,
    };
    config.security.production_policy = production_policy(settings.hosts);
    config.security.development_policy = development_policy(settings.hosts);
    config.security.asset_scope = builtin_asset_scope();
    // Each allow glob is parsed only so that a malformed one panics here. The parsed form is
    // discarded, and the scope keeps the texts.
    for (const auto& glob : config.security.asset_scope.allow) (void)or_panic(parse_scope_glob(glob));
    config.security.capabilities = {"default"};
    config.security.flags = security_flags();
    config.build = build_settings();
    config.packaging_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                              "icons/icon.ico"};
    // The updater entry takes its endpoint and public key from `settings`, so those values are
    // baked into the context here.
    config.add_ons = builtin_add_on_settings(settings);
    auto package = package_identity();
    auto capabilities = builtin_capability_tables();
    return AppContext{
        .config = std::move(config),
        .assets = std::move(assets),
        .default_window_icon = default_window_icon(),
        .package = std::move(package),
        .ipc_pattern = IpcPattern::Direct,
        .capabilities = std::move(capabilities),
    };
}

}  // namespace app_context
