// Listening sockets on 127.0.0.1 for the tests' loopback servers. Header-only so benches can use
// it too.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace testing_http {

struct Listener {
    int fd = -1;
    int port = 0;
};

// A socket bound to a free port of 127.0.0.1; listening with `backlog` unless it is negative.
inline Listener bind_loopback(int backlog) {
    Listener listener;
    listener.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(listener.fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (backlog >= 0) ::listen(listener.fd, backlog);
    socklen_t length = sizeof address;
    ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length);
    listener.port = ntohs(address.sin_port);
    return listener;
}

// A port of 127.0.0.1 that nothing listens on (bound for a moment, then let go).
inline int unused_loopback_port() {
    Listener probe = bind_loopback(-1);
    ::close(probe.fd);
    return probe.port;
}

// A listener whose backlog is full and that never accepts: a new connection's handshake is never
// answered, so a client's connect phase runs out. Closed with everything it holds.
class UnansweredListener {
public:
    UnansweredListener() : listener_(bind_loopback(0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(listener_.port));
        for (int i = 0; i < 4; ++i) {
            int f = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(f, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fillers_.push_back(f);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the handshakes of the fillers settle
    }
    ~UnansweredListener() {
        for (int f : fillers_) ::close(f);
        ::close(listener_.fd);
    }
    UnansweredListener(const UnansweredListener&) = delete;
    UnansweredListener& operator=(const UnansweredListener&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.port) + "/"; }

private:
    Listener listener_;
    std::vector<int> fillers_;
};

}  // namespace testing_http
