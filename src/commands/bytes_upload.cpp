/*
 * Sends bytes held by the front end to storage in a single PUT, using the storage connect limits
 * with a 60-second stall limit, and maps failures to "PUT failed: " texts.
 */
#include "commands/bytes_upload.h"

namespace commands {

namespace http = platform::http;
using std::chrono::seconds;

http::Limits bytes_upload_limits() {
    http::Limits limits = storage_connect_limits();
    limits.stall = seconds(60);
    return limits;
}

base::Result<UploadResult> upload_to_storage(const std::string& url, const std::map<std::string, std::string>& headers,
                                             std::vector<uint8_t> bytes, const std::optional<std::string>& temp_id) {
    UploadCancelGuard guard(temp_id);
    // A cancel flagged before this call answers "upload cancelled" without sending any request.
    if (guard.cancelled()) return base::fail(kUploadCancelled);
    const auto env = upload_environment();
    if (!env.make_agent) return base::fail("PUT failed: no storage HTTP agent is bound in this program");
    http::Request request;
    request.method = "PUT";
    request.url = url;
    request.headers = caller_headers(headers);
    request.body = std::move(bytes);
    request.limits = bytes_upload_limits();
    auto sent = env.make_agent()->send(request);
    if (!sent) return base::fail("PUT failed: ", sent.error().message);
    // Statuses of 400 and above become errors, e.g. 403 gives "PUT failed: HTTP status 403"; lower
    // statuses pass through with their body.
    if (sent->status >= 400) return base::fail("PUT failed: HTTP status ", std::to_string(sent->status));
    auto answer = to_upload_response(*sent);
    return UploadResult{answer.status, std::move(answer.body)};
}

}  // namespace commands
