// A client of the web engine's remote inspector, for tests that drive a page of the real program
// as its own script would. The program started with WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:<port>
// in its environment lists its pages on that port (an HTML table) and speaks the inspector's JSON
// protocol over a WebSocket per page; a script is evaluated in the page's current document through
// the page target's Runtime.evaluate. Nothing is typed, so a busy machine loses nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/result.h"

namespace testing_inspector {

// The environment entry that opens the inspector's server on `port` of 127.0.0.1.
std::pair<std::string, std::string> server_env(int port);

struct PageTarget {
    std::string url;          // the page's address as the engine lists it
    std::string socket_path;  // "/socket/<connection>/<target>/WebPage"
};

// The pages the program lists now; an error when the server does not answer.
base::Result<std::vector<PageTarget>> list_pages(int port);

// One WebSocket session with one page; a page takes one session at a time. Closed (and its reader joined) when destroyed.
class PageSession {
public:
    // Connects to the first listed page whose address is `url`, waiting up to `limit` for it to
    // be listed and for its document to answer.
    static base::Result<std::unique_ptr<PageSession>> open(int port, const std::string& url,
                                                           std::chrono::milliseconds limit);
    static base::Result<std::unique_ptr<PageSession>> open(int port, const PageTarget& target,
                                                           std::chrono::milliseconds limit);
    ~PageSession();
    PageSession(const PageSession&) = delete;
    PageSession& operator=(const PageSession&) = delete;

    const PageTarget& target() const { return target_page_; }

    // Evaluates `expression` in the page's document: its value as JSON text (a promise is not
    // awaited), or "thrown: <text>", or an error when the page does not answer within `limit` or
    // the connection closed (the program or its page ended).
    base::Result<std::string> evaluate(const std::string& expression, std::chrono::milliseconds limit);

private:
    explicit PageSession(int fd) : fd_(fd) {}
    static base::Result<std::unique_ptr<PageSession>> connect(int port, const PageTarget& target);
    base::Status send_frame(int opcode, const std::string& payload);
    void read_loop();
    void on_message(const std::string& text);

    int fd_ = -1;
    PageTarget target_page_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    std::string target_;  // the page's committed document target
    int next_id_ = 1;
    std::deque<std::pair<int, std::string>> answers_;  // inner message ids and their texts
};

}  // namespace testing_inspector
