// How a failed backend exchange is told apart: four classifiers over the transport's error
// description, the kind they make it, and the suffix that names that kind to the front end
// (" [mivor_error_kind=network_timeout attempts=2]"). Shared by the backend proxy and the
// download of shared recordings, with the same pauses between attempts.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace backend {

// Each lower-cases the ASCII letters of the text and looks for any of its phrases.
bool is_transient_dns_error(std::string_view text);
bool is_pre_send_timeout(std::string_view text);   // resolve or connect ran out
bool is_post_send_timeout(std::string_view text);  // the answer or body ran out, reset, broken pipe
bool is_post_send_disconnect(std::string_view text);

enum class FailureKind { dns_resolution, network_timeout, connection_closed };

// The kind of a failure: dns before time-outs before disconnects; none when no classifier matches.
std::optional<FailureKind> failure_kind(std::string_view text);

// Whether another attempt may follow: name resolution and time-outs before sending always,
// later time-outs and disconnects only for a method that may safely go twice.
bool is_retryable(std::string_view text, bool idempotent);

// " [mivor_error_kind=<kind> attempts=<n>]"
std::string error_suffix(FailureKind kind, int attempts);

// The failure's text with the suffix of the kind of its cause (when it has one) after the last
// attempt. The cause is the client's description alone: a URL naming "dns error" in its path
// must not make an invalid request look like a network failure.
std::string final_error(std::string text, std::string_view cause, int attempts);

inline constexpr int kMaxAttempts = 4;
// The pause after a failed attempt `attempt` (1-based): 200, 400, 800 ms.
std::chrono::milliseconds retry_pause(int attempt);

}  // namespace backend
