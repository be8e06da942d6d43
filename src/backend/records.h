// The records of the backend proxy as the front end writes and reads them: the request of
// `http_backend_request`, the description carried in the "x-mivor-http-meta" header of the raw
// variants, and the answer of both.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/value.h"
#include "base/result.h"

namespace backend {

// [name, value] in sending order; a name may repeat.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct BackendHttpRequest {
    std::string method;
    std::string url;
    HeaderList headers;
    std::vector<uint8_t> body;  // absent or null: empty
};

struct BackendHttpRawMeta {
    std::string method;
    std::string url;
    HeaderList headers;
};

struct BackendHttpResponse {
    uint16_t status = 0;
    HeaderList headers;  // lower-case names, values of one name together
    std::vector<uint8_t> body;
};

// Strict readers: an object with the fields by name (unknown keys skipped, a repeated one an
// error), or an array of the fields in order ("struct BackendHttpRequest with 4 elements").
base::Result<BackendHttpRequest> read_backend_http_request(const base::json::Value& value);
base::Result<BackendHttpRawMeta> read_backend_http_raw_meta(const base::json::Value& value);
// The header's text parsed and read; only white space may follow the value.
base::Result<BackendHttpRawMeta> parse_backend_http_raw_meta(std::string_view text);

// Visible ASCII (32 to 126) and tabs only: what a header value must be to reach or leave the
// front end.
bool is_visible_ascii(std::string_view value);

// {"status", "headers", "body"} in that order; the body as an array of byte values.
base::json::Value to_json(const BackendHttpResponse& response);

}  // namespace backend
