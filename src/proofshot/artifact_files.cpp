#include "proofshot/artifact_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "base/files.h"

namespace proofshot {

base::Result<uint64_t> stat_size(const std::filesystem::path& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return base::fail(base::last_os_error());
    return uint64_t(info.st_size);
}

base::Status write_bytes(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    // Made new and renamed into place: a link planted at the artifact's name is replaced, never
    // written through.
    return base::write_file_atomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace proofshot
