/*
 * Converts the breadcrumb between PersistedState and compact JSON, and reads and writes it as
 * recording-state.json in the data folder. Decoding parses the text, matches the six known keys,
 * checks the three required ones, then reads each field in turn and stops at the first error. The
 * file helpers only add the folder and the file name around these converters.
 */
#include "video/macos/persisted_state.h"

#include "base/files.h"
#include "base/json/parse.h"
#include "base/json/read.h"
#include "base/json/write.h"

namespace video::macos {
namespace json = base::json;

std::string encode_persisted_state(const PersistedState& s) {
    return json::to_compact(json::Object{
        {"backend", json::Value(s.backend)},
        {"path", json::Value(s.path)},
        {"pid", json::Value(s.pid)},
        {"started_at_ms", json::Value(json::Integer{false, s.started_at_ms})},
        {"with_audio", json::Value(s.with_audio)},
        {"share_id", json::Value(s.share_id)},
    });
}

base::Result<PersistedState> read_persisted_state(const json::Value& value) {
    static constexpr json::FieldKey keys[] = {{"backend"},       {"path"},       {"pid"},
                                              {"started_at_ms"}, {"with_audio"}, {"share_id"}};
    // Each key gets one optional slot, in the order of keys, so the indices used below depend on
    // that order.
    auto fields = json::match_fields(value, "struct PersistedState", keys);
    if (!fields) return std::unexpected(fields.error());
    const auto& f = *fields;
    // Missing required fields are named in declaration order.
    for (const auto& [index, name] : {std::pair{1, "path"}, {3, "started_at_ms"}, {4, "with_audio"}})
        if (!f[index]) return base::fail(json::missing_field(name));
    PersistedState out;
    // backend is optional, so a missing key reads as none rather than an error; share_id below is
    // read the same way.
    auto backend = json::read_optional(f[0], json::read_string);
    if (!backend) return std::unexpected(backend.error());
    auto path = json::read_string(*f[1]);
    if (!path) return std::unexpected(path.error());
    // When present, pid must fit in 32 bits, and a larger number fails the whole decode.
    auto pid = json::read_optional(f[2], json::read_u32);
    if (!pid) return std::unexpected(pid.error());
    auto started = json::read_u128(*f[3]);
    if (!started) return std::unexpected(started.error());
    auto with_audio = json::read_bool(*f[4]);
    if (!with_audio) return std::unexpected(with_audio.error());
    auto share = json::read_optional(f[5], json::read_string);
    if (!share) return std::unexpected(share.error());
    out.backend = std::move(*backend);
    out.path = std::move(*path);
    out.pid = *pid;
    out.started_at_ms = *started;
    out.with_audio = *with_audio;
    out.share_id = std::move(*share);
    return out;
}

// Parse errors and field errors are returned unchanged as the error text.
base::Result<PersistedState> decode_persisted_state(std::string_view bytes) {
    auto value = json::parse(bytes);
    if (!value) return std::unexpected(value.error());
    return read_persisted_state(*value);
}

std::filesystem::path recording_state_path(const std::filesystem::path& data_dir) {
    return data_dir / kRecordingStateFile;
}

base::Status write_recording_state(const std::filesystem::path& data_dir, const PersistedState& state) {
    return base::write_file_atomic(recording_state_path(data_dir), encode_persisted_state(state));
}

base::Result<PersistedState> read_recording_state(const std::filesystem::path& data_dir) {
    // The read is capped at kStateFileCap bytes and requires a regular file, so an oversized or
    // odd file fails before parsing.
    auto bytes = base::read_regular_file(recording_state_path(data_dir), base::kStateFileCap);
    if (!bytes) return std::unexpected(bytes.error());
    return decode_persisted_state(*bytes);
}

}  // namespace video::macos
