// The crash-report client: scopes with tags, a ring of breadcrumbs, messages and crashes turned
// into events, and one background thread that posts them through the HTTP transport. A full
// queue drops new events; a failed post is dropped too (reports must never hold the program up).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/panic.h"
#include "platform/http/transport.h"
#include "telemetry/crash_event.h"
#include "telemetry/dsn.h"
#include "telemetry/telemetry.h"

namespace telemetry {

struct CrashClientOptions {
    Dsn dsn;
    std::string release;
    std::shared_ptr<platform::http::Agent> agent;  // the transport; required
    std::size_t max_breadcrumbs = 100;
    std::size_t queue_capacity = 64;
    std::chrono::milliseconds shutdown_timeout{2000};
    // Tests only: posts to this origin, which must be "http://127.0.0.1:<port>", in place of
    // https://<host>. A DSN never selects plain http.
    std::optional<std::string> loopback_origin;
};

class CrashClient final : public Client {
public:
    // Starts the sending thread. Fails without an agent or with a loopback origin that is not
    // plain http to 127.0.0.1.
    static base::Result<std::shared_ptr<CrashClient>> start(CrashClientOptions options);
    // Gives the queue the shutdown time-out, then stops and joins the sending thread.
    ~CrashClient() override;
    CrashClient(const CrashClient&) = delete;
    CrashClient& operator=(const CrashClient&) = delete;

    // A scope pushed on the calling thread: tags set on it apply to what this thread captures
    // until it is popped (destroyed). Scopes nest; the global scope is never changed by them.
    class Scope {
    public:
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        void set_tag(std::string_view key, std::string_view value);

    private:
        friend class CrashClient;
        explicit Scope(const CrashClient* owner);
        const CrashClient* owner_;
        Tags tags_;
        Scope* outer_;
    };
    Scope push_scope() const;

    // The global scope's tags (every event carries them). Thread-safe.
    void set_tag(std::string_view key, std::string_view value);

    void capture_message(std::string_view code, Level level, std::string_view message) override;
    void add_breadcrumb(std::string_view category, Level level, std::string_view message) override;
    void capture_plain(Level level, std::string_view message) override;
    void capture_crash(std::string_view message, const std::vector<std::string>& stack) override;
    bool flush(std::chrono::milliseconds timeout) override;

    // Installs a panic hook that captures the panic at level fatal with the panicking thread's
    // stack, waits for it to be sent (up to the shutdown time-out) and calls the hook it replaced.
    static void install_panic_capture(std::weak_ptr<CrashClient> client);

    // Events dropped because the queue was full or the post failed.
    std::size_t dropped() const;

private:
    explicit CrashClient(CrashClientOptions options, std::string url);
    void capture(Level level, std::string_view message, std::vector<std::string> stack);
    void enqueue(CrashEvent event);
    void send_loop();
    void post(const CrashEvent& event);

    const CrashClientOptions options_;
    const std::string url_;

    mutable std::mutex mutex_;  // guards everything below; never held while posting
    std::condition_variable changed_;
    Tags global_tags_;
    std::deque<Breadcrumb> breadcrumbs_;
    std::deque<CrashEvent> queue_;
    std::size_t in_flight_ = 0;
    std::size_t dropped_ = 0;
    bool stopping_ = false;

    std::thread sender_;  // last: starts once everything above exists
};

}  // namespace telemetry
