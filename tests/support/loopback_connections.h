// A listener on 127.0.0.1 that hands every accepted connection to a test's own script on a
// thread of its own: read the request head, take the body in pieces, answer, stall, reset or
// close without answering. For transport tests that need what a well-behaved server never does.
// Header-only so benches can use it too.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_listener.h"

namespace testing_http {

struct RequestHead {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // lower-case names; a repeated name keeps the last
    std::vector<std::pair<std::string, std::string>> lines;  // every header line, as sent
};

// One accepted connection; the server closes it when the script returns.
class Connection {
public:
    explicit Connection(int fd) : fd_(fd) {}

    // The next request's head; false when the peer closed first.
    bool read_head(RequestHead& head) {
        std::size_t end;
        while ((end = buffered_.find("\r\n\r\n")) == std::string::npos)
            if (!fill()) return false;
        std::string text = buffered_.substr(0, end);
        buffered_.erase(0, end + 4);
        std::size_t pos = text.find("\r\n");
        std::string first = text.substr(0, pos);
        auto sp1 = first.find(' ');
        auto sp2 = first.find(' ', sp1 + 1);
        head = {};
        head.method = first.substr(0, sp1);
        head.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        while (pos != std::string::npos && pos < text.size()) {
            std::size_t next = text.find("\r\n", pos + 2);
            std::string line = text.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
            pos = next;
            auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            std::string value = line.substr(std::min(line.size(), colon + 1));
            value.erase(0, std::min(value.find_first_not_of(' '), value.size()));
            std::ranges::transform(name, name.begin(), [](char c) { return char(std::tolower((unsigned char)c)); });
            head.headers[name] = value;
            head.lines.emplace_back(name, value);
        }
        return true;
    }

    // Hands the body (Content-Length or chunked) to `take` piece by piece; answers the byte count,
    // or -1 when the connection ended first.
    long long read_body(const RequestHead& head, const std::function<void(std::string_view)>& take) {
        if (auto it = head.headers.find("content-length"); it != head.headers.end())
            return read_exactly(std::stoull(it->second), take);
        if (auto it = head.headers.find("transfer-encoding"); it == head.headers.end() || it->second != "chunked")
            return 0;
        long long total = 0;
        for (;;) {
            std::size_t end;
            while ((end = buffered_.find("\r\n")) == std::string::npos)
                if (!fill()) return -1;
            unsigned long long size = std::stoull(buffered_.substr(0, end), nullptr, 16);
            buffered_.erase(0, end + 2);
            if (size > 0 && read_exactly(size, take) < 0) return -1;
            if (read_exactly(2, [](std::string_view) {}) < 0) return -1;  // the CRLF after the data
            if (size == 0) return total;
            total += (long long)size;
        }
    }

    // The body whole.
    std::string read_body(const RequestHead& head) {
        std::string body;
        read_body(head, [&](std::string_view piece) { body.append(piece); });
        return body;
    }

    bool send(std::string_view data) {
        while (!data.empty()) {
            ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(std::size_t(n));
        }
        return true;
    }

    // A whole answer with a Content-Length body and the extra header lines given ("Name: value").
    bool answer(int status, std::string_view body, const std::vector<std::string>& extra = {}) {
        std::string head = "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n";
        for (const auto& line : extra) head += line + "\r\n";
        return send(head + "\r\n") && send(body);
    }

    // Makes the close at the script's end a TCP reset instead of an orderly end.
    void reset_on_close() {
        linger hard{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }

    // Waits until the peer closes (or `seconds` pass) without reading what it sends.
    void wait_for_close(int seconds) {
        pollfd ready{fd_, POLLRDHUP, 0};
        ::poll(&ready, 1, seconds * 1000);
    }

    int fd() const { return fd_; }

private:
    bool fill() {
        char chunk[65536];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffered_.append(chunk, std::size_t(n));
        return true;
    }

    long long read_exactly(unsigned long long length, const std::function<void(std::string_view)>& take) {
        unsigned long long left = length;
        while (left > 0) {
            if (buffered_.empty() && !fill()) return -1;
            std::size_t n = std::size_t(std::min<unsigned long long>(left, buffered_.size()));
            take(std::string_view(buffered_).substr(0, n));
            buffered_.erase(0, n);
            left -= n;
        }
        return (long long)length;
    }

    int fd_;
    std::string buffered_;
};

class ConnectionServer {
public:
    using Script = std::function<void(Connection&)>;

    explicit ConnectionServer(Script script) : script_(std::move(script)) {
        Listener listener = bind_loopback(64);
        listener_ = listener.fd;
        port_ = listener.port;
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~ConnectionServer() {
        stopping_ = true;
        acceptor_.join();
        ::close(listener_);
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
            threads.swap(threads_);
        }
        for (auto& t : threads) t.join();
    }
    ConnectionServer(const ConnectionServer&) = delete;
    ConnectionServer& operator=(const ConnectionServer&) = delete;

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int connections() const { return accepted_.load(); }

private:
    void accept_loop() {
        while (!stopping_) {
            pollfd ready{listener_, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            accepted_.fetch_add(1);
            std::lock_guard lock(mutex_);
            open_.push_back(fd);
            threads_.emplace_back([this, fd] {
                Connection connection(fd);
                script_(connection);
                // Closed here, under the lock, so the destructor never shuts down a reused number.
                std::lock_guard lock(mutex_);
                std::erase(open_, fd);
                ::close(fd);
            });
        }
    }

    Script script_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> open_;
    std::vector<std::thread> threads_;
};

}  // namespace testing_http
