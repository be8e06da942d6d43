// A small HTTP/1.1 server on 127.0.0.1 for tests and benches: keep-alive connections, one thread
// each, Content-Length bodies, CORS open to every origin. Header-only so benches use it too.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_listener.h"

namespace testing_http {

// One parsed request. path is the request target exactly as sent, query included. body holds
// exactly Content-Length bytes and is empty when that header is absent.
struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
};

// A handler's answer; content_type is written into the Content-Type header as given, and the body
// length becomes Content-Length.
struct Response {
    int status = 200;
    std::string content_type = "text/plain";
    std::string body;
};

// Each accepted connection runs serve on its own thread and calls the handler from there. A
// handler can therefore run on several threads at once and must guard any state it shares.
class LoopbackServer {
public:
    using Handler = std::function<Response(const Request&)>;

    explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
        Listener listener = bind_loopback(64);
        listener_ = listener.fd;
        port_ = listener.port;
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    // Shutting down the listener wakes the blocked accept4 so the acceptor sees stopping_ and
    // returns. Shutting down each open socket makes its recv return so serve reaches finish. The
    // threads are swapped out under the lock but joined outside it, because finish takes the same
    // mutex.
    ~LoopbackServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        acceptor_.join();
        std::vector<std::thread> connections;
        {
            std::lock_guard lock(mutex_);
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
            connections.swap(connections_);
        }
        for (auto& t : connections) t.join();
    }

    int port() const { return port_; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    // accept4 blocks; a failure once stopping_ is set ends the loop, and any other failure is
    // retried. Each socket is recorded in open_ before its thread starts.
    void accept_loop() {
        while (!stopping_) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (stopping_) return;
                continue;
            }
            int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            std::lock_guard lock(mutex_);
            open_.push_back(fd);
            connections_.emplace_back([this, fd] { serve(fd); });
        }
    }

    // Loops over partial sends. MSG_NOSIGNAL turns a peer that has gone away into a failed send
    // instead of SIGPIPE.
    static bool send_all(int fd, const std::string& data) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += std::size_t(n);
        }
        return true;
    }

    // Serves requests one after another on a keep-alive connection. buffer keeps bytes read past
    // one request, so a pipelined next request is parsed from them on the next pass.
    void serve(int fd) {
        std::string buffer;
        char chunk[65536];
        for (;;) {
            std::size_t end;
            while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
                ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0) return finish(fd);
                buffer.append(chunk, std::size_t(n));
            }
            Request request;
            std::string head = buffer.substr(0, end);
            buffer.erase(0, end + 4);
            std::size_t line_end = head.find("\r\n");
            std::string first = head.substr(0, line_end);
            auto sp1 = first.find(' ');
            auto sp2 = first.find(' ', sp1 + 1);
            request.method = first.substr(0, sp1);
            request.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
            // A head with no CRLF is only a request line; pos starts at the end, so no header
            // lines are parsed.
            std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
            while (pos < head.size()) {
                std::size_t next = head.find("\r\n", pos);
                if (next == std::string::npos) next = head.size();
                std::string line = head.substr(pos, next - pos);
                auto colon = line.find(':');
                if (colon != std::string::npos) {
                    std::string name = line.substr(0, colon);
                    for (auto& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
                    std::size_t v = colon + 1;
                    while (v < line.size() && line[v] == ' ') ++v;
                    // Spaces after the colon are stripped and trailing ones kept; a repeated name
                    // keeps its last value.
                    request.headers[name] = line.substr(v);
                }
                pos = next + 2;
            }
            // Only Content-Length framing is read. Without that header the body is empty and any
            // following bytes are treated as the next request.
            std::size_t length = 0;
            if (auto it = request.headers.find("content-length"); it != request.headers.end())
                length = std::stoul(it->second);
            while (buffer.size() < length) {
                ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0) return finish(fd);
                buffer.append(chunk, std::size_t(n));
            }
            request.body = buffer.substr(0, length);
            buffer.erase(0, length);
            // OPTIONS gets 204 with the CORS headers below and never reaches the handler.
            Response response = request.method == "OPTIONS" ? Response{204, "text/plain", ""} : handler_(request);
            std::string out = "HTTP/1.1 " + std::to_string(response.status) + " OK\r\nContent-Type: " +
                              response.content_type + "\r\nContent-Length: " + std::to_string(response.body.size()) +
                              "\r\nAccess-Control-Allow-Origin: *\r\nAccess-Control-Allow-Headers: *\r\n"
                              "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\nCache-Control: no-store\r\n\r\n";
            if (!send_all(fd, out) || !send_all(fd, response.body)) return finish(fd);
        }
    }

    // Removing the socket from open_ and closing it under the lock keeps the destructor from
    // shutting down a number the system has already reused.
    void finish(int fd) {
        std::lock_guard lock(mutex_);
        std::erase(open_, fd);
        ::close(fd);
    }

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> open_;
    std::vector<std::thread> connections_;
};

}  // namespace testing_http
