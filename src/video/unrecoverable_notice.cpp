/*
 * Keeps the latest unrecoverable-recording notice as a JSON file in the data folder.
 * write_unrecoverable_notice serialises through to_json and replaces the file atomically,
 * reporting a failed write to telemetry only. take_unrecoverable_notice reads the file up to
 * kStateFileCap and decodes it. It deletes the file whether or not decoding succeeded, so each
 * notice is handed out at most once.
 */
#include "video/unrecoverable_notice.h"

#include <system_error>

#include "base/files.h"
#include "base/json/parse.h"
#include "base/json/read.h"
#include "base/json/write.h"
#include "telemetry/telemetry.h"

namespace video {
namespace json = base::json;
namespace {

std::filesystem::path notice_path(const std::filesystem::path& data_dir) {
    return data_dir / kUnrecoverableNoticeFile;
}

}  // namespace

base::Result<UnrecoverableRecordingNotice> decode_unrecoverable_notice(std::string_view bytes) {
    auto value = json::parse(bytes);
    if (!value) return std::unexpected(value.error());
    static constexpr json::FieldKey keys[] = {{"path"}, {"started_at_ms"}, {"draft_share_id"}};
    auto fields = json::match_fields(*value, "struct UnrecoverableRecordingNotice", keys);
    if (!fields) return std::unexpected(fields.error());
    // path and started_at_ms are required, while draft_share_id may be absent.
    auto path = json::read_required((*fields)[0], "path", json::read_string);
    if (!path) return std::unexpected(path.error());
    auto started = json::read_required((*fields)[1], "started_at_ms", json::read_u128);
    if (!started) return std::unexpected(started.error());
    auto share = json::read_optional((*fields)[2], json::read_string);
    if (!share) return std::unexpected(share.error());
    return UnrecoverableRecordingNotice{std::move(*path), *started, std::move(*share)};
}

json::Value to_json(const UnrecoverableRecordingNotice& notice) {
    return json::Object{
        {"path", notice.path},
        {"started_at_ms", json::Value(json::Integer{false, notice.started_at_ms})},
        {"draft_share_id", json::Value(notice.draft_share_id)},
    };
}

void write_unrecoverable_notice(const std::filesystem::path& data_dir, const std::string& path,
                                json::u128 started_at_ms, const std::optional<std::string>& draft_share_id) {
    // Serialising our own document cannot fail, so there is no serialise-failure report.
    const auto bytes = json::to_compact(to_json({path, started_at_ms, draft_share_id}));
    // A failed write is only reported; the caller gets no result, and any earlier notice file may
    // remain.
    if (auto written = base::write_file_atomic(notice_path(data_dir), bytes); !written)
        telemetry::report_message("unrecoverable_recording_notice_write_failed", telemetry::Level::Error,
                                  "failed to persist unrecoverable-recording notice: " + written.error());
}

std::optional<UnrecoverableRecordingNotice> take_unrecoverable_notice(const std::filesystem::path& data_dir) {
    const auto path = notice_path(data_dir);
    auto bytes = base::read_regular_file(path, base::kStateFileCap);
    // A file that cannot be read is left where it is and gives none.
    if (!bytes) return std::nullopt;
    auto notice = decode_unrecoverable_notice(*bytes);
    std::error_code ignored;
    // The file is removed before the decode result is checked, so a corrupt notice is not met
    // again on every take; a failed removal is ignored.
    std::filesystem::remove(path, ignored);
    if (!notice) return std::nullopt;
    return std::move(*notice);
}

}  // namespace video
