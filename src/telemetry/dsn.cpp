#include "telemetry/dsn.h"

#include <algorithm>

namespace telemetry {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_host_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' || c == ':';
}

bool valid_host(std::string_view host) {
    if (host.empty() || !std::ranges::all_of(host, is_host_char)) return false;
    const auto colon = host.find(':');
    if (colon == std::string_view::npos) return true;
    const auto port = host.substr(colon + 1);
    // Only the first colon splits host from port. A second colon lands in the port and fails the
    // digit test, and colon > 0 rejects a port with no name before it: "example:8080" passes,
    // ":8080" and "example:" fail.
    return colon > 0 && !port.empty() && port.size() <= 5 && std::ranges::all_of(port, is_digit);
}

}  // namespace

base::Result<Dsn> parse_dsn(std::string_view text) {
    constexpr std::string_view scheme = "https://";
    if (!text.starts_with(scheme)) return base::fail("crash-report DSN: not an https URL");
    text.remove_prefix(scheme.size());
    const auto at = text.find('@');
    const auto slash = text.find('/');
    // The first '/' must come after the '@', so a key cannot contain a slash; an '@' that follows
    // the slash ends up in the project and fails the digit check.
    if (at == std::string_view::npos || slash == std::string_view::npos || slash < at)
        return base::fail("crash-report DSN: expected https://<key>@<host>/<project>");
    const auto key = text.substr(0, at);
    const auto host = text.substr(at + 1, slash - at - 1);
    const auto project = text.substr(slash + 1);
    // The key must be exactly 32 hex digits, in either case.
    if (key.size() != 32 || !std::ranges::all_of(key, is_hex))
        return base::fail("crash-report DSN: the key is not 32 hexadecimal digits");
    if (!valid_host(host)) return base::fail("crash-report DSN: bad host");
    if (project.empty() || project.size() > 20 || !std::ranges::all_of(project, is_digit))
        return base::fail("crash-report DSN: the project is not a number");
    return Dsn{std::string(key), std::string(host), std::string(project)};
}

std::string events_url(std::string_view base, const Dsn& dsn) {
    return std::string(base) + "/api/" + dsn.project + "/events";
}

}  // namespace telemetry
