/*
 * Runs the application context's factory on a dedicated pthread with a larger stack, waits for it,
 * and hands back the built context.
 */
#include "lib/context_thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "base/panic.h"
#include "base/result.h"

namespace lib {
namespace {

// Borrowed from the caller, who joins the thread before returning, so the pointer and this Job on
// the caller's stack outlive the thread.
struct Job {
    const std::function<app_context::AppContext()>* make;
    std::shared_ptr<const app_context::AppContext> context;
};

void* run_job(void* data) {
    auto* job = static_cast<Job*>(data);
    pthread_setname_np(pthread_self(), kContextThreadName);
    try {
        job->context = std::make_shared<const app_context::AppContext>((*job->make)());
    } catch (...) {
        std::fputs(kContextPanicLine, stderr);
        std::fflush(stderr);
        // _Exit ends the process without running destructors or atexit handlers, so nothing else
        // runs after the panic line.
        std::_Exit(101);
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<const app_context::AppContext> build_context_on_thread(
    const std::function<app_context::AppContext()>& make) {
    Job job{&make, nullptr};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int failed = pthread_attr_setstacksize(&attributes, kContextThreadStack);
    pthread_t thread{};
    if (failed == 0) failed = pthread_create(&thread, &attributes, run_job, &job);
    pthread_attr_destroy(&attributes);
    if (failed != 0)
        base::panic("unable to create thread with 8MiB stack: " + base::os_error(failed));
    pthread_join(thread, nullptr);
    return std::move(job.context);
}

}  // namespace lib
