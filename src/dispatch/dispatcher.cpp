#include "dispatch/dispatcher.h"

#include <utility>

#include "dispatch/table.h"
#include "runtime/join_error.h"
#include "windows/main_thread.h"

namespace dispatch {

namespace {

using platform::shell::Answer;
using platform::shell::ErrorAnswer;
using platform::shell::Invocation;
using platform::shell::Resolver;

// A body that throws answers "task panicked: …" after the row's context; the dispatch never
// lets an exception out.
Answer run_body(const Row& row, Body& body) {
    auto outcome = runtime::run_caught(body);
    if (!outcome) return ErrorAnswer{std::string(row.join_context) + outcome.error().text};
    return std::move(*outcome);
}

// The body on the blocking pool; its continuation answers from the pool's thread.
void run_blocking(runtime::Runtime& rt, const Row& row, Body body, Resolver resolver) {
    rt.spawn_blocking(std::move(body)).on_done([&row, resolver](runtime::Joined<Answer> outcome) {
        if (outcome) return resolver.resolve(std::move(*outcome));
        resolver.error(std::string(row.join_context) + outcome.error().text);
    });
}

// The body on the main thread; no worker waits for it. A task the loop drops unrun answers the
// hand-off's dropped-sender text.
void run_on_main_thread(Host& host, const Row& row, Body body, Resolver resolver) {
    struct Pending {
        const Row* row = nullptr;
        Body body;
        Resolver resolver;
        bool ran = false;
        ~Pending() {
            if (!ran) resolver.error(std::string(windows::kDroppedSender));
        }
    };
    auto pending = std::make_shared<Pending>();
    pending->row = &row;
    pending->body = std::move(body);
    pending->resolver = resolver;
    auto posted = host.post([pending] {
        pending->ran = true;
        pending->resolver.resolve(run_body(*pending->row, pending->body));
    });
    if (!posted) resolver.error("run_on_main_thread: " + posted.error());
}

// A deferred body, started on the main thread; its reply answers whenever it comes.
void start_deferred(Host& host, DeferredBody body, Resolver resolver) {
    struct Pending {
        DeferredBody body;
        Resolver resolver;
        bool ran = false;
        ~Pending() {
            if (!ran) resolver.error(std::string(windows::kDroppedSender));
        }
    };
    auto pending = std::make_shared<Pending>(std::move(body), resolver, false);
    auto posted = host.post([pending] {
        pending->ran = true;
        const Resolver resolver = pending->resolver;
        auto started = runtime::run_caught([&] {
            pending->body([resolver](Answer answer) { resolver.resolve(std::move(answer)); });
            return Answer(platform::shell::JsonAnswer{"null"});
        });
        if (!started) resolver.error(started.error().text);
    });
    if (!posted) resolver.error("run_on_main_thread: " + posted.error());
}

void run_task(runtime::Runtime& rt, Host& host, const Row& row, Invocation& invocation) {
    const Call call{invocation, host};
    if (row.mode == Mode::Deferred) {
        auto deferred = row.prepare_deferred(call);
        if (!deferred) return invocation.resolver.error(std::move(deferred.error()));
        return start_deferred(host, std::move(*deferred), invocation.resolver);
    }
    auto body = row.prepare(call);
    if (!body) return invocation.resolver.error(std::move(body.error()));
    switch (row.mode) {
        case Mode::Blocking:
            return run_blocking(rt, row, std::move(*body), invocation.resolver);
        case Mode::MainThread:
            return run_on_main_thread(host, row, std::move(*body), invocation.resolver);
        case Mode::Sync:
        case Mode::Async:
        case Mode::Deferred:
            return invocation.resolver.resolve(run_body(row, *body));
    }
}

}  // namespace

Dispatcher::Dispatcher(runtime::Runtime& runtime, std::shared_ptr<Host> host, Selector select)
    : runtime_(&runtime), host_(std::move(host)), select_(select ? std::move(select) : Selector(dispatch::select)) {}

bool Dispatcher::operator()(Invocation& invocation) const {
    const Row* row = select_(invocation.command);
    if (row == nullptr) return false;
    if (row->mode == Mode::Sync) {
        run_task(*runtime_, *host_, *row, invocation);
        return true;
    }
    // The task owns the whole invocation; the page's call stays open until it answers.
    runtime_->spawn([rt = runtime_, host = host_, row, call = std::make_shared<Invocation>(std::move(invocation))] {
        run_task(*rt, *host, *row, *call);
    });
    return true;
}

}  // namespace dispatch
