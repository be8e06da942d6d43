// The path namespace's arithmetic and the folders it resolves, the XDG way.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace platform::shell {

// A base folder by name: "home", "config", "data", "localData", "cache", "temp", "download",
// "appConfig", "appData", "appLocalData", "appCache", "appLog" (app folders end in the identifier;
// the log folder is $XDG_STATE_HOME/<short name>), then `sub` joined to it.
base::Result<std::string> resolve_directory(const std::string& name, const std::string& identifier,
                                            const std::string& sub);
base::Result<std::string> join_paths(const std::vector<std::string>& parts);
// Joined, made absolute against the working folder, then normalised.
base::Result<std::string> resolve_paths(const std::vector<std::string>& parts);
base::Result<std::string> normalize_path(const std::string& path);
base::Result<std::string> path_basename(const std::string& path);
base::Result<std::string> path_dirname(const std::string& path);
// The extension without its dot; a name without one fails.
base::Result<std::string> path_extname(const std::string& path);

}  // namespace platform::shell
