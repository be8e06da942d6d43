/*
 * Turns the shared application context into the shell's configuration. shell_config resolves the
 * asset scope against this user's standard folders and fills in the identity and the policy. It
 * then installs two closures, the asset opener built by asset_opener and the access check, each
 * keeping what it needs alive by capture.
 */
#include "lib/shell_context.h"

#include "assets/serving.h"

namespace lib {

platform::shell::AssetOpen asset_opener(app_context::ResolvedAssetScope scope) {
    namespace shell = platform::shell;
    return [scope = std::move(scope)](const std::string& path) -> std::expected<shell::OpenedAsset, shell::AssetRefusal> {
        auto file = app_context::open_in_scope(scope, path);
        if (file) return shell::OpenedAsset{std::move(file->fd), file->size};
        // Only an Outside refusal stays Outside; every other refusal kind becomes Unreadable,
        // which the shell answers as not found.
        if (file.error().kind == app_context::ScopeRefusal::Kind::Outside)
            return std::unexpected(shell::AssetRefusal::Outside);
        return std::unexpected(shell::AssetRefusal::Unreadable);
    };
}

base::Result<platform::shell::ShellConfig> shell_config(std::shared_ptr<const app_context::AppContext> context) {
    const auto& config = context->config;
    auto dirs = app_context::standard_scope_dirs(config.identifier);
    if (!dirs) return std::unexpected(dirs.error());  // already says "asset scope folders: "
    auto scope = app_context::resolve(config.security.asset_scope, *dirs);
    // A scope that fails to resolve fails the whole config instead of leaving the shell without a
    // scope.
    if (!scope) return base::fail("asset scope: ", scope.error());

    platform::shell::ShellConfig shell;
    shell.application_id = config.identifier;
    shell.product_name = config.product_name;
    shell.version = config.version;
    shell.content_security_policy = app_context::header_value(config.security.production_policy);
    // The front end's files, each document with the policy its own script hashes extend.
    if (context->assets) shell.assets = assets::shell_lookup(context->assets, config.security.production_policy);
    shell.asset_scope = asset_opener(std::move(*scope));
    // The context is shared with the check so the table outlives every call the shell makes.
    shell.access = [context](const platform::shell::AccessRequest& request) {
        const app_context::AccessRequest asked{request.command_key, request.caller.window_label,
                                               request.caller.webview_label, request.caller.local};
        // Only whether the check passed reaches the shell; the reason for a refusal is dropped
        // here.
        return app_context::check_access(context->capabilities.resolved, asked).has_value();
    };
    return shell;
}

}  // namespace lib
