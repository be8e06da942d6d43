// The program's updater: asks the update service whether a newer release exists, then downloads
// its package, verifies the package's signature against the key the program carries and swaps
// it in for the installed program. Every request goes over https; nothing on disk changes until
// the package is verified, and the installed folder is swapped in one rename. The signature's
// trusted comment names the release's version and package file, and the manifest must say the
// same (minisign.h); only a folder of the program's own is swapped (install_folder.h).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/http/transport.h"
#include "updater/release_manifest.h"

namespace updater {

struct Config {
    // The release service's address with "{{target}}", "{{arch}}" and "{{current_version}}".
    std::string endpoint;
    std::string public_key;       // the Base64 text of the minisign public key file
    std::string current_version;  // the running version
    // The folder the program is installed as; a release package is a gzip tar of its contents.
    std::filesystem::path install_dir;
    // The program's file in that folder: what the package must hold and what starts after it.
    std::string executable_name = "mivor";
    std::shared_ptr<platform::http::Agent> agent;
    std::string tar_program = "/usr/bin/tar";
    std::chrono::milliseconds connect_limit{15'000};
    std::chrono::milliseconds stall_limit{60'000};
};

// A release newer than the running version.
struct Update {
    ReleaseManifest release;
    std::string current_version;
};

// This build's target and architecture as the endpoint names them.
inline constexpr std::string_view kTarget = "linux";
std::string_view arch();

// The endpoint with its three placeholders filled in.
std::string check_url(const Config& config);

// The program's file in the installed folder; after an install, the new version's.
std::filesystem::path installed_executable(const Config& config);

// Asks the service: 204 is no update, 200 a manifest. Only a release strictly newer than the
// running version is offered; anything else is no update. A manifest whose signature is not the
// program's key's, or whose version or package file differ from what the signature's trusted
// comment names, is an error.
base::Result<std::optional<Update>> check(const Config& config);

// Refuses a folder that is not the program's own before anything else, then downloads the
// package beside the installed folder, verifies it and its release binding, unpacks it into a
// staging folder there, checks that the package lists what it holds and holds the executable, and
// exchanges the two folders. On any failure the installed folder is untouched and what this call
// created is removed.
base::Status download_and_install(const Config& config, const Update& update);

}  // namespace updater
