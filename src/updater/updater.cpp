/*
 * Checks for and installs updates. check fills in the endpoint URL, fetches and parses the
 * manifest, and binds its version and package file to the signed trusted comment before offering
 * only a newer release. download_and_install repeats those checks on the Update it receives. It
 * then downloads to a hidden temporary file beside the installed folder, verifies it, unpacks it
 * with tar into a hidden staging folder there and exchanges the two folders. Leftovers removes
 * both temporaries when the install returns, whether it succeeded or failed.
 */
#include "updater/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "app_context/http_url.h"
#include "app_context/version.h"
#include "base/fd.h"
#include "base/process.h"
#include "base/utf8.h"
#include "updater/install_folder.h"
#include "updater/minisign.h"

namespace updater {

namespace http = platform::http;

namespace {

// Each search resumes after the inserted text, so a replacement that contains the placeholder is
// not expanded again; "{{arch}}" in ".../{{arch}}/x" with "x86_64" gives ".../x86_64/x".
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A URL that does not parse fails the same way as one with another scheme.
base::Status require_https(std::string_view what, std::string_view url) {
    auto parsed = app_context::parse_http_url(url);
    if (!parsed || parsed->scheme != "https") return base::fail(what, " is not an https URL");
    return {};
}

base::Status require_newer(std::string_view offered, std::string_view running) {
    auto a = app_context::parse_version(offered);
    if (!a) return base::fail("update: ", a.error());
    auto b = app_context::parse_version(running);
    if (!b) return base::fail("update: ", b.error());
    // An equal version is refused too; only a strictly higher precedence passes.
    if (app_context::compare_precedence(*a, *b) <= 0)
        return base::fail("update: version ", offered, " is not newer than the running ", running);
    return {};
}

// The last segment of the package URL's path: what the signer named the package.
std::string package_file_name(std::string_view url) {
    // Takes whatever follows the last "/" of the parsed path: "/dl/pkg-1.tar.gz" gives
    // "pkg-1.tar.gz". An unparsable URL gives "", which can never equal a signed file name because
    // parse_signed_release refuses empty ones.
    auto parsed = app_context::parse_http_url(url);
    if (!parsed) return {};
    const auto slash = parsed->path.rfind('/');
    return parsed->path.substr(slash + 1);
}

// The signed release fields must name exactly the manifest's release.
base::Status check_release_binding(const ReleaseManifest& release, const Signature& signature, const PublicKey& key) {
    auto signed_release = verify_trusted_comment(signature, key);
    if (!signed_release) return std::unexpected(signed_release.error());
    if (signed_release->version != release.version)
        return base::fail("update signature: signed for version ", base::utf8::clip(signed_release->version),
                          ", but the manifest offers ", release.version);
    if (signed_release->file != package_file_name(release.url))
        return base::fail("update signature: signed for the file ", base::utf8::clip(signed_release->file),
                          ", but the manifest's package is ", base::utf8::clip(package_file_name(release.url)));
    return {};
}

// The response limit and the stall limit both take stall_limit.
http::Limits limits(const Config& config) {
    // No total limit: a large package on a slow line is fine as long as it keeps moving.
    return http::Limits{.connect = config.connect_limit, .response = config.stall_limit, .stall = config.stall_limit};
}

std::string transport_error(std::string_view step, const http::Error& error) {
    return std::string(step) + ": " + error.message;
}

// Removes what an install attempt created, whatever happens on the way out.
struct Leftovers {
    // The package file is removed even after a successful install. After an exchange, the folder
    // path holds the old installation, which remove_all deletes. Errors are ignored.
    std::filesystem::path file, folder;
    ~Leftovers() {
        std::error_code ignored;
        if (!file.empty()) std::filesystem::remove(file, ignored);
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
};

base::Result<std::filesystem::path> make_temp(const std::filesystem::path& beside, std::string_view suffix, bool folder) {
    // The hidden name lies in the installed folder's parent, so the later rename stays inside one
    // folder; for install_dir /opt/app and suffix ".staging" the pattern is
    // /opt/.app.staging-XXXXXX.
    std::string pattern = (beside.parent_path() / ("." + beside.filename().string() + std::string(suffix) + "-XXXXXX")).string();
    if (folder) {
        if (::mkdtemp(pattern.data()) == nullptr) return base::fail(base::os_error(errno));
    } else {
        // The descriptor is closed at once; only the empty file and its unique name are kept.
        base::Fd fd(::mkostemp(pattern.data(), O_CLOEXEC));
        if (!fd) return base::fail(base::os_error(errno));
    }
    return std::filesystem::path(pattern);
}

base::Status download(const Config& config, const std::string& url, const std::filesystem::path& to) {
    // Reopens the file make_temp created, truncating it and refusing a symlink in its place.
    base::Fd fd(::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return base::fail("update download: open ", base::utf8::lossy_path(to), ": ", base::os_error(errno));
    // Redirects are not followed, so the package must come from the manifest's own https URL.
    http::Request request{.method = "GET", .url = url, .limits = limits(config), .max_redirects = 0};
    auto response = config.agent->send(request, [&](std::span<const char> bytes) -> base::Status {
        // Loops until the whole chunk is written, continuing after partial writes and retrying on
        // EINTR; a write error is returned to send.
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return base::fail("write package: ", base::os_error(errno));
            bytes = bytes.subspan(size_t(n));
        }
        return {};
    });
    if (!response) return base::fail(transport_error("update download", response.error()));
    // The status is checked only after the body was written, so an error body can be in the file;
    // Leftovers removes it.
    if (response->status != 200)
        return base::fail("update download: the server answered ", std::to_string(response->status));
    // Flushed to disk before verification reads it back.
    if (::fsync(fd.get()) != 0) return base::fail("update download: ", base::os_error(errno));
    return {};
}

base::Status unpack(const Config& config, const std::filesystem::path& package, const std::filesystem::path& into) {
    // --no-same-owner makes the extracted files belong to the running user; tar gets ten minutes.
    auto out = base::run({.program = config.tar_program,
                          .args = {"-x", "-z", "--no-same-owner", "-f", package.string(), "-C", into.string()},
                          .timeout = std::chrono::minutes(10)});
    if (!out) return base::fail("update unpack: ", out.error());
    if (!out->success())
        return base::fail("update unpack: tar ", out->status_text(), ": ",
                          base::utf8::clip(base::utf8::trim(out->stderr_bytes), 200));
    // A tar run that succeeds but extracts nothing is still refused.
    if (std::filesystem::is_empty(into)) return base::fail("update unpack: the package is empty");
    return {};
}

// Puts the staging folder in the installed folder's place in one step; the old contents end up
// at the staging path.
base::Status swap_in(const std::filesystem::path& staging, const std::filesystem::path& install_dir) {
    // The staging folder was made private; the installed one keeps the mode it had.
    struct stat installed {};
    // The staging folder takes the installed folder's permission bits; if stat fails, it keeps its
    // own.
    if (::stat(install_dir.c_str(), &installed) == 0) (void)::chmod(staging.c_str(), installed.st_mode & 07777);
    // RENAME_EXCHANGE swaps both paths atomically, so the install path names either the old folder
    // or the new one at every moment.
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, install_dir.c_str(), RENAME_EXCHANGE) == 0) return {};
    // On ENOENT, a plain rename moves staging into place with nothing to exchange.
    if (errno == ENOENT && ::rename(staging.c_str(), install_dir.c_str()) == 0) return {};
    return base::fail("update install: swap in ", base::utf8::lossy_path(install_dir), ": ", base::os_error(errno));
}

}  // namespace

std::string_view arch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#else
    return "unknown";
#endif
}

std::filesystem::path installed_executable(const Config& config) { return config.install_dir / config.executable_name; }

std::string check_url(const Config& config) {
    // Fills the placeholders in turn: ".../{{target}}/{{arch}}?v={{current_version}}" becomes
    // ".../linux/x86_64?v=0.0.600" on an x86_64 build running 0.0.600.
    std::string url = replace_all(config.endpoint, "{{target}}", kTarget);
    url = replace_all(std::move(url), "{{arch}}", arch());
    return replace_all(std::move(url), "{{current_version}}", config.current_version);
}

base::Result<std::optional<Update>> check(const Config& config) {
    // The key is parsed before any request, so a bad key fails without network traffic.
    auto key = parse_public_key(config.public_key);
    if (!key) return std::unexpected(key.error());
    const std::string url = check_url(config);
    if (auto https = require_https("update endpoint", url); !https) return std::unexpected(https.error());
    // The manifest body is capped at 1 MiB and redirects are not followed.
    http::Request request{.method = "GET",
                          .url = url,
                          .headers = {{"accept", "application/json"}},
                          .limits = limits(config),
                          .max_redirects = 0,
                          .max_body_bytes = 1 << 20};
    auto response = config.agent->send(request);
    if (!response) return base::fail(transport_error("update check", response.error()));
    if (response->status == 204) return std::optional<Update>{};
    if (response->status != 200)
        return base::fail("update check: the update service answered ", std::to_string(response->status));
    auto release = parse_release_manifest(std::string_view(reinterpret_cast<const char*>(response->body.data()),
                                                           response->body.size()));
    if (!release) return std::unexpected(release.error());
    if (auto https = require_https("update package URL", release->url); !https) return std::unexpected(https.error());
    auto signature = parse_signature(release->signature);
    if (!signature) return std::unexpected(signature.error());
    // The binding is checked before the version, so a badly signed manifest is an error even when
    // it is not newer.
    if (auto bound = check_release_binding(*release, *signature, *key); !bound) return std::unexpected(bound.error());
    // Any failure of require_newer here, including an unparsable running version, gives no update
    // rather than an error.
    if (!require_newer(release->version, config.current_version)) return std::optional<Update>{};
    return std::optional<Update>(Update{std::move(*release), config.current_version});
}

base::Status download_and_install(const Config& config, const Update& update) {
    // The checks from check are repeated on the given Update, so an Update not produced by check
    // must pass them as well.
    auto key = parse_public_key(config.public_key);
    if (!key) return std::unexpected(key.error());
    auto signature = parse_signature(update.release.signature);
    if (!signature) return std::unexpected(signature.error());
    if (auto newer = require_newer(update.release.version, config.current_version); !newer) return newer;
    if (auto https = require_https("update package URL", update.release.url); !https) return https;
    if (auto bound = check_release_binding(update.release, *signature, *key); !bound) return bound;
    // The installed folder is vetted before anything is created beside it.
    if (auto own = check_installed_folder(config.install_dir); !own) return own;

    Leftovers leftovers;
    auto package = make_temp(config.install_dir, ".download", false);
    if (!package) return base::fail("update download: ", package.error());
    // Recorded at once, so every later return removes the file.
    leftovers.file = *package;
    if (auto fetched = download(config, update.release.url, *package); !fetched) return fetched;
    // Verified before any staging folder exists or tar runs.
    if (auto verified = verify_file(*package, *signature, *key); !verified) return verified;

    auto staging = make_temp(config.install_dir, ".staging", true);
    if (!staging) return base::fail("update unpack: ", staging.error());
    leftovers.folder = *staging;
    if (auto unpacked = unpack(config, *package, *staging); !unpacked) return unpacked;
    if (auto complete = check_unpacked_release(*staging, config.executable_name); !complete) return complete;
    // After the exchange the staging path holds the old program, which the leftovers remove.
    return swap_in(*staging, config.install_dir);
}

}  // namespace updater
