// The few URLs the configuration holds (the development server).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace app_context {

struct HttpUrl {
    std::string scheme;  // "http" or "https"
    std::string host;
    uint16_t port = 0;   // the scheme's port when the URL names none
    std::string path;    // at least "/"
    friend bool operator==(const HttpUrl&, const HttpUrl&) = default;
};

// A DNS name: labels of ASCII letters, digits and "-" (not at either end),
// separated by single dots.
bool is_domain_name(std::string_view host);

// "http://localhost:1420/" -> {"http", "localhost", 1420, "/"}. No user
// information, query or fragment; the host is a domain name. Error: "invalid URL `TEXT`: " + why.
[[nodiscard]] base::Result<HttpUrl> parse_http_url(std::string_view text);

}  // namespace app_context
