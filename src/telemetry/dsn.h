// Where crash reports go: "https://<public key>@<host>/<project>".
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace telemetry {

struct Dsn {
    std::string public_key;  // 32 hexadecimal digits
    std::string host;        // host name, with ":port" when given
    std::string project;     // decimal digits
    bool operator==(const Dsn&) const = default;
};

// Reads a DSN; only the secure web scheme is accepted. The error never repeats the value (it
// holds the key).
base::Result<Dsn> parse_dsn(std::string_view text);

// The address events are posted to: `base` ("https://host", or a test's loopback origin) and
// "/api/<project>/events".
std::string events_url(std::string_view base, const Dsn& dsn);

}  // namespace telemetry
