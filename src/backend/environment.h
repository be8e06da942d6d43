// The backend module's settings and seams: the HTTP transport it sends through (bound by the
// program's main: platform_bindings::bind_backend), the hosts it knows, the pause between
// attempts, the download's stall limit, the Downloads folder and the transcript pool's size.
// Plain data; tests put their own in place for their life (ScopedEnvironment).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app_context/settings.h"
#include "base/clock.h"
#include "base/result.h"
#include "base/scoped_setting.h"
#include "platform/http/transport.h"

namespace backend {

struct Hosts {
    std::string backend;  // origin of the product's backend
    std::string sign_in;  // origin of the hosted sign-in service
    std::string web;      // host name of the product's web service: download links are https://<web>/v/…
    // The web service's scheme: always https in the program; a test serving the web host from a
    // plain-http loopback server sets "http" for its life.
    std::string web_scheme = "https";
};

// The hosts of the built-in configuration (the web service is the origin pages may frame).
Hosts hosts_from(const app_context::HostSettings& hosts);

struct Environment {
    // The proxy's one agent with its pool of kept connections, built on first use.
    std::function<std::shared_ptr<platform::http::Agent>(platform::http::PoolSettings)> make_pooled_agent;
    // A fresh agent for each download attempt.
    std::function<std::shared_ptr<platform::http::Agent>()> make_agent;
    base::Sleeper* sleeper = &base::real_sleeper();
    // The proxy's limits: name resolution, connection set-up, the whole exchange (which a
    // request's own time limit replaces).
    std::chrono::milliseconds proxy_resolve{8'000};
    std::chrono::milliseconds proxy_connect{10'000};
    std::chrono::milliseconds proxy_total{30'000};
    Hosts hosts = hosts_from(app_context::HostSettings{});
    // A download fails once no byte moved for this long; a large one is never cut by its length.
    std::chrono::milliseconds download_stall{std::chrono::seconds(600)};
    std::function<base::Result<std::filesystem::path>()> downloads_dir;
    // The transcript chunks' pool: senders at once, and chunks that may wait for one.
    std::size_t chunk_senders = 4;
    std::size_t chunk_queue = 256;
};

// The real sleep, the built-in hosts, the user's Downloads folder; no transport bound.
Environment default_environment();

// A copy of the current settings; replacing them answers the previous ones and drops the
// shared agent, so the next request builds one from the new settings. Thread-safe.
Environment environment();
Environment set_environment(Environment environment);

using ScopedEnvironment = base::ScopedSetting<Environment, set_environment>;

// The proxy's shared agent: built by the first caller under the settings' lock (later callers
// wait for it), then shared by every request. Error when no transport is bound. Thread-safe.
base::Result<std::shared_ptr<platform::http::Agent>> shared_agent();

}  // namespace backend
