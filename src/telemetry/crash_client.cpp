/*
 * Collects crash and message events and sends them one at a time from a sender thread that drains
 * a bounded queue. Each event gets the global tags, breadcrumbs and this thread's scoped tags.
 * Producers, flush and the sender share mutex_ and changed_: enqueue wakes the sender, and the
 * sender wakes flush after each post. Scopes form a per-thread stack linked through
 * innermost_scope, so they must end in the reverse order they began. The destructor flushes for up
 * to shutdown_timeout, then stops the sender, which drops what is still queued.
 */
#include "telemetry/crash_client.h"

#include <algorithm>

#include "telemetry/format.h"
#include "telemetry/stack.h"

namespace telemetry {
namespace {

// The innermost scope pushed on this thread, of any client; each links to the one outside it.
thread_local CrashClient::Scope* innermost_scope = nullptr;

bool is_loopback_origin(std::string_view origin) {
    constexpr std::string_view prefix = "http://127.0.0.1:";
    if (!origin.starts_with(prefix)) return false;
    const auto port = origin.substr(prefix.size());
    return !port.empty() && port.size() <= 5 && std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; });
}

platform::http::Limits post_limits() {
    using std::chrono::seconds;
    platform::http::Limits limits;
    limits.resolve = seconds(5);
    limits.connect = seconds(5);
    limits.stall = seconds(5);
    limits.total = seconds(10);
    return limits;
}

}  // namespace

// The scope's own frame: the stack of scopes is the chain of `outer_` links.
CrashClient::Scope::Scope(const CrashClient* owner) : owner_(owner), outer_(innermost_scope) {
    // From now on capture on this thread walks outward from this scope.
    innermost_scope = this;
}

// Restores the outer scope: correct only when this is still the innermost.
CrashClient::Scope::~Scope() { innermost_scope = outer_; }

void CrashClient::Scope::set_tag(std::string_view key, std::string_view value) {
    telemetry::set_tag(tags_, key, value);
}

CrashClient::Scope CrashClient::push_scope() const { return Scope(this); }

base::Result<std::shared_ptr<CrashClient>> CrashClient::start(CrashClientOptions options) {
    if (!options.agent) return base::fail("crash-report client: no HTTP transport is bound");
    // The DSN host is used over https unless a loopback test origin replaces it.
    std::string origin = "https://" + options.dsn.host;
    if (options.loopback_origin) {
        if (!is_loopback_origin(*options.loopback_origin))
            return base::fail("crash-report client: the test origin must be http://127.0.0.1:<port>");
        origin = *options.loopback_origin;
    }
    std::string url = events_url(origin, options.dsn);
    return std::shared_ptr<CrashClient>(new CrashClient(std::move(options), std::move(url)));
}

CrashClient::CrashClient(CrashClientOptions options, std::string url)
    : options_(std::move(options)), url_(std::move(url)), sender_([this] { send_loop(); }) {}

CrashClient::~CrashClient() {
    // Queued events get up to shutdown_timeout to go out before stopping_ makes send_loop drop the
    // rest and cancels a post in flight.
    flush(options_.shutdown_timeout);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    sender_.join();
}

void CrashClient::set_tag(std::string_view key, std::string_view value) {
    std::lock_guard lock(mutex_);
    telemetry::set_tag(global_tags_, key, value);
}

void CrashClient::capture_message(std::string_view code, Level level, std::string_view message) {
    // The temporary scope tags just this event with failure=code and is popped when the method
    // returns.
    auto scope = push_scope();
    scope.set_tag("failure", code);
    capture(level, message, capture_stack(kMaxStackLines, 1));
}

void CrashClient::capture_plain(Level level, std::string_view message) {
    capture(level, message, capture_stack(kMaxStackLines, 1));
}

void CrashClient::capture_crash(std::string_view message, const std::vector<std::string>& stack) {
    capture(Level::Fatal, message, stack);
}

void CrashClient::add_breadcrumb(std::string_view category, Level level, std::string_view message) {
    Breadcrumb crumb{std::chrono::system_clock::now(), std::string(category), level, std::string(message)};
    std::lock_guard lock(mutex_);
    // Oldest breadcrumbs go first: with max_breadcrumbs 3, a fourth push evicts the earliest.
    breadcrumbs_.push_back(std::move(crumb));
    while (breadcrumbs_.size() > options_.max_breadcrumbs) breadcrumbs_.pop_front();
}

void CrashClient::capture(Level level, std::string_view message, std::vector<std::string> stack) {
    CrashEvent event{new_event_id(), std::chrono::system_clock::now(), level, std::string(message),
                     options_.release, {}, {}, std::move(stack), this_os()};
    // This thread's scopes of this client, outermost first, so inner tags win.
    std::vector<const Scope*> scopes;
    // Scopes from other clients on this thread are skipped. The list is built innermost first,
    // which is why the loop below runs in reverse.
    for (const Scope* scope = innermost_scope; scope; scope = scope->outer_)
        if (scope->owner_ == this) scopes.push_back(scope);
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock because set_tag and add_breadcrumb may change them from other
        // threads.
        event.tags = global_tags_;
        event.breadcrumbs.assign(breadcrumbs_.begin(), breadcrumbs_.end());
    }
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it)
        for (const auto& [key, value] : (*it)->tags_) telemetry::set_tag(event.tags, key, value);
    enqueue(std::move(event));
}

void CrashClient::enqueue(CrashEvent event) {
    {
        std::lock_guard lock(mutex_);
        // A full or stopping queue counts the event as dropped instead of blocking the caller.
        if (stopping_ || queue_.size() >= options_.queue_capacity) {
            ++dropped_;
            return;
        }
        queue_.push_back(std::move(event));
    }
    changed_.notify_all();
}

bool CrashClient::flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // true once nothing is queued or being posted; false when the timeout comes first.
    return changed_.wait_for(lock, timeout, [&] { return queue_.empty() && in_flight_ == 0; });
}

std::size_t CrashClient::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

void CrashClient::send_loop() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // The wait ended with an empty queue, which can only mean stopping_ is set.
        if (queue_.empty()) return;  // stopping with nothing left
        if (stopping_) {
            // The shutdown time-out has passed: what is still queued is dropped.
            dropped_ += queue_.size();
            queue_.clear();
            // Wakes flush waiters, which would otherwise wait out their full timeout.
            changed_.notify_all();
            return;
        }
        CrashEvent event = std::move(queue_.front());
        queue_.pop_front();
        // Keeps flush waiting while the post runs without the lock.
        ++in_flight_;
        lock.unlock();
        post(event);
        lock.lock();
        --in_flight_;
        changed_.notify_all();
    }
}

void CrashClient::post(const CrashEvent& event) {
    const std::string body = event_json(event);
    platform::http::Request request;
    request.method = "POST";
    request.url = url_;
    request.headers = {{"Content-Type", "application/json"},
                       {"Authorization", "MivorCrash key=" + options_.dsn.public_key},
                       {"User-Agent", "mivor-crash/" + options_.release}};
    request.body = std::vector<uint8_t>(body.begin(), body.end());
    request.limits = post_limits();
    request.max_redirects = 0;
    request.max_body_bytes = 64 * 1024;
    // Lets shutdown abort a post in flight once stopping_ is set.
    request.cancelled = [this] {
        std::lock_guard lock(mutex_);
        return stopping_;
    };
    const auto answer = options_.agent->send(request);
    // A transport failure and a non-2xx status both count as dropped; the event is not retried.
    if (!answer || answer->status < 200 || answer->status >= 300) {
        std::lock_guard lock(mutex_);
        ++dropped_;
    }
}

void CrashClient::install_panic_capture(std::weak_ptr<CrashClient> client) {
    auto previous = base::take_panic_hook();
    // The weak_ptr keeps the hook from keeping the client alive. Once the client is gone, the hook
    // only passes the panic on to the previous hook.
    base::set_panic_hook([client = std::move(client), previous](const base::PanicInfo& info) {
        if (auto alive = client.lock()) {
            alive->capture_crash(info.message, capture_stack(kMaxStackLines, 2));
            // Waits up to shutdown_timeout for the crash event to be sent before handing on to the
            // previous hook.
            alive->flush(alive->options_.shutdown_timeout);
        }
        previous(info);
    });
}

}  // namespace telemetry
