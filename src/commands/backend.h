// The bodies of the backend and download commands: the backend proxy (JSON and raw-body
// requests), transcript chunks sent in the background with a result event, shared recordings
// saved into the Downloads folder and account exports written there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/records.h"
#include "base/json/value.h"
#include "base/result.h"
#include "commands/event_emitter.h"

namespace commands {

inline constexpr std::string_view kHttpMetaHeader = "x-mivor-http-meta";
inline constexpr std::string_view kChunkIdHeader = "x-mivor-chunk-id";
inline constexpr std::string_view kTranscriptChunkEvent = "transcript-chunk-bg-result";

// `http_backend_request`: the request through the proxy on the calling (blocking) thread.
base::Result<backend::BackendHttpResponse> http_backend_request(backend::BackendHttpRequest request);

// A raw-body call as its checks leave it: the description from its header and the body bytes.
struct RawBackendCall {
    backend::BackendHttpRawMeta meta;
    std::vector<uint8_t> body;
};

// The checks of a raw-body command in their order, each failure prefixed with the command's
// name: "<command>: expected raw body" (a JSON payload: `body` failed), "<command>: missing
// metadata" (no header, or a value that is not visible ASCII), "<command>: bad metadata: …".
base::Result<RawBackendCall> read_raw_backend_call(std::string_view command, base::Result<std::string_view> body,
                                                   const std::string* meta_header);

// `http_backend_request_raw`: the described request with the raw body.
base::Result<backend::BackendHttpResponse> http_backend_request_raw(RawBackendCall call);

// The chunk id from its header: the empty text when absent or not visible ASCII.
std::string chunk_id_from(const std::string* header);

// `enqueue_transcript_chunk_bg`: queues the request on the transcript pool and answers at once;
// its outcome reaches every window as "transcript-chunk-bg-result". Fails only when the pool's
// queue is full.
base::Status enqueue_transcript_chunk_bg(std::shared_ptr<EventEmitter> events, RawBackendCall call,
                                         std::string chunk_id);

// The event's payload, keys in sorted order: {"body", "chunkId", "error", "ok", "status"}.
base::json::Value transcript_chunk_payload(const base::Result<backend::BackendHttpResponse>& outcome,
                                           const std::string& chunk_id);

// `save_mivo_download`: checks the link and the name, then downloads into the Downloads folder
// and answers the saved path (lossy UTF-8). Blocks.
base::Result<std::string> save_mivo_download(const std::string& url, const std::string& filename);

// `save_account_export`: the text written under the filtered name into the Downloads folder;
// answers the path (lossy UTF-8).
base::Result<std::string> save_account_export(const std::string& json, const std::string& filename);

}  // namespace commands
