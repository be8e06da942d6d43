/*
 * Prepares and sends one request of the front end, with retries. send_backend_http upper-cases the
 * method, takes out the timeout pseudo-header and refuses any method outside the five it sends. It
 * then builds one http::Request from a copy of the environment and loops: get the shared agent,
 * send, and on failure weigh the classified cause, the attempt count and cancellation before
 * sleeping for retry_pause and trying again. Headers of a successful answer pass through
 * answer_headers before they reach the caller.
 */
#include "backend/send.h"

#include <algorithm>
#include <array>
#include <limits>

#include "backend/classify.h"
#include "backend/environment.h"
#include "base/utf8.h"

namespace backend {
namespace http = platform::http;
using std::chrono::milliseconds;

namespace {

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    // Only the bytes a to z change; every other byte is kept as it is.
    std::ranges::transform(out, out.begin(), [](char c) { return char(c >= 'a' && c <= 'z' ? c - 32 : c); });
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
               auto lower = [](char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); };
               return lower(x) == lower(y);
           });
}

bool is_idempotent(std::string_view method) {
    // This list is what is_retryable is told about, so POST and PATCH failures are classified as
    // not idempotent. HEAD and OPTIONS appear here but are refused earlier by carries_body.
    constexpr std::array<std::string_view, 5> kIdempotent = {"GET", "PUT", "HEAD", "DELETE", "OPTIONS"};
    return std::ranges::find(kIdempotent, method) != kIdempotent.end();
}

// Whether the method goes with the body; none for a method the proxy does not send.
std::optional<bool> carries_body(std::string_view method) {
    if (method == "GET" || method == "DELETE") return false;
    if (method == "PUT" || method == "POST" || method == "PATCH") return true;
    return std::nullopt;
}

// The answer's headers for the front end: values that are not visible ASCII left out, and the
// values of one name brought together where the name first appeared.
HeaderList answer_headers(const std::vector<http::Header>& headers) {
    HeaderList out;
    // Marks headers already placed, so [a:1, b:2, a:3] comes out as [a:1, a:3, b:2]. Names are
    // compared exactly, byte for byte.
    std::vector<bool> taken(headers.size(), false);
    for (std::size_t i = 0; i < headers.size(); ++i) {
        if (taken[i]) continue;
        for (std::size_t j = i; j < headers.size(); ++j) {
            if (taken[j] || headers[j].name != headers[i].name) continue;
            taken[j] = true;
            // A value that fails the check is still marked taken, so it is skipped and never
            // written later.
            if (is_visible_ascii(headers[j].value)) out.emplace_back(headers[j].name, headers[j].value);
        }
    }
    return out;
}

struct AttemptFailure {
    std::string text;   // what the caller reads
    std::string cause;  // what is classified
};

}  // namespace

std::optional<milliseconds> parse_request_timeout(std::string_view value) {
    // " +1500 " gives 1500 ms, while "+ 5" fails because the blank after "+" is not a digit.
    std::string_view digits = base::utf8::trim(value);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    uint64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t digit = uint64_t(c - '0');
        // Refuses a digit that would push n*10+digit past the 64-bit maximum, so the value cannot
        // wrap.
        if (n > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    if (n == 0) return std::nullopt;
    // Values above the limit are clamped rather than refused: "200000" gives 180000 ms.
    return milliseconds(std::min<uint64_t>(n, uint64_t(kMaxRequestTimeout.count())));
}

std::optional<milliseconds> take_request_timeout(HeaderList& headers) {
    std::optional<milliseconds> timeout;
    // Every matching header is removed; with values "100" then "abc", both go and the result is
    // none, because the last one decides.
    std::erase_if(headers, [&](const auto& header) {
        if (!ascii_iequals(header.first, kTimeoutHeader)) return false;
        timeout = parse_request_timeout(header.second);  // the last one decides, valid or not
        return true;
    });
    return timeout;
}

std::string url_for_errors(std::string_view url) {
    auto query = url.find('?');
    if (query == std::string_view::npos) return std::string(url);
    return std::string(url.substr(0, query)) + "?…";
}

base::Result<BackendHttpResponse> send_backend_http(std::string_view method, std::string_view url, HeaderList headers,
                                                    std::vector<uint8_t> body, const std::function<bool()>& cancelled) {
    const std::string upper = ascii_upper(method);
    const bool idempotent = is_idempotent(upper);
    const auto timeout = take_request_timeout(headers);
    const auto with_body = carries_body(upper);
    // Never sent, never retried: the text is not a network failure whatever the method spells.
    if (!with_body) return base::fail("Unsupported HTTP method: ", upper);

    // The limits and the sleeper come from one copy taken here, while the agent is fetched again
    // on each attempt.
    const Environment env = environment();
    http::Request request{.method = upper, .url = std::string(url)};
    for (auto& [name, text] : headers) request.headers.push_back({std::move(name), std::move(text)});
    // A timeout from the pseudo-header replaces proxy_total only; the resolve and connect limits
    // stay.
    request.limits = {.resolve = env.proxy_resolve, .connect = env.proxy_connect, .total = timeout.value_or(env.proxy_total)};
    request.max_body_bytes = kMaxAnswerBody;
    request.cancelled = cancelled;

    for (int attempt = 1;; ++attempt) {
        AttemptFailure failure;
        auto agent = shared_agent();
        if (!agent) {
            // A missing transport has an empty cause, and the text of the failure is the agent's
            // error as it stands.
            failure = {agent.error(), ""};
        } else {
            // The body moves into the request and back out, so a retry sends it without a copy.
            if (*with_body) request.body = std::move(body);
            auto answer = (*agent)->send(request);
            // The sent body is moved back into `body` if the request still holds it as a byte
            // vector, and the request is cleared for the next attempt.
            if (auto* bytes = std::get_if<std::vector<uint8_t>>(&request.body)) body = std::move(*bytes);
            request.body = {};
            if (answer)
                return BackendHttpResponse{answer->status, answer_headers(answer->headers), std::move(answer->body)};
            // The caller reads the method, the URL without its query and the message, while only
            // the bare message is classified.
            failure = {upper + " " + url_for_errors(url) + " failed: " + answer.error().message, answer.error().message};
        }
        // An empty `cancelled` function is never called and counts as not cancelled.
        const bool stop = cancelled && cancelled();
        if (attempt >= kMaxAttempts || stop || !is_retryable(failure.cause, idempotent))
            return std::unexpected(final_error(std::move(failure.text), failure.cause, attempt));
        // The pause depends on the attempt number, and it comes only after a failure that will be
        // retried.
        env.sleeper->sleep(retry_pause(attempt));
    }
}

}  // namespace backend
