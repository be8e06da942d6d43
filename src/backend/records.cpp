/*
 * Reads the proxy's request records from parsed JSON and writes its answer back as JSON.
 * match_record matches a value against a record's keys and gives one slot per key, in key order.
 * read_common reads the first three slots by position, and the request reader adds an optional
 * fourth for the body. Each reader stops at its first failing piece and passes that error on
 * unchanged. to_json builds the answer object.
 */
#include "backend/records.h"

#include <algorithm>

#include "base/json/parse.h"
#include "base/json/read.h"

namespace backend {
namespace json = base::json;

namespace {

constexpr std::string_view kRequestRecord = "struct BackendHttpRequest";
constexpr std::string_view kRawMetaRecord = "struct BackendHttpRawMeta";

// A header must be an array of exactly two strings: ["a"] fails with length 1, and ["a", 1] fails
// on reading the second string.
base::Result<std::pair<std::string, std::string>> read_pair(const json::Value& value) {
    const json::Array* items = value.array();
    if (items == nullptr) return base::fail(json::invalid_type(value, "a tuple of size 2"));
    if (items->size() != 2) return base::fail(json::invalid_length(items->size(), "a tuple of size 2"));
    auto name = json::read_string((*items)[0]);
    if (!name) return std::unexpected(name.error());
    auto text = json::read_string((*items)[1]);
    if (!text) return std::unexpected(text.error());
    return std::pair{std::move(*name), std::move(*text)};
}

base::Result<HeaderList> read_headers(const json::Value& value) {
    const json::Array* items = value.array();
    if (items == nullptr) return base::fail(json::invalid_type(value, "a sequence"));
    HeaderList headers;
    // One pair per item, so the space is reserved once.
    headers.reserve(items->size());
    for (const auto& item : *items) {
        auto pair = read_pair(item);
        if (!pair) return std::unexpected(pair.error());
        headers.push_back(std::move(*pair));
    }
    return headers;
}

base::Result<uint8_t> read_byte(const json::Value& value) {
    auto n = json::read_u32(value);
    if (!n) {
        // Keep the reader's own wording but name the byte type it wanted.
        if (std::holds_alternative<json::Integer>(value.data)) return base::fail(json::invalid_value(value, "u8"));
        return base::fail(json::invalid_type(value, "u8"));
    }
    // 255 is kept and 256 fails as a value that does not fit in u8.
    if (*n > 255) return base::fail(json::invalid_value(value, "u8"));
    return uint8_t(*n);
}

base::Result<std::vector<uint8_t>> read_bytes(const json::Value& value) {
    const json::Array* items = value.array();
    if (items == nullptr) return base::fail(json::invalid_type(value, "a sequence"));
    std::vector<uint8_t> bytes;
    // Each item must be an integer from 0 to 255; the first item that is not ends the whole read.
    bytes.reserve(items->size());
    for (const auto& item : *items) {
        auto b = read_byte(item);
        if (!b) return std::unexpected(b.error());
        bytes.push_back(*b);
    }
    return bytes;
}

// Method, URL and headers: the fields both records start with.
struct Common {
    std::string method;
    std::string url;
    HeaderList headers;
};

// Both readers' key arrays start with method, url and headers, so slots 0 to 2 mean the same
// fields in either record.
base::Result<Common> read_common(const std::vector<const json::Value*>& f) {
    auto method = json::read_required(f[0], "method", json::read_string);
    if (!method) return std::unexpected(method.error());
    auto url = json::read_required(f[1], "url", json::read_string);
    if (!url) return std::unexpected(url.error());
    auto headers = json::read_required(f[2], "headers", read_headers);
    if (!headers) return std::unexpected(headers.error());
    return Common{std::move(*method), std::move(*url), std::move(*headers)};
}

}  // namespace

base::Result<BackendHttpRequest> read_backend_http_request(const json::Value& value) {
    static constexpr json::FieldKey keys[] = {{"method"}, {"url"}, {"headers"}, {"body"}};
    auto fields = json::match_record(value, kRequestRecord, keys, /*trailing_optional=*/false);
    if (!fields) return std::unexpected(fields.error());
    auto common = read_common(*fields);
    if (!common) return std::unexpected(common.error());
    // When the body is absent or null, value_or below gives an empty byte vector.
    auto body = json::read_optional((*fields)[3], read_bytes);
    if (!body) return std::unexpected(body.error());
    return BackendHttpRequest{std::move(common->method), std::move(common->url), std::move(common->headers),
                              body->value_or(std::vector<uint8_t>{})};
}

base::Result<BackendHttpRawMeta> read_backend_http_raw_meta(const json::Value& value) {
    // A "body" key is not a field: the body is always the raw bytes, so it is skipped as unknown.
    static constexpr json::FieldKey keys[] = {{"method"}, {"url"}, {"headers"}};
    auto fields = json::match_record(value, kRawMetaRecord, keys, /*trailing_optional=*/false);
    if (!fields) return std::unexpected(fields.error());
    // Only three keys are matched, so this record has exactly the common fields and no body.
    auto common = read_common(*fields);
    if (!common) return std::unexpected(common.error());
    return BackendHttpRawMeta{std::move(common->method), std::move(common->url), std::move(common->headers)};
}

base::Result<BackendHttpRawMeta> parse_backend_http_raw_meta(std::string_view text) {
    // The parse fails before any field is read, and that error is returned as it stands.
    auto parsed = json::parse(text);
    if (!parsed) return std::unexpected(parsed.error());
    return read_backend_http_raw_meta(*parsed);
}

bool is_visible_ascii(std::string_view value) {
    return std::ranges::all_of(value, [](char c) {
        auto u = static_cast<unsigned char>(c);
        // Tab is the only control byte allowed; DEL and every byte of 128 or more fail, so any
        // non-ASCII UTF-8 value is rejected.
        return u == '\t' || (u >= 32 && u <= 126);
    });
}

json::Value to_json(const BackendHttpResponse& response) {
    json::Array headers;
    headers.reserve(response.headers.size());
    // Each header is written as a two-element array of name and value, the same shape read_pair
    // reads.
    for (const auto& [name, text] : response.headers) headers.push_back(json::Array{name, text});
    json::Array body;
    body.reserve(response.body.size());
    // Each byte becomes one integer element, so a body of bytes 1, 2 and 255 is written as [1, 2,
    // 255].
    for (uint8_t b : response.body) body.emplace_back(json::Integer{false, b});
    json::Object out;
    out.reserve(3);
    // The keys are pushed in this fixed order, giving status, headers, body.
    out.push_back({"status", json::Value(response.status)});
    out.push_back({"headers", json::Value(std::move(headers))});
    out.push_back({"body", json::Value(std::move(body))});
    return out;
}

}  // namespace backend
