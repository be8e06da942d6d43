/*
 * Drives a page of the running program through the inspector's HTTP server on loopback TCP.
 * `list_pages` fetches the server's HTML listing and scrapes its rows with a regex.
 * `PageSession::open` polls that listing for the address, then `connect` upgrades a socket to a
 * WebSocket and starts a reader thread. The reader reassembles frames, and `on_message` tracks the
 * page's current document target and queues answers by id. `evaluate` wraps Runtime.evaluate in
 * Target.sendMessageToTarget and waits on `changed_` for its id; all shared fields are guarded by
 * `mutex_`.
 */
#include "support/remote_page.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>

#include "support/mivor_program.h"

namespace testing_inspector {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Answers a connected socket; the OS error is taken before `close` so closing cannot change it.
// TCP_NODELAY sends small frames at once, and its failure is not checked.
base::Result<int> connect_loopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return base::fail("socket: ", base::last_os_error());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        auto error = base::last_os_error();
        ::close(fd);
        return base::fail("connect to the inspector's server: ", error);
    }
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    return fd;
}

// `send` may write only part of the bytes, so it loops on the rest. MSG_NOSIGNAL makes a closed
// peer an error instead of SIGPIPE.
bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

// `recv` answering 0 means the peer closed, so fewer than `size` bytes gives false, as does an
// error.
bool read_exact(int fd, char* into, size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, into, size, 0);
        if (n <= 0) return false;
        into += n;
        size -= size_t(n);
    }
    return true;
}

// Reads an HTTP head (up to the blank line), a byte at a time so nothing past it is taken.
base::Result<std::string> read_head(int fd) {
    std::string head;
    char c;
    while (!head.ends_with("\r\n\r\n")) {
        if (!read_exact(fd, &c, 1)) return base::fail("the inspector's server closed the connection");
        head.push_back(c);
    }
    return head;
}

std::string get_page(int port, const std::string& path, const std::string& extra) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extra + "\r\n";
}

}  // namespace

std::pair<std::string, std::string> server_env(int port) {
    return {"WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:" + std::to_string(port)};
}

base::Result<std::vector<PageTarget>> list_pages(int port) {
    auto fd = connect_loopback(port);
    if (!fd) return std::unexpected(fd.error());
    std::string page;
    const bool sent = send_all(*fd, get_page(port, "/", "Connection: close\r\n"));
    char buffer[16384];
    // With Connection: close the server ends the stream, so reading until `recv` answers 0 takes
    // the whole page. If the send failed nothing is read, and the empty page fails the status
    // check.
    for (ssize_t n; sent && (n = ::recv(*fd, buffer, sizeof buffer, 0)) > 0;) page.append(buffer, size_t(n));
    ::close(*fd);
    if (!page.starts_with("HTTP/1.1 200")) return base::fail("the inspector's server did not list its pages");
    // Each page is a row: its address, then the socket its inspect button opens.
    static const std::regex row(R"(<div class="targeturl">([^<]*)</div>.*?/socket/(\d+)/(\d+)/WebPage)");
    std::vector<PageTarget> targets;
    // Group 1 is the address, groups 2 and 3 the ids in the socket path: a row ending
    // "/socket/1/3/WebPage" gives "/socket/1/3/WebPage".
    for (std::sregex_iterator it(page.begin(), page.end(), row), end; it != end; ++it)
        targets.push_back({.url = (*it)[1], .socket_path = "/socket/" + (*it)[2].str() + "/" + (*it)[3].str() + "/WebPage"});
    return targets;
}

base::Result<std::unique_ptr<PageSession>> PageSession::open(int port, const std::string& url,
                                                            std::chrono::milliseconds limit) {
    std::optional<PageTarget> target;
    // Each matching row replaces `target`, so when two rows share the address the later one is
    // used.
    testing_program::wait_until([&] {
        auto pages = list_pages(port);
        if (pages)
            for (auto& page : *pages)
                if (page.url == url) target = page;
        return target.has_value();
    }, limit);
    if (!target) return base::fail("no page ", url, " is listed by the inspector's server");
    return open(port, *target, limit);
}

base::Result<std::unique_ptr<PageSession>> PageSession::open(int port, const PageTarget& target,
                                                            std::chrono::milliseconds limit) {
    // A session opened while the page has no live document (its web process ended, a new one
    // starts) may never hear of the next one: a session whose page does not answer soon is closed
    // and another opened.
    const auto end = Clock::now() + limit;
    std::string last_error;
    // Connection failures are retried every 200 ms until the overall limit.
    while (Clock::now() < end) {
        auto session = connect(port, target);
        if (!session) {
            last_error = session.error();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        // One session is probed for at most 10 s, or until the overall end if sooner; evaluating
        // "1" shows the document answers.
        const auto try_until = std::min(end, Clock::now() + std::chrono::seconds(10));
        while (Clock::now() < try_until) {
            auto answer = (*session)->evaluate("1", std::chrono::milliseconds(2000));
            if (answer) return std::move(*session);
            last_error = answer.error();
            // A closed socket needs a new session; other errors ("no document", a timeout) retry
            // this session. A dropped session's destructor closes its socket.
            if (last_error == "the page's socket closed") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    return base::fail("the page never answered: ", last_error);
}

base::Result<std::unique_ptr<PageSession>> PageSession::connect(int port, const PageTarget& target) {
    auto fd = connect_loopback(port);
    if (!fd) return std::unexpected(fd.error());
    // From here the session owns the socket, so each early return closes it through the
    // destructor.
    std::unique_ptr<PageSession> session(new PageSession(*fd));
    session->target_page_ = target;
    // The server's Sec-WebSocket-Accept is not checked, only the 101 status, so a fixed key
    // serves.
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    if (!send_all(*fd, get_page(port, target.socket_path,
                                "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                                    "\r\nSec-WebSocket-Version: 13\r\n")))
        return base::fail("send the WebSocket handshake: ", base::last_os_error());
    // The head is read a byte at a time so no frame bytes are taken before the reader thread
    // starts.
    auto head = read_head(*fd);
    if (!head) return std::unexpected(head.error());
    if (!head->starts_with("HTTP/1.1 101")) return base::fail("the page's socket was refused: ", head->substr(0, 40));
    // The raw pointer stays valid because the destructor joins this thread before the session is
    // freed.
    session->reader_ = std::thread([s = session.get()] { s->read_loop(); });
    return session;
}

// `shutdown` wakes the reader's blocked `recv` so the join returns. `close` comes after the join
// so the descriptor cannot be reused while the reader still uses it.
PageSession::~PageSession() {
    ::shutdown(fd_, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    ::close(fd_);
}

base::Status PageSession::send_frame(int opcode, const std::string& text) {
    // A client's frames are masked; one final frame per message.
    static thread_local std::mt19937 random{std::random_device{}()};
    // The first byte is FIN plus the opcode. The length is inline below 126, else 126 and 2
    // big-endian bytes, else 127 and 8. 300 bytes give 0xFE 0x01 0x2C.
    std::string frame(1, char(0x80 | opcode));
    const uint64_t size = text.size();
    if (size < 126) {
        frame.push_back(char(0x80 | size));
    } else if (size < 65536) {
        frame.push_back(char(0x80 | 126));
        for (int shift : {8, 0}) frame.push_back(char(size >> shift));
    } else {
        frame.push_back(char(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(char(size >> shift));
    }
    // The mask goes out big-endian, and payload byte i is XORed with mask byte i % 4.
    const uint32_t mask = random();
    const char bytes[4] = {char(mask >> 24), char(mask >> 16), char(mask >> 8), char(mask)};
    frame.append(bytes, 4);
    for (size_t i = 0; i < text.size(); ++i) frame.push_back(char(text[i] ^ bytes[i % 4]));
    // The lock keeps frames from `evaluate` callers and the reader's pongs from interleaving on
    // the socket.
    std::lock_guard lock(mutex_);
    if (closed_ || !send_all(fd_, frame)) return base::fail("the page's socket is closed");
    return {};
}

void PageSession::read_loop() {
    std::string message;
    for (;;) {
        unsigned char head[2];
        if (!read_exact(fd_, reinterpret_cast<char*>(head), 2)) break;
        // No mask key is read, as frames from a server are unmasked.
        uint64_t size = head[1] & 0x7f;
        if (size >= 126) {
            unsigned char longer[8];
            // Length 126 means a 2-byte length follows, 127 an 8-byte one.
            const int count = size == 126 ? 2 : 8;
            if (!read_exact(fd_, reinterpret_cast<char*>(longer), size_t(count))) break;
            size = 0;
            for (int i = 0; i < count; ++i) size = size << 8 | longer[i];
        }
        std::string payload(size, '\0');
        if (!read_exact(fd_, payload.data(), size)) break;
        const int opcode = head[0] & 0x0f;
        if (opcode == 0x8) break;
        if (opcode == 0x9) (void)send_frame(0xA, payload);  // a ping is answered with its payload
        // Text and continuation frames add to `message`, which is delivered once a frame with FIN
        // arrives; control frames are never delivered.
        if (opcode == 0x1 || opcode == 0x0) message += payload;
        if ((head[0] & 0x80) && (opcode == 0x1 || opcode == 0x0)) {
            on_message(message);
            message.clear();
        }
    }
    // `closed_` is set under the lock and announced, so every waiter in `evaluate` wakes and fails
    // at once instead of at its limit.
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

void PageSession::on_message(const std::string& text) {
    // Invalid JSON parses without throwing to a discarded value, which is not an object and is
    // ignored.
    const json message = json::parse(text, nullptr, false);
    if (!message.is_object()) return;
    const std::string method = message.value("method", "");
    const json params = message.value("params", json::object());
    std::lock_guard lock(mutex_);
    // Provisional targets are ignored until committed, and a destroyed target is cleared, so
    // `evaluate` waits for the next document.
    if (method == "Target.targetCreated") {
        const json info = params.value("targetInfo", json::object());
        if (!info.value("isProvisional", false)) target_ = info.value("targetId", "");
    } else if (method == "Target.didCommitProvisionalTarget") {
        target_ = params.value("newTargetId", "");
    } else if (method == "Target.targetDestroyed") {
        if (params.value("targetId", "") == target_) target_.clear();
    } else if (method == "Target.dispatchMessageFromTarget") {
        const json inner = json::parse(params.value("message", ""), nullptr, false);
        // An answer from the page carries the inner id and a refusal by the inspector the outer
        // id; `evaluate` gives both the same id, so either completes the wait.
        if (inner.is_object() && inner.contains("id")) answers_.emplace_back(inner["id"].get<int>(), inner.dump());
    } else if (message.contains("id") && message.contains("error")) {
        answers_.emplace_back(message["id"].get<int>(), message.dump());
    }
    changed_.notify_all();
}

base::Result<std::string> PageSession::evaluate(const std::string& expression, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    std::string target;
    int id;
    {
        std::unique_lock lock(mutex_);
        // The same `end` bounds the wait for a target and for the answer, so `limit` covers the
        // whole call.
        if (!changed_.wait_until(lock, end, [&] { return closed_ || !target_.empty(); }))
            return base::fail("the page has no document");
        if (closed_) return base::fail("the page's socket closed");
        target = target_;
        // Ids are taken under the lock, so concurrent calls never share one.
        id = next_id_++;
    }
    const json inner = {{"id", id},
                        {"method", "Runtime.evaluate"},
                        {"params", {{"expression", expression}, {"returnByValue", true}}}};
    const json outer = {{"id", id},
                        {"method", "Target.sendMessageToTarget"},
                        {"params", {{"targetId", target}, {"message", inner.dump()}}}};
    if (auto sent = send_frame(0x1, outer.dump()); !sent) return std::unexpected(sent.error());
    std::unique_lock lock(mutex_);
    std::optional<std::string> answer;
    changed_.wait_until(lock, end, [&] {
        // Only the answer with this id is taken; others stay queued for their own callers.
        for (auto it = answers_.begin(); it != answers_.end(); ++it)
            if (it->first == id) {
                answer = std::move(it->second);
                answers_.erase(it);
                return true;
            }
        return closed_;
    });
    if (!answer) return base::fail(closed_ ? "the page's socket closed" : "the page did not answer in time");
    const json reply = json::parse(*answer, nullptr, false);
    if (reply.contains("error")) return base::fail("the inspector refused: ", reply["error"].value("message", ""));
    const json result = reply.value("result", json::object());
    const json value = result.value("result", json::object());
    if (result.value("wasThrown", false)) return "thrown: " + value.value("description", "");
    // Values come back as JSON text: 2 gives "2", "a" gives "\"a\"", and a result without a value
    // gives "undefined".
    return value.contains("value") ? value["value"].dump() : std::string("undefined");
}

}  // namespace testing_inspector
