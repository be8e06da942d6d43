// What the shell is built from, taken from the application context: the identity, the production
// Content-Security-Policy, the app-content table served from the context's asset table (when it has
// one), the asset scope bound to this user's folders and the capability check for "plugin:" keys.
// The program adds the dispatch and the navigation policy.
#pragma once

#include <memory>

#include "app_context/app_context.h"
#include "base/result.h"
#include "platform/shell/shell.h"

namespace lib {

// The shell's asset opener over `scope`: app_context::open_in_scope, refusals as the shell answers
// them (outside: 403; missing, unreadable or not a regular file: 404).
platform::shell::AssetOpen asset_opener(app_context::ResolvedAssetScope scope);

// Fails when the asset scope's folders cannot be located (no $HOME and no XDG folders).
[[nodiscard]] base::Result<platform::shell::ShellConfig> shell_config(
    std::shared_ptr<const app_context::AppContext> context);

}  // namespace lib
