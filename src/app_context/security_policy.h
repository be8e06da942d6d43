// Content-Security-Policy of the served front end: the production policy for
// the embedded pages, the development policy for pages from the development
// server.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "app_context/settings.h"

namespace app_context {

// Directive name -> its source list (sources separated by single blanks).
struct SecurityPolicy {
    std::map<std::string, std::string, std::less<>> directives;
    friend bool operator==(const SecurityPolicy&, const SecurityPolicy&) = default;
};

SecurityPolicy production_policy(const HostSettings& hosts);
// The production policy, plus the development server (http://localhost:1420,
// its web socket, and script evaluation for its hot reload) in "connect-src"
// and "script-src".
SecurityPolicy development_policy(const HostSettings& hosts);

// The policy with `sources` appended to one directive's list (the directive
// is added when absent): the script hashes of a served document.
SecurityPolicy with_sources(SecurityPolicy policy, std::string_view directive,
                            std::span<const std::string> sources);

// The "Content-Security-Policy" header value: "name sources" per directive,
// joined by "; ", in name order.
std::string header_value(const SecurityPolicy& policy);

}  // namespace app_context
