#include "commands/file_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "app_context/app_context.h"
#include "app_context/asset_scope.h"
#include "base/fd.h"

namespace commands {

namespace fs = std::filesystem;

base::Result<fs::path> readable_path(const std::string& path) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(path, ec);
    if (ec) return base::fail("stat ", path, ": ", base::os_error(ec));
    auto dirs = app_context::standard_scope_dirs(app_context::kIdentifier);
    if (!dirs) return base::fail("stat ", path, ": ", dirs.error());
    auto scope = app_context::resolve(app_context::builtin_asset_scope(), *dirs);
    if (!scope) return base::fail("stat ", path, ": ", scope.error());
    auto allowed = app_context::allowed_asset_path(*scope, canonical);
    if (!allowed) return base::fail("stat ", path, ": outside the folders mivor may read");
    return *allowed;
}

base::Result<base::json::Value> file_metadata(const std::string& path) {
    auto canonical = readable_path(path);
    if (!canonical) return std::unexpected(std::move(canonical.error()));
    struct stat info {};
    if (::stat(canonical->c_str(), &info) != 0) return base::fail("stat ", path, ": ", base::last_os_error());
    if (!S_ISREG(info.st_mode)) return base::fail(path, " is not a file");
    return base::json::Object{{"size_bytes", uint64_t(info.st_size)}};
}

void append_json_bytes(std::string& out, std::string_view bytes, bool first) {
    // The text of every byte value, so each costs one table look-up and one append.
    static const auto texts = [] {
        std::array<std::string, 256> t;
        for (int i = 0; i < 256; ++i) t[i] = "," + std::to_string(i);
        return t;
    }();
    for (unsigned char b : bytes) {
        const std::string& text = texts[b];
        if (first) {
            out.append(text, 1);
            first = false;
        } else {
            out.append(text);
        }
    }
}

base::Result<std::string> fs_read_bytes(const std::string& path) {
    auto canonical = readable_path(path);
    if (!canonical) return std::unexpected(std::move(canonical.error()));
    struct stat info {};
    if (::stat(canonical->c_str(), &info) != 0) return base::fail("stat ", path, ": ", base::last_os_error());
    const uint64_t size = uint64_t(info.st_size);
    if (size > kReadBytesLimit)
        return base::fail("file too large (", std::to_string(size), " bytes) \u2014 limit is ",
                          std::to_string(kReadBytesLimit), " bytes");
    base::Fd fd(::open(canonical->c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return base::fail("read ", path, ": ", base::last_os_error());
    std::string out;
    out.reserve(std::size_t(size) * 4 + 2);
    out.push_back('[');
    std::string block(1 << 16, '\0');
    bool first = true;
    uint64_t read_total = 0;
    for (;;) {
        const ssize_t n = ::read(fd.get(), block.data(), block.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return base::fail("read ", path, ": ", base::last_os_error());
        }
        if (n == 0) break;
        read_total += uint64_t(n);
        // A file that grew past the limit since it was measured is not read on.
        if (read_total > kReadBytesLimit)
            return base::fail("file too large (", std::to_string(read_total), " bytes) \u2014 limit is ",
                              std::to_string(kReadBytesLimit), " bytes");
        append_json_bytes(out, std::string_view(block.data(), std::size_t(n)), first);
        first = false;
    }
    out.push_back(']');
    return out;
}

}  // namespace commands
