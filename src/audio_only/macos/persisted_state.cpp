/*
 * Turns the audio-only breadcrumb into compact JSON and back, and writes it to its fixed file in
 * the data folder. Decoding parses the text, matches the two expected keys and reads each one as
 * required, returning the first error it meets. persist_recovery_state encodes the breadcrumb,
 * writes it with write_file_atomic and prefixes any write error.
 */
#include "audio_only/macos/persisted_state.h"

#include "base/files.h"
#include "base/json/parse.h"
#include "base/json/read.h"
#include "base/json/write.h"

namespace audio_only::macos {
namespace json = base::json;

std::string encode_persisted_audio_state(const PersistedAudioState& state) {
    return json::to_compact(json::Object{
        {"path", state.path},
        {"started_at_ms", json::Value(json::Integer{false, state.started_at_ms})},
    });
}

base::Result<PersistedAudioState> decode_persisted_audio_state(std::string_view bytes) {
    auto value = json::parse(bytes);
    if (!value) return std::unexpected(value.error());
    static constexpr json::FieldKey keys[] = {{"path"}, {"started_at_ms"}};
    auto fields = json::match_fields(*value, "struct PersistedAudioState", keys);
    if (!fields) return std::unexpected(fields.error());
    // Fields come back in the order of keys, so index 0 is path and index 1 is started_at_ms.
    auto path = json::read_required((*fields)[0], "path", json::read_string);
    if (!path) return std::unexpected(path.error());
    auto started = json::read_required((*fields)[1], "started_at_ms", json::read_u128);
    if (!started) return std::unexpected(started.error());
    return PersistedAudioState{std::move(*path), *started};
}

std::filesystem::path audio_state_path(const std::filesystem::path& data_dir) {
    return data_dir / kStateFileName;
}

base::Status persist_recovery_state(const std::filesystem::path& app_data_dir, const std::string& path,
                                    json::u128 started_at_ms) {
    const auto text = encode_persisted_audio_state({path, started_at_ms});
    if (auto written = base::write_file_atomic(audio_state_path(app_data_dir), text); !written)
        return base::fail("write audio recovery state: ", written.error());
    return {};
}

}  // namespace audio_only::macos
