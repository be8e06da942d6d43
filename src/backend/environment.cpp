/*
 * Holds one process-wide State behind base::Guarded: the current Environment and the proxy agent
 * built from it on first use. Every read and change goes through the guard's `with`. Replacing the
 * environment also clears the agent, so the next shared_agent call builds a new one with the new
 * settings.
 */
#include "backend/environment.h"

#include "base/guarded.h"
#include "base/seam.h"
#include "base/user_dirs.h"

namespace backend {
namespace {

struct State {
    Environment environment;
    std::shared_ptr<platform::http::Agent> agent;  // built on first use
};

base::Guarded<State>& current() {
    // A function-local static, created once on the first call; the C++ rules make that creation
    // thread-safe.
    static base::Guarded<State> state(State{default_environment(), nullptr});
    return state;
}

}  // namespace

Hosts hosts_from(const app_context::HostSettings& hosts) {
    std::string web = hosts.framed;
    if (web.starts_with("https://")) web.erase(0, 8);
    return Hosts{hosts.backend, hosts.sign_in, std::move(web)};
}

Environment default_environment() {
    return Environment{.downloads_dir = [] { return base::xdg_user_dir("DOWNLOAD", "Downloads"); }};
}

Environment environment() {
    return current().with([](const State& s) { return s.environment; });
}

Environment set_environment(Environment environment) {
    std::shared_ptr<platform::http::Agent> dropped;  // released after the lock
    return current().with([&](State& s) {
        // The old agent moves into `dropped`, which outlives the lambda, so its destructor runs
        // after `with` has released the lock.
        dropped = std::exchange(s.agent, nullptr);
        return std::exchange(s.environment, std::move(environment));
    });
}

base::Result<std::shared_ptr<platform::http::Agent>> shared_agent() {
    return current().with([](State& s) -> base::Result<std::shared_ptr<platform::http::Agent>> {
        if (!s.agent) {
            // Without a bound transport each call fails, and the next one checks again.
            if (!s.environment.make_pooled_agent) return base::fail(base::unbound_seam("HTTP transport"));
            // At most 3 idle connections per host and 10 in all, each kept for at most 5 s.
            s.agent = s.environment.make_pooled_agent(platform::http::PoolSettings{});
        }
        return s.agent;
    });
}

}  // namespace backend
