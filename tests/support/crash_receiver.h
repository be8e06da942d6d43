// A crash-report service on 127.0.0.1 for tests: keeps every event posted to it, parsed, with
// the request's head, and lets a test wait for a number of them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "base/json/parse.h"
#include "base/json/value.h"
#include "support/loopback_http.h"

namespace testing_telemetry {

struct ReceivedEvent {
    std::string path;
    std::string authorization;
    base::json::Value body;  // null when the body was not JSON

    const base::json::Value* member(std::string_view key) const {
        const auto* object = body.object();
        return object ? base::json::find(*object, key) : nullptr;
    }
    std::string text(std::string_view key) const {
        const auto* value = member(key);
        return value && value->string() ? *value->string() : std::string("<absent>");
    }
    // A tag's value, "<absent>" when the event does not carry it.
    std::string tag(std::string_view key) const {
        const auto* tags = member("tags");
        const auto* value = tags && tags->object() ? base::json::find(*tags->object(), key) : nullptr;
        return value && value->string() ? *value->string() : std::string("<absent>");
    }
    std::vector<std::string> strings(std::string_view key) const {
        std::vector<std::string> out;
        if (const auto* value = member(key); value && value->array())
            for (const auto& item : *value->array())
                if (item.string()) out.push_back(*item.string());
        return out;
    }
};

class CrashReceiver {
public:
    explicit CrashReceiver(int status = 200)
        : server_([this, status](const testing_http::Request& request) {
              auto parsed = base::json::parse(request.body);
              {
                  std::lock_guard lock(mutex_);
                  const auto auth = request.headers.find("authorization");
                  events_.push_back({request.path, auth == request.headers.end() ? "" : auth->second,
                                     parsed ? std::move(*parsed) : base::json::Value()});
              }
              arrived_.notify_all();
              return testing_http::Response{status, "application/json", "{}"};
          }) {}

    std::string origin() const { return server_.origin(); }

    // The events received once `count` have arrived or `limit` has passed.
    std::vector<ReceivedEvent> wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, limit, [&] { return events_.size() >= count; });
        return events_;
    }
    std::vector<ReceivedEvent> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<ReceivedEvent> events_;
    testing_http::LoopbackServer server_;  // last: stops before the events go
};

}  // namespace testing_telemetry
