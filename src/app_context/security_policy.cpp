/*
 * Builds Content-Security-Policy values as a map from directive name to a blank-separated source
 * list. production_policy fills a fixed set of directives and splices in the configured origins
 * through joined. development_policy copies that result and extends two lists. with_sources
 * appends to any directive. header_value serializes in the map's name order. The host values are
 * inserted as they are, with no checking here.
 */
#include "app_context/security_policy.h"

namespace app_context {
namespace {

std::string joined(std::initializer_list<std::string_view> sources) {
    std::string text;
    for (auto source : sources) {
        if (!text.empty()) text += ' ';
        text += source;
    }
    return text;
}

}  // namespace

SecurityPolicy production_policy(const HostSettings& hosts) {
    const std::string avatars = "https://*." + hosts.avatar_image_domain;
    SecurityPolicy policy;
    auto& d = policy.directives;
    d["base-uri"] = "'self'";
    d["child-src"] = "'self' blob:";
    // "ipc:" with http://ipc.localhost is the command channel.
    d["connect-src"] = joined({"'self' ipc: http://ipc.localhost blob: data:", hosts.backend, hosts.sign_in,
                               hosts.crash_ingest});
    d["default-src"] = "'self'";
    d["font-src"] = "'self' data:";
    d["form-action"] = "'self'";
    d["frame-src"] = joined({"'self'", hosts.framed});
    // "asset:" with http://asset.localhost is the protocol serving recordings.
    d["img-src"] = joined({"'self' asset: http://asset.localhost blob: data:", hosts.backend,
                           hosts.sign_in_images, avatars});
    d["media-src"] = joined({"'self' asset: http://asset.localhost blob: data:", hosts.backend});
    d["object-src"] = "'none'";
    d["script-src"] = joined({"'self' blob:", hosts.sign_in});
    d["style-src"] = "'self' 'unsafe-inline'";
    d["worker-src"] = "'self' blob:";
    return policy;
}

SecurityPolicy development_policy(const HostSettings& hosts) {
    auto policy = production_policy(hosts);
    auto& d = policy.directives;
    // Appends after the production sources, so the development server always comes last in these
    // two lists.
    d["connect-src"] += " http://localhost:1420 ws://localhost:1420";
    d["script-src"] += " 'unsafe-eval' http://localhost:1420 ws://localhost:1420";
    return policy;
}

SecurityPolicy with_sources(SecurityPolicy policy, std::string_view directive,
                            std::span<const std::string> sources) {
    // operator[] creates an empty list for a missing directive, and the check below keeps its
    // first source free of a leading blank.
    auto& list = policy.directives[std::string(directive)];
    for (const auto& source : sources) {
        if (!list.empty()) list += ' ';
        list += source;
    }
    return policy;
}

std::string header_value(const SecurityPolicy& policy) {
    std::string value;
    for (const auto& [name, sources] : policy.directives) {
        if (!value.empty()) value += "; ";
        value += name;
        // A directive with an empty source list is written as its bare name.
        if (!sources.empty()) value += ' ' + sources;
    }
    return value;
}

}  // namespace app_context
