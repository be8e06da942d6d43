#include "platform/shell/gtk_request_body.h"

#include <setjmp.h>
#include <signal.h>

#include <utility>

#include "base/log_text.h"
#include "platform/shell/gtk_internal.h"

namespace platform::shell {
namespace {

// Where a fault in the guarded call returns to; set only on the main thread while it runs.
thread_local sigjmp_buf* t_escape = nullptr;
// The SIGSEGV action the guard stands in for, put back when the call ends.
struct sigaction g_previous_fault_action {};

void on_fault(int, siginfo_t*, void*) {
    if (sigjmp_buf* escape = t_escape) siglongjmp(*escape, 1);
    // Another thread's fault: the previous action takes over as the instruction runs again.
    ::sigaction(SIGSEGV, &g_previous_fault_action, nullptr);
}

// The engine's body stream, or `faulted` set when asking for it faulted. What the call held when it
// faulted stays held: a reference to the request's form data and a copy of its small elements
// (a Blob element is only its URL), never the Blob's bytes, which live in another process.
GInputStream* body_or_fault(WebKitURISchemeRequest* request, bool& faulted) {
    struct sigaction guard {};
    guard.sa_sigaction = on_fault;
    guard.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&guard.sa_mask);
    ::sigaction(SIGSEGV, &guard, &g_previous_fault_action);
    sigjmp_buf escape;
    GInputStream* volatile stream = nullptr;
    volatile bool returned = false;
    if (sigsetjmp(escape, 1) == 0) {
        t_escape = &escape;
        stream = webkit_uri_scheme_request_get_http_body(request);
        returned = true;
    }
    t_escape = nullptr;
    ::sigaction(SIGSEGV, &g_previous_fault_action, nullptr);
    faulted = !returned;
    return stream;
}

class GioBodySource final : public BodySource {
public:
    GioBodySource(GInputStream* stream, const std::shared_ptr<Core>& core, std::string command)
        : stream_(stream), core_(core), command_(std::move(command)) {}

    ~GioBodySource() override {
        auto core = core_.lock();
        GInputStream* stream = stream_;
        if (!core || !core->post([stream] { g_object_unref(stream); }, true)) g_object_unref(stream);
    }

    base::Result<std::size_t> read(std::span<char> into) override {
        if (read_ > kMaxRawBody) return base::fail(raw_body_too_large(command_));
        GError* error = nullptr;
        const gssize got = g_input_stream_read(stream_, into.data(), into.size(), nullptr, &error);
        if (got < 0) {
            std::string message = error ? error->message : "unknown error";
            if (error) g_error_free(error);
            return base::fail("read request body: ", message);
        }
        read_ += std::size_t(got);
        if (read_ > kMaxRawBody) return base::fail(raw_body_too_large(command_));
        return std::size_t(got);
    }

private:
    GInputStream* stream_;  // owned
    std::weak_ptr<Core> core_;
    std::string command_;
    std::size_t read_ = 0;
};

}  // namespace

base::Result<GInputStream*> request_body(WebKitURISchemeRequest* request, const std::string& command) {
    bool faulted = false;
    GInputStream* stream = body_or_fault(request, faulted);
    if (!faulted) return stream;
    base::log_line("ipc: the body of ", command, " holds a Blob, which this process cannot read");
    return base::fail("the body of command ", command, " cannot be read: send its bytes, not a Blob");
}

std::shared_ptr<BodySource> streamed_body(GInputStream* stream, const std::shared_ptr<Core>& core,
                                          std::string command) {
    return std::make_shared<GioBodySource>(stream, core, std::move(command));
}

}  // namespace platform::shell
