// An HTTP agent for loopback services that stand in for https ones: each request goes to the same
// address over plain http, so everything but TLS (tested with the transport) runs for real.
// Header-only.
#pragma once

#include <memory>
#include <utility>

#include "platform/http/transport.h"

namespace testing_http {

class LoopbackAgent final : public platform::http::Agent {
public:
    explicit LoopbackAgent(std::shared_ptr<platform::http::Agent> real) : real_(std::move(real)) {}
    platform::http::Outcome<platform::http::Response> send(const platform::http::Request& r) override {
        return real_->send(plain(r));
    }
    platform::http::Outcome<platform::http::Response> send(const platform::http::Request& r,
                                                          const platform::http::BodySink& sink) override {
        return real_->send(plain(r), sink);
    }

private:
    static platform::http::Request plain(platform::http::Request r) {
        if (r.url.starts_with("https://")) r.url.replace(0, 5, "http");
        return r;
    }
    std::shared_ptr<platform::http::Agent> real_;
};

}  // namespace testing_http
