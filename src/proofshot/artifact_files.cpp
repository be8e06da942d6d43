#include "proofshot/artifact_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace proofshot {

base::Result<uint64_t> stat_size(const std::filesystem::path& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return base::fail(base::last_os_error());
    return uint64_t(info.st_size);
}

base::Status write_bytes(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return base::fail(base::last_os_error());
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int write_error = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written) return base::fail(base::os_error(write_error));
    if (!closed) return base::fail(base::last_os_error());
    return {};
}

}  // namespace proofshot
