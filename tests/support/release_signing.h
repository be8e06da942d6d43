// Releases of the program for the update tests: a throw-away minisign key, a release folder
// packed as the update service serves it, its signature and the manifest that offers it.
// Header-only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/files.h"
#include "base/process.h"
#include "base/result.h"

namespace testing_release {

inline base::Status run_tool(const std::string& program, std::vector<std::string> args) {
    auto out = base::run({.program = program, .args = std::move(args)});
    if (!out) return std::unexpected(out.error());
    if (!out->success()) return base::fail(program, ": ", out->stderr_bytes);
    return {};
}

// A key pair in `folder` (k.pub, k.key). Answers the public key file's Base64 text, the form the
// program carries.
inline base::Result<std::string> make_key(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    if (auto made = run_tool("minisign", {"-G", "-W", "-p", (folder / "k.pub").string(), "-s", (folder / "k.key").string()});
        !made)
        return std::unexpected(made.error());
    auto pub = base::read_file(folder / "k.pub");
    if (!pub) return std::unexpected(pub.error());
    return base::base64::encode(std::span(reinterpret_cast<const uint8_t*>(pub->data()), pub->size()));
}

// The signature file's text for `file`, made with the key in `key_folder`.
inline base::Result<std::string> sign(const std::filesystem::path& key_folder, const std::filesystem::path& file,
                                      const std::string& trusted_comment) {
    const auto signature = file.string() + ".minisig";
    if (auto signed_ = run_tool("minisign", {"-S", "-s", (key_folder / "k.key").string(), "-m", file.string(), "-x",
                                             signature, "-t", trusted_comment});
        !signed_)
        return std::unexpected(signed_.error());
    return base::read_file(signature);
}

// A gzip tar of the folder's contents, as a release package holds them.
inline base::Status pack(const std::filesystem::path& folder, const std::filesystem::path& package) {
    return run_tool("/usr/bin/tar", {"-c", "-z", "-f", package.string(), "-C", folder.string(), "."});
}

// The service's answer that offers a release.
inline std::string manifest(const std::string& version, const std::string& url, const std::string& signature) {
    std::string escaped;
    for (char c : signature) escaped += c == '\n' ? std::string("\\n") : c == '\t' ? std::string("\\t") : std::string(1, c);
    return R"({"version":")" + version + R"(","notes":"Faster.","pub_date":null,"url":")" + url +
           R"(","signature":")" + escaped + "\"}";
}

}  // namespace testing_release
