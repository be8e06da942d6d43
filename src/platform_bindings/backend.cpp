/*
 * Starts from the backend module's current environment, replaces only its HTTP agent factories and
 * its hosts, and stores it back, so settings bound elsewhere survive.
 */
#include "platform_bindings/backend.h"

#include "backend/environment.h"
#include "platform/http/transport.h"

namespace platform_bindings {

void bind_backend(const app_context::HostSettings& hosts) {
    auto env = backend::environment();
    env.make_pooled_agent = platform::http::make_curl_pooled_agent;
    env.make_agent = platform::http::make_curl_agent;
    env.hosts = backend::hosts_from(hosts);
    backend::set_environment(std::move(env));
}

}  // namespace platform_bindings
