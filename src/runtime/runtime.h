// The asynchronous runtime of the desktop program: a task pool for command bodies, a growable
// blocking pool for the work that waits, and timers. The composition root owns the one Runtime
// and hands it by reference to the command dispatch; its destructor stops every thread.
//
// A command body never holds a worker while it waits:
// - blocking work:       rt.spawn_blocking(work).on_done(answer)  — the answer runs on the
//                        blocking thread when the work ends;
// - a callback's answer: auto [done, answer] = make_completion<T>(); give `done` to the callback
//                        (a file picker's), then answer.on_done(...).
// join() is for threads that may block (a blocking job, a test, the composition root).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

#include "runtime/blocking_pool.h"
#include "runtime/join_handle.h"
#include "runtime/settings.h"
#include "runtime/task_pool.h"
#include "runtime/timers.h"

namespace runtime {

// Workers of the task pool: one per hardware thread, never fewer than 4, so a machine that
// reports one or two threads (or none) still runs a handful of commands at once.
size_t worker_count(unsigned hardware_threads);

class Runtime {
public:
    // Starts the workers and the timer thread; blocking threads start on demand.
    explicit Runtime(const Settings& settings = {});
    // shutdown().
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Runs `task` on a worker. Its value, or "task panicked: …" when it throws, arrives at the
    // handle; "task was cancelled" when the runtime shuts down before it starts. Thread-safe.
    template <class F>
    JoinHandle<std::invoke_result_t<F&>> spawn(F task) {
        auto [job, handle] = package(std::move(task));
        tasks_.post(std::move(job));
        return std::move(handle);
    }

    // Runs `job` on a thread of the blocking pool, with the same outcomes as spawn. Thread-safe.
    template <class F>
    JoinHandle<std::invoke_result_t<F&>> spawn_blocking(F job) {
        auto [packaged, handle] = package(std::move(job));
        blocking_.post(std::move(packaged));
        return std::move(handle);
    }

    // Runs `closure` on a worker once `delay` has passed on the clock; a closure that throws is
    // dropped with its exception. Thread-safe.
    TimerHandle after(std::chrono::nanoseconds delay, Job closure);

    // Stops the timers (pending ones never run), then the task pool, then the blocking pool:
    // queued work is cancelled, running work finishes, every thread is joined. Work posted
    // afterwards is cancelled. Idempotent; call it from no thread of this runtime.
    void shutdown();

    // Workers of the task pool; fixed at construction. Thread-safe.
    size_t workers() const { return tasks_.workers(); }
    // Blocking-pool threads that have not retired. Thread-safe.
    size_t blocking_threads() const { return blocking_.threads(); }

private:
    template <class F>
    static auto package(F work) {
        using T = std::invoke_result_t<F&>;
        auto state = std::make_shared<detail::State<T>>();
        JoinHandle<T> handle(state);
        Job job = [sender = detail::Sender<T>(std::move(state), JoinError::cancelled()),
                   work = std::move(work)]() mutable { sender.send(run_caught(work)); };
        return std::pair{std::move(job), std::move(handle)};
    }

    // Declared in shutdown order, reversed: the timers hand closures to the task pool, and tasks
    // wait for blocking jobs.
    BlockingPool blocking_;
    TaskPool tasks_;
    Timers timers_;
};

}  // namespace runtime
