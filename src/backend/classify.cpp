/*
 * Sorts transport error text into failure kinds by matching lower-cased phrases. It derives from
 * those kinds the retry decision, the suffix appended after the last attempt and the exponential
 * pause between attempts.
 */
#include "backend/classify.h"

#include <algorithm>
#include <initializer_list>

namespace backend {
namespace {

bool contains_any(std::string_view text, std::initializer_list<std::string_view> phrases) {
    std::string lower(text);
    // Only A–Z are lowered; other bytes stay as they are, so every phrase must be written in lower
    // case to match.
    std::ranges::transform(lower, lower.begin(), [](char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return std::ranges::any_of(phrases, [&](std::string_view p) { return lower.find(p) != std::string::npos; });
}

std::string_view kind_name(FailureKind kind) {
    switch (kind) {
        case FailureKind::dns_resolution: return "dns_resolution";
        case FailureKind::network_timeout: return "network_timeout";
        case FailureKind::connection_closed: return "connection_closed";
    }
    // Reached only for a value outside the three enumerators.
    return "";
}

}  // namespace

bool is_transient_dns_error(std::string_view text) {
    return contains_any(text, {"failed to lookup address", "nodename nor servname", "name or service not known",
                               "temporary failure in name resolution", "dns error"});
}

bool is_pre_send_timeout(std::string_view text) { return contains_any(text, {"timeout: resolve", "timeout: connect"}); }

bool is_post_send_timeout(std::string_view text) {
    return contains_any(text, {"timeout: global", "timeout: send_request", "timeout: recv_response", "timed out",
                               "connection reset", "broken pipe"});
}

bool is_post_send_disconnect(std::string_view text) {
    return contains_any(text, {"io: peer disconnected", "peer closed connection without sending tls close_notify"});
}

std::optional<FailureKind> failure_kind(std::string_view text) {
    if (is_transient_dns_error(text)) return FailureKind::dns_resolution;
    // The order decides overlaps: text holding both "dns error" and "timed out" is dns_resolution.
    // "Connection reset" and "broken pipe" count as network_timeout here, through the post-send
    // classifier.
    if (is_pre_send_timeout(text) || is_post_send_timeout(text)) return FailureKind::network_timeout;
    if (is_post_send_disconnect(text)) return FailureKind::connection_closed;
    return std::nullopt;
}

bool is_retryable(std::string_view text, bool idempotent) {
    // DNS failures and resolve or connect time-outs are retried whatever `idempotent` says. Every
    // other match needs `idempotent`, and unmatched text is never retried.
    if (is_pre_send_timeout(text) || is_transient_dns_error(text)) return true;
    return idempotent && (is_post_send_timeout(text) || is_post_send_disconnect(text));
}

std::string error_suffix(FailureKind kind, int attempts) {
    std::string suffix = " [mivor_error_kind=";
    suffix.append(kind_name(kind)).append(" attempts=").append(std::to_string(attempts)).append("]");
    return suffix;
}

std::string final_error(std::string text, std::string_view cause, int attempts) {
    // When the cause matches no classifier, the text comes back without a suffix.
    if (auto kind = failure_kind(cause)) text += error_suffix(*kind, attempts);
    return text;
}

std::chrono::milliseconds retry_pause(int attempt) {
    // Attempt 1 gives 200 ms, 2 gives 400, 3 gives 800. The clamp keeps attempts of 0 or less at
    // 200 ms and caps the shift at 10, so no pause exceeds 204800 ms.
    return std::chrono::milliseconds(200) * (1 << std::clamp(attempt - 1, 0, 10));
}

}  // namespace backend
