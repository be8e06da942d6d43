// The rows of the backend proxy, the transcript chunks, the downloads and the account exports.
#include "backend/records.h"
#include "commands/backend.h"
#include "dispatch/row_groups.h"

namespace dispatch {
namespace {

using A = AnswerKind;
using M = Mode;
using namespace arg;

// A raw-body command reads no JSON argument: its own checks read the body and the headers, in
// their order, before the body is prepared.
Row raw_body_row(std::string_view name, Mode mode, AnswerKind answer, std::string_view join_context,
                 std::vector<ArgSpec> args, std::function<base::Result<Body>(const Call&)> prepare) {
    return Row{name, mode, answer, std::move(args), join_context, std::move(prepare)};
}

base::Result<commands::RawBackendCall> read_raw_call(const Call& call) {
    return commands::read_raw_backend_call(call.command(), raw_body(call), header(call, commands::kHttpMetaHeader));
}

}  // namespace

std::vector<Row> backend_rows() {
    std::vector<Row> rows;
    constexpr auto kRequest = backend::read_backend_http_request;
    rows.push_back(row<A::Json>("http_backend_request", M::Blocking, "http_backend_request join failed: ",
                                commands::http_backend_request, Record<kRequest>{"request"}));
    rows.push_back(raw_body_row(
        "http_backend_request_raw", M::Blocking, A::Json, "http_backend_request_raw join failed: ", {},
        [](const Call& call) -> base::Result<Body> {
            auto read = read_raw_call(call);
            if (!read) return std::unexpected(std::move(read.error()));
            return Body([raw = std::move(*read)]() mutable {
                return to_answer<A::Json>(commands::http_backend_request_raw(std::move(raw)));
            });
        }));
    rows.push_back(raw_body_row(
        "enqueue_transcript_chunk_bg", M::Sync, A::Null, "", {ArgSpec{"app", Kind::App}},
        [](const Call& call) -> base::Result<Body> {
            auto read = read_raw_call(call);
            if (!read) return std::unexpected(std::move(read.error()));
            std::string chunk_id = commands::chunk_id_from(header(call, commands::kChunkIdHeader));
            return Body([events = call.host.events(), raw = std::move(*read), id = std::move(chunk_id)]() mutable {
                return to_answer<A::Null>(commands::enqueue_transcript_chunk_bg(events, std::move(raw), std::move(id)));
            });
        }));
    // Downloads can take minutes: on the blocking pool. An export is one small write.
    rows.push_back(row<A::Json>(
        "save_mivo_download", M::Blocking, "save_mivo_download worker failed: ",
        [](Host*, const std::string& url, const std::string& filename) {
            return commands::save_mivo_download(url, filename);
        },
        App{}, Text{"url"}, Text{"filename"}));
    rows.push_back(row<A::Json>(
        "save_account_export", M::Sync, "",
        [](Host*, const std::string& json, const std::string& filename) {
            return commands::save_account_export(json, filename);
        },
        App{}, Text{"json"}, Text{"filename"}));
    return rows;
}

}  // namespace dispatch
