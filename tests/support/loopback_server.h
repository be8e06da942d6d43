// A TCP listener on 127.0.0.1 that counts the connections made to it and
// answers each with an HTTP 404: what tests point a URL-looking path at to
// prove that nothing ever went over the network.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace testing_support {

class LoopbackServer {
public:
    // The zeroed address has port 0, so the system picks a free port, which getsockname reads
    // back. If any step fails the constructor returns early: port_ stays 0 and no thread starts.
    LoopbackServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // serve rechecks stop_ at least every 50 ms, plus up to one second spent waiting on a client.
    // thread_ is not joinable when setup failed.
    ~LoopbackServer() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // 0 when the listener could not be set up.
    uint16_t port() const { return port_; }
    // "127.0.0.1:PORT"
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    int connections() const { return connections_.load(); }

private:
    // Handles one client at a time on this thread. Each connection is counted before anything is
    // read, then gets one read of at most 4096 bytes within a second, the fixed 404 and a close,
    // whatever it sent.
    void serve() {
        while (!stop_.load()) {
            pollfd ready{listener_, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            connections_.fetch_add(1);
            char request[4096];
            pollfd readable{client, POLLIN, 0};
            if (::poll(&readable, 1, 1000) > 0) (void)::recv(client, request, sizeof request, 0);
            // sizeof counts the terminating NUL, which the send leaves out.
            static constexpr char kAnswer[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            (void)::send(client, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
            ::close(client);
        }
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

}  // namespace testing_support
