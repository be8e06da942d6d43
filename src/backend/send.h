// The backend proxy's sending routine: one request of the front end, its time limit taken from
// the "x-mivor-timeout-ms" pseudo-header, sent through the shared agent with up to four attempts
// for failures that may safely be tried again. Every HTTP status is an answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "backend/records.h"
#include "base/result.h"

namespace backend {

inline constexpr std::string_view kTimeoutHeader = "x-mivor-timeout-ms";
inline constexpr std::chrono::milliseconds kMaxRequestTimeout{180'000};
inline constexpr uint64_t kMaxAnswerBody = 10'485'760;

// The pseudo-header's value: blanks around it, one optional "+", decimal digits that fit 64 bits;
// 0 and anything else mean none. At most 180 s.
std::optional<std::chrono::milliseconds> parse_request_timeout(std::string_view value);

// Takes every pseudo-header out of the list (names compared without case, exactly 18 bytes) and
// answers the time limit the last one sets.
std::optional<std::chrono::milliseconds> take_request_timeout(HeaderList& headers);

// "GET" and "DELETE" go without a body, "PUT", "POST" and "PATCH" with it (possibly empty); the
// method is upper-cased first and any other is refused ("Unsupported HTTP method: HEAD").
// A failure reads "{METHOD} {url} failed: {cause}" (the URL's query left out: it may carry
// credentials), with " [mivor_error_kind=… attempts=n]" when its kind is known. An answer body
// that breaks off, times out or exceeds 10 MiB is such a failure too. `cancelled` ends the
// attempts early (the pool shutting down). Blocks the calling thread; thread-safe.
base::Result<BackendHttpResponse> send_backend_http(std::string_view method, std::string_view url, HeaderList headers,
                                                    std::vector<uint8_t> body,
                                                    const std::function<bool()>& cancelled = {});

// The URL as failures quote it: everything from the first "?" becomes "?…".
std::string url_for_errors(std::string_view url);

}  // namespace backend
