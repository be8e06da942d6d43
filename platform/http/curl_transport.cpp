// The HTTP transport on libcurl (with OpenSSL). One easy handle carries one request at a time;
// a pooled agent keeps idle handles, and with them their live connections, for the next request
// to the same origin. Phase limits are watched from libcurl's progress callback against markers
// the other callbacks set, so a timeout says which phase ran out.
#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/http/transport.h"

namespace platform::http {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string text) {
    std::ranges::transform(text, text.begin(), [](char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

std::string trim(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// "scheme://host:port" in lower case: what a kept connection can serve again.
std::string origin_of(std::string_view url) {
    auto start = url.find("://");
    if (start == std::string_view::npos) return lower(std::string(url));
    auto end = url.find_first_of("/?#", start + 3);
    return lower(std::string(url.substr(0, end)));
}

bool has_header(const Request& request, std::string_view name) {
    return std::ranges::any_of(request.headers, [&](const Header& h) { return lower(h.name) == name; });
}

Error make_error(ErrorKind kind, Phase phase, std::string message) { return Error{kind, phase, std::move(message)}; }

// Everything one request's callbacks share.
struct Transfer {
    const Request& request;
    const BodySink* sink;
    Clock::time_point start = Clock::now();

    // Markers of the phases; reset for each request of a redirect chain.
    std::optional<Clock::time_point> resolved;
    std::optional<Clock::time_point> connected;
    std::optional<Clock::time_point> sent;
    int requests = 0;        // of the redirect chain, so far
    int last_status = 0;     // of the latest head
    bool head_started = false;
    bool head_done = false;
    Clock::time_point last_motion = start;
    curl_off_t last_down = 0;
    curl_off_t last_up = 0;

    std::vector<Header> headers;
    std::vector<uint8_t> body;
    uint64_t body_bytes = 0;
    std::size_t upload_offset = 0;  // bytes bodies
    uint64_t streamed = 0;          // streamed bodies
    std::optional<Error> failure;   // set by a callback that stopped the transfer
    bool head_told = false;         // Request::on_head has been called

    // Whether a body is still to go out once connected; an empty one is sent with the head.
    bool has_body() const {
        if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&request.body)) return !bytes->empty();
        if (const auto* stream = std::get_if<StreamedBody>(&request.body)) return stream->size != uint64_t(0);
        return false;
    }
};

std::string millis(Limits::Duration d) { return std::to_string(d.count()) + " ms"; }

// The first limit that ran out, if any.
std::optional<Error> overdue(Transfer& t, Clock::time_point now) {
    const Limits& l = t.request.limits;
    auto past = [&](Clock::time_point from, const std::optional<Limits::Duration>& limit) {
        return limit && now - from > *limit;
    };
    if (past(t.start, l.total)) return make_error(ErrorKind::timeout, Phase::total, "timeout: global");
    if (!t.resolved) {
        if (past(t.start, l.resolve)) return make_error(ErrorKind::timeout, Phase::resolve, "timeout: resolve");
        return std::nullopt;
    }
    if (!t.connected) {
        if (past(*t.resolved, l.connect)) return make_error(ErrorKind::timeout, Phase::connect, "timeout: connect");
        return std::nullopt;
    }
    if (!t.sent) {
        if (past(*t.connected, l.send)) return make_error(ErrorKind::timeout, Phase::send, "timeout: send_request");
    } else if (!t.head_done && past(*t.sent, l.response)) {
        return make_error(ErrorKind::timeout, Phase::response, "timeout: recv_response");
    }
    if (past(t.last_motion, l.stall))
        return make_error(ErrorKind::timeout, t.head_done ? Phase::body : Phase::response,
                          "timed out: no data for " + millis(*l.stall));
    return std::nullopt;
}

int on_progress(void* data, curl_off_t, curl_off_t down, curl_off_t up_total, curl_off_t up) {
    auto& t = *static_cast<Transfer*>(data);
    auto now = Clock::now();
    if (down != t.last_down || up != t.last_up) {
        t.last_down = down;
        t.last_up = up;
        t.last_motion = now;
    }
    // Bytes on the wire, not bytes handed over, end the send phase for a body of known size.
    if (t.connected && !t.sent && up_total > 0 && up >= up_total) t.sent = now;
    if (t.request.cancelled && t.request.cancelled()) {
        t.failure = make_error(ErrorKind::cancelled, Phase::none, "cancelled");
        return 1;
    }
    if (auto late = overdue(t, now)) {
        t.failure = std::move(late);
        return 1;
    }
    return 0;
}

curl_socket_t on_open_socket(void* data, curlsocktype, curl_sockaddr* address) {
    auto& t = *static_cast<Transfer*>(data);
    if (!t.resolved) t.resolved = Clock::now();
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Called for every request of a redirect chain once its connection is ready, new or reused.
int on_request_ready(void* data, char*, char*, int, int) {
    auto& t = *static_cast<Transfer*>(data);
    auto now = Clock::now();
    if (!t.resolved) t.resolved = now;
    t.connected = now;
    // After a redirect the body goes again only where libcurl keeps it: 307 and 308, and a PUT
    // that is not told to look elsewhere (303); other redirects turn the request into a GET.
    bool body_again = t.last_status == 307 || t.last_status == 308 ||
                      (t.request.method == "PUT" && t.last_status != 303);
    bool body_goes = t.has_body() && (t.requests == 0 || body_again);
    ++t.requests;
    t.sent = body_goes ? std::nullopt : std::optional(now);
    t.head_started = t.head_done = false;
    t.last_motion = now;
    return CURL_PREREQFUNC_OK;
}

std::size_t on_header(char* text, std::size_t, std::size_t size, void* data) {
    auto& t = *static_cast<Transfer*>(data);
    std::string_view line(text, size);
    t.last_motion = Clock::now();
    if (line.starts_with("HTTP/")) {
        // A new head (after a redirect or an interim 1xx): only the last one is the answer's.
        t.headers.clear();
        t.head_started = true;
        if (auto blank = line.find(' '); blank != std::string_view::npos)
            t.last_status = std::atoi(std::string(line.substr(blank + 1, 3)).c_str());
        t.head_done = false;
        if (!t.sent) t.sent = t.last_motion;  // the server answered before taking the whole body
    } else if (line == "\r\n" || line == "\n") {
        t.head_done = true;
    } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        if (!t.headers.empty()) t.headers.back().value += " " + trim(line);  // folded line
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        t.headers.push_back({lower(std::string(line.substr(0, colon))), trim(line.substr(colon + 1))});
    }
    return size;
}

// Tells Request::on_head about the final answer once; false when it refused the answer.
bool tell_head(Transfer& t) {
    if (t.head_told || !t.sink || !t.request.on_head) return true;
    t.head_told = true;
    if (auto taken = t.request.on_head(uint16_t(t.last_status), t.headers); !taken) {
        t.failure = make_error(ErrorKind::sink, Phase::body, taken.error());
        return false;
    }
    return true;
}

std::size_t on_body(char* bytes, std::size_t, std::size_t size, void* data) {
    auto& t = *static_cast<Transfer*>(data);
    t.body_bytes += size;
    if (t.sink) {
        // Bodies of followed redirects never reach this callback: the head seen last is the final one.
        if (!tell_head(t)) return 0;
        if (auto taken = (*t.sink)(std::span<const char>(bytes, size)); !taken) {
            t.failure = make_error(ErrorKind::sink, Phase::body, taken.error());
            return 0;
        }
        return size;
    }
    if (t.request.max_body_bytes && t.body_bytes > *t.request.max_body_bytes) {
        t.failure = make_error(ErrorKind::body, Phase::body,
                               "body: longer than " + std::to_string(*t.request.max_body_bytes) + " bytes");
        return 0;
    }
    t.body.insert(t.body.end(), bytes, bytes + size);
    return size;
}

std::size_t on_read(char* buffer, std::size_t, std::size_t size, void* data) {
    auto& t = *static_cast<Transfer*>(data);
    if (t.request.cancelled && t.request.cancelled()) {
        t.failure = make_error(ErrorKind::cancelled, Phase::send, "cancelled");
        return CURL_READFUNC_ABORT;
    }
    if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&t.request.body)) {
        std::size_t n = std::min(size, bytes->size() - t.upload_offset);
        std::memcpy(buffer, bytes->data() + t.upload_offset, n);
        t.upload_offset += n;
        return n;
    }
    const auto& stream = std::get<StreamedBody>(t.request.body);
    auto filled = stream.source(std::span<char>(buffer, size));
    if (!filled) {
        t.failure = make_error(ErrorKind::source, Phase::send, filled.error());
        return CURL_READFUNC_ABORT;
    }
    if (*filled == 0 && !t.sent) t.sent = Clock::now();
    t.streamed += *filled;
    return *filled;
}

// A redirect that keeps the method and body (307, 308) sends the bytes again from the start.
int on_seek(void* data, curl_off_t offset, int origin) {
    auto& t = *static_cast<Transfer*>(data);
    if (origin != SEEK_SET || offset != 0 || !std::holds_alternative<std::vector<uint8_t>>(t.request.body))
        return CURL_SEEKFUNC_CANTSEEK;
    t.upload_offset = 0;
    return CURL_SEEKFUNC_OK;
}

std::string os_text(long err) {
    switch (err) {
        case ECONNRESET: return "connection reset by peer";
        case EPIPE: return "broken pipe";
        case ECONNREFUSED: return "connection refused";
        default: return std::string(std::strerror(int(err)));
    }
}

// libcurl's failure in the transport's terms.
Error describe(CURL* easy, CURLcode code, const Transfer& t, const char* detail) {
    std::string said = detail[0] ? detail : curl_easy_strerror(code);
    long os_error = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_error);
    Phase phase = t.head_done ? Phase::body : t.sent ? Phase::response : t.connected ? Phase::send : Phase::connect;
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return make_error(ErrorKind::dns, Phase::resolve, "dns error: failed to lookup address information: " + said);
        case CURLE_OPERATION_TIMEDOUT: {
            // libcurl's own connect and total limits back ours up: name the phase that was running.
            if (!t.resolved) return make_error(ErrorKind::timeout, Phase::resolve, "timeout: resolve");
            if (!t.connected) return make_error(ErrorKind::timeout, Phase::connect, "timeout: connect");
            return make_error(ErrorKind::timeout, Phase::total, "timeout: global");
        }
        case CURLE_COULDNT_CONNECT:
            return make_error(ErrorKind::connection, Phase::connect,
                              "connect: " + (os_error ? os_text(os_error) : said));
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR: {
            std::string cause = os_error ? os_text(os_error) : said;
            if (t.head_done) return make_error(ErrorKind::body, Phase::body, "body: " + cause);
            return make_error(ErrorKind::connection, phase, cause);
        }
        case CURLE_GOT_NOTHING:
            return make_error(ErrorKind::connection, Phase::response, "io: peer disconnected before answering");
        case CURLE_PARTIAL_FILE:
            return make_error(ErrorKind::body, Phase::body,
                              "body: io: peer disconnected after " + std::to_string(t.body_bytes) + " bytes: " + said);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED:
            return make_error(ErrorKind::tls, Phase::connect, "tls: " + said);
        case CURLE_UNSUPPORTED_PROTOCOL:
            // The first URL was checked before sending, so this is where a redirect pointed.
            return make_error(ErrorKind::redirect, phase,
                              t.request.redirects_https_only ? "redirect refused: only https is allowed"
                                                             : "redirect refused: only http and https are allowed");
        case CURLE_TOO_MANY_REDIRECTS:
            return make_error(ErrorKind::redirect, phase, "too many redirects");
        case CURLE_URL_MALFORMAT:
            return make_error(ErrorKind::invalid_request, Phase::none, "invalid URL: " + said);
        case CURLE_BAD_CONTENT_ENCODING:
            return make_error(ErrorKind::body, Phase::body, "body: " + said);
        default:
            return make_error(ErrorKind::other, phase, said);
    }
}

// Methods whose request may reach the server twice with the same effect as once.
bool may_be_resent(std::string_view method) {
    return method == "GET" || method == "HEAD" || method == "PUT" || method == "DELETE" || method == "OPTIONS";
}

// The request's method and body in libcurl's options.
void set_method_and_body(CURL* easy, const Request& request) {
    const auto& method = request.method;
    if (std::holds_alternative<std::monostate>(request.body)) {
        if (method == "GET") curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        else if (method == "HEAD") curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        else curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        return;
    }
    curl_off_t size = -1;  // unknown: chunked
    if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&request.body)) size = curl_off_t(bytes->size());
    else if (auto known = std::get<StreamedBody>(request.body).size) size = curl_off_t(*known);
    if (method == "PUT") {
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, size);
    } else {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, size);
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, on_seek);
}

// The caller's headers, and the ones libcurl would add on its own taken out.
Slist header_list(const Request& request) {
    curl_slist* list = nullptr;
    auto add = [&](const std::string& line) {
        if (auto* grown = curl_slist_append(list, line.c_str())) list = grown;
    };
    // "Name;" is libcurl's way to send a header with an empty value; "Name:" removes one.
    for (const auto& h : request.headers) add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
    if (!has_header(request, "expect")) add("Expect:");
    if (!has_header(request, "content-type")) add("Content-Type:");
    return Slist(list);
}

Easy new_handle() {
    global_init();
    return Easy(curl_easy_init());
}

// Sends one request on `easy`, which the caller has reset or just made.
Outcome<Response> perform(CURL* easy, const Request& request, const BodySink* sink) {
    if (auto refused = check_request(request)) return std::unexpected(std::move(*refused));
    Transfer t{request, sink};
    Slist headers = header_list(request);
    char detail[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, request.redirects_https_only ? "https" : "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.max_redirects > 0 ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, long(request.max_redirects));
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "mivor");
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    set_method_and_body(easy, request);
    // libcurl sends a request again, unasked, when a kept-alive connection it reused turns out
    // closed, even after the server read the whole request. A request that must not reach the
    // server twice goes out on a connection of its own, where libcurl never does that.
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, may_be_resent(request.method) ? 0L : 1L);

    const Limits& l = request.limits;
    // libcurl's own limits back the progress callback's up; it counts resolve and connect as one.
    if (l.resolve && l.connect) curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long((*l.resolve + *l.connect).count()));
    if (l.total) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(l.total->count()));

    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &t);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, on_request_ready);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_READDATA, &t);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, &t);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    CURLcode code = curl_easy_perform(easy);
    // The buffer lives on this frame only: no later use of the handle may write into it.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    if (code != CURLE_OK) {
        if (t.failure) return std::unexpected(std::move(*t.failure));
        return std::unexpected(describe(easy, code, t, detail));
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    t.last_status = int(status);
    if (!tell_head(t)) return std::unexpected(std::move(*t.failure));
    return Response{uint16_t(status), std::move(t.headers), std::move(t.body)};
}

// A fresh connection for every request.
class CurlAgent final : public Agent {
public:
    Outcome<Response> send(const Request& request) override { return send_on_new(request, nullptr); }
    Outcome<Response> send(const Request& request, const BodySink& sink) override {
        return send_on_new(request, &sink);
    }

private:
    static Outcome<Response> send_on_new(const Request& request, const BodySink* sink) {
        Easy easy = new_handle();
        if (!easy) return std::unexpected(make_error(ErrorKind::other, Phase::none, "HTTP client unavailable"));
        return perform(easy.get(), request, sink);
    }
};

// Idle handles, each holding at most one live connection, lent to one request at a time.
class PooledCurlAgent final : public Agent {
public:
    explicit PooledCurlAgent(PoolSettings settings) : settings_(settings) {}

    Outcome<Response> send(const Request& request) override { return send_pooled(request, nullptr); }
    Outcome<Response> send(const Request& request, const BodySink& sink) override {
        return send_pooled(request, &sink);
    }

private:
    struct Idle {
        Easy handle;
        std::string origin;
        Clock::time_point since;
    };

    Outcome<Response> send_pooled(const Request& request, const BodySink* sink) {
        std::string origin = origin_of(request.url);
        Easy easy = borrow(origin);
        if (!easy) return std::unexpected(make_error(ErrorKind::other, Phase::none, "HTTP client unavailable"));
        curl_easy_setopt(easy.get(), CURLOPT_MAXCONNECTS, 1L);
        curl_easy_setopt(easy.get(), CURLOPT_MAXAGE_CONN, long(settings_.idle_limit.count()));
        auto outcome = perform(easy.get(), request, sink);
        // A failed exchange may have left the connection in any state: let it go with its handle.
        if (outcome) give_back(std::move(easy), std::move(origin));
        return outcome;
    }

    // An idle handle for the origin (with its kept connection), or a new one. Takes the pool's
    // lock; handles leaving the pool are closed after it is released.
    Easy borrow(const std::string& origin) {
        std::vector<Idle> leaving;
        std::lock_guard lock(mutex_);
        leaving = take_stale(Clock::now());
        for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
            if (it->origin != origin) continue;
            Easy easy = std::move(it->handle);
            idle_.erase(std::next(it).base());
            curl_easy_reset(easy.get());  // keeps the live connection
            return easy;
        }
        return new_handle();
    }

    // Keeps the handle unless the origin or the pool is full; the oldest idle one leaves first.
    // Takes the pool's lock; handles leaving the pool are closed after it is released.
    void give_back(Easy easy, std::string origin) {
        std::vector<Idle> leaving;
        std::lock_guard lock(mutex_);
        auto now = Clock::now();
        leaving = take_stale(now);
        if (settings_.idle_per_host == 0 || settings_.idle_total == 0) return;
        auto same = [&](const Idle& i) { return i.origin == origin; };
        if (std::size_t(std::ranges::count_if(idle_, same)) >= settings_.idle_per_host) {
            auto oldest = std::ranges::find_if(idle_, same);
            leaving.push_back(std::move(*oldest));
            idle_.erase(oldest);
        }
        if (idle_.size() >= settings_.idle_total) {
            leaving.push_back(std::move(idle_.front()));
            idle_.erase(idle_.begin());
        }
        idle_.push_back(Idle{std::move(easy), std::move(origin), now});
    }

    // Takes the handles idle past the limit out of the pool. Called with the lock held.
    std::vector<Idle> take_stale(Clock::time_point now) {
        std::vector<Idle> stale;
        auto is_stale = [&](const Idle& i) { return now - i.since > settings_.idle_limit; };
        for (auto& i : idle_)
            if (is_stale(i)) stale.push_back(std::move(i));
        std::erase_if(idle_, [](const Idle& i) { return !i.handle; });
        return stale;
    }

    PoolSettings settings_;
    std::mutex mutex_;
    std::vector<Idle> idle_;  // guarded by mutex_; oldest first
};

}  // namespace

std::shared_ptr<Agent> make_curl_pooled_agent(PoolSettings settings) {
    return std::make_shared<PooledCurlAgent>(settings);
}

std::shared_ptr<Agent> make_curl_agent() { return std::make_shared<CurlAgent>(); }

}  // namespace platform::http
