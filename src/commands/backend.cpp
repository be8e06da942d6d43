/*
 * Backend and download command bodies. A raw-body call passes through read_raw_backend_call, which
 * checks the body, the header and the metadata before building a RawBackendCall. That call is then
 * sent either inline or on the transcript pool, and the pool path emits its outcome as an event
 * built by transcript_chunk_payload. Downloads and exports check the name, resolve the Downloads
 * folder, write there and answer the saved path.
 */
#include "commands/backend.h"

#include "backend/chunk_pool.h"
#include "backend/download.h"
#include "backend/download_names.h"
#include "backend/environment.h"
#include "backend/send.h"
#include "base/seam.h"
#include "base/utf8.h"

namespace commands {
namespace json = base::json;

namespace {

base::Result<std::filesystem::path> downloads_dir() {
    auto dir = base::call_seam(backend::environment().downloads_dir, "Downloads folder");
    if (!dir) return base::fail("download_dir unavailable: ", dir.error());
    return dir;
}

}  // namespace

base::Result<backend::BackendHttpResponse> http_backend_request(backend::BackendHttpRequest request) {
    return backend::send_backend_http(request.method, request.url, std::move(request.headers), std::move(request.body));
}

base::Result<RawBackendCall> read_raw_backend_call(std::string_view command, base::Result<std::string_view> body,
                                                   const std::string* meta_header) {
    const std::string name(command);
    if (!body) return base::fail(name, ": expected raw body");
    // The ASCII check runs before parsing, so a header with control or non-ASCII bytes never
    // reaches the parser and is reported as missing, not bad.
    if (meta_header == nullptr || !backend::is_visible_ascii(*meta_header)) return base::fail(name, ": missing metadata");
    auto meta = backend::parse_backend_http_raw_meta(*meta_header);
    if (!meta) return base::fail(name, ": bad metadata: ", meta.error());
    // The body is copied into owned bytes, so the call no longer depends on the viewed buffer; the
    // background job needs this because it runs after the command returns.
    return RawBackendCall{std::move(*meta), std::vector<uint8_t>(body->begin(), body->end())};
}

base::Result<backend::BackendHttpResponse> http_backend_request_raw(RawBackendCall call) {
    return backend::send_backend_http(call.meta.method, call.meta.url, std::move(call.meta.headers),
                                      std::move(call.body));
}

std::string chunk_id_from(const std::string* header) {
    // A bad id becomes empty rather than an error, so the chunk is still sent.
    if (header == nullptr || !backend::is_visible_ascii(*header)) return {};
    return *header;
}

json::Value transcript_chunk_payload(const base::Result<backend::BackendHttpResponse>& outcome,
                                     const std::string& chunk_id) {
    // A transport failure reports status 0 and a null body, with ok false and the error text.
    if (!outcome)
        return json::Object{{"body", nullptr}, {"chunkId", chunk_id}, {"error", outcome.error()}, {"ok", false}, {"status", 0}};
    const std::string_view bytes(reinterpret_cast<const char*>(outcome->body.data()), outcome->body.size());
    const bool ok = outcome->status >= 200 && outcome->status <= 299;
    // A body that is not valid UTF-8 becomes the empty string, not an error. Only 2xx counts as
    // ok, so a 304 gives ok false with status 304.
    return json::Object{{"body", base::utf8::is_valid(bytes) ? std::string(bytes) : std::string()},
                        {"chunkId", chunk_id},
                        {"error", nullptr},
                        {"ok", ok},
                        {"status", outcome->status}};
}

base::Status enqueue_transcript_chunk_bg(std::shared_ptr<EventEmitter> events, RawBackendCall call,
                                         std::string chunk_id) {
    auto job = [events = std::move(events), call = std::move(call),
                chunk_id = std::move(chunk_id)](const std::function<bool()>& stopping) mutable {
        // The stopping callback is passed to the send; whatever the send answers is still emitted
        // to the windows.
        auto outcome = backend::send_backend_http(call.meta.method, call.meta.url, std::move(call.meta.headers),
                                                  std::move(call.body), stopping);
        (void)events->emit(kTranscriptChunkEvent, transcript_chunk_payload(outcome, chunk_id));
    };
    return backend::transcript_chunk_pool().post(std::move(job),
                                                 "enqueue_transcript_chunk_bg: too many transcript chunks waiting");
}

base::Result<std::string> save_mivo_download(const std::string& url, const std::string& filename) {
    const auto hosts = backend::environment().hosts;
    // The link is checked against the web host and scheme before the name or the folder is looked
    // at.
    if (auto valid = backend::validate_mivo_download_url(url, hosts.web, hosts.web_scheme); !valid)
        return std::unexpected(valid.error());
    auto name = backend::sanitize_download_filename(filename);
    if (!name) return std::unexpected(name.error());
    // The folder is resolved only after both checks pass, so a bad link or name fails without
    // touching the Downloads seam.
    auto dir = downloads_dir();
    if (!dir) return std::unexpected(dir.error());
    auto saved = backend::save_mivo_download_in_dir(url, *name, *dir);
    if (!saved) return std::unexpected(saved.error());
    return base::utf8::lossy_path(*saved);
}

base::Result<std::string> save_account_export(const std::string& json, const std::string& filename) {
    auto name = backend::export_file_name(filename);
    if (!name) return std::unexpected(name.error());
    auto dir = downloads_dir();
    if (!dir) return std::unexpected(dir.error());
    auto saved = backend::save_export_in_dir(json, *name, *dir);
    if (!saved) return std::unexpected(saved.error());
    return base::utf8::lossy_path(*saved);
}

}  // namespace commands
