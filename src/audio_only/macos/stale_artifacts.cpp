#include "audio_only/macos/stale_artifacts.h"

#include <optional>
#include <system_error>

#include "audio_only/macos/environment.h"
#include "audio_only/macos/persisted_state.h"
#include "base/confined_dir.h"
#include "base/files.h"
#include "base/utf8.h"

namespace audio_only::macos {
namespace fs = std::filesystem;
namespace {

// The recorder's movies, which only carry the sound until it is extracted; the extracted audio
// is a voice note the library keeps, and nothing else in `recordings` is ours to clear either.
bool is_audio_artifact(const fs::path& name) {
    return base::utf8::lossy_path(name).starts_with("mivor-audio-") && name.extension() == ".mov";
}

// The file the breadcrumb names: a recording under way, or one recovery still offers.
std::optional<fs::path> protected_file(const fs::path& data_dir) {
    auto bytes = base::read_regular_file(audio_state_path(data_dir), base::kStateFileCap);
    if (!bytes) return std::nullopt;
    auto state = decode_persisted_audio_state(*bytes);
    if (!state) return std::nullopt;
    return fs::path(state->path);
}

bool same_file(const fs::path& entry, const std::optional<fs::path>& kept) {
    if (!kept) return false;
    std::error_code ignored;
    return entry == *kept || fs::equivalent(entry, *kept, ignored);
}

}  // namespace

uint64_t prune_stale_artifacts(const fs::path& data_dir) {
    const auto cutoff = base::time_before(environment().clock->wall(), kStaleArtifactAge);
    if (!cutoff) return 0;
    auto recordings = base::ConfinedDir::open(data_dir / "recordings");
    if (!recordings) return 0;
    const auto kept = protected_file(data_dir);
    return base::remove_entries_modified_before(recordings->fd(), *cutoff, [&](const std::string& name) {
        return is_audio_artifact(name) && !same_file(recordings->path() / name, kept);
    });
}

}  // namespace audio_only::macos
