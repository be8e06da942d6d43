// Handing window work to the main thread. A command body running on a worker puts its whole window
// step into one closure, posts it to the shell's event loop and waits for its answer; steps run one
// at a time in posting order, so they need no locks of their own for the windows they touch.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/result.h"
#include "platform/shell/shell.h"

namespace windows {

// The window-request vocabulary of main-thread steps (show, hide, close, focus, size, minimum size,
// position, visible on all workspaces), sent with App::request.
using platform::shell::WindowId;
using platform::shell::WindowRequest;

inline constexpr std::string_view kDroppedSender = "main thread dropped sender: receiving on a closed channel";

namespace detail {

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<base::Result<T>> : std::true_type {};

// One value passes from the main thread to the waiting caller; a sender dropped without a value
// wakes the caller with an error.
template <class T>
struct Channel {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<T> value;
    bool sender_gone = false;
};

template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<Channel<T>> channel) : channel_(std::move(channel)) {}
    Sender(Sender&&) = default;
    ~Sender() {
        if (!channel_) return;
        std::lock_guard lock(channel_->mutex);
        channel_->sender_gone = true;
        channel_->changed.notify_all();
    }
    void send(T value) {
        std::lock_guard lock(channel_->mutex);
        channel_->value = std::move(value);
        channel_->changed.notify_all();
    }

private:
    std::shared_ptr<Channel<T>> channel_;
};

}  // namespace detail

// Runs `closure` on the main thread and answers its result: inline when called there, otherwise
// queued behind every earlier post (strict FIFO) while this thread blocks, without a deadline.
// A closure answering a Result is not wrapped: its own error comes back as it is. Errors of the
// hand-off: "run_on_main_thread: " and the shell's text when the loop no longer accepts tasks;
// kDroppedSender when the task was dropped unrun.
template <class F>
auto run_on_main_thread_sync(const platform::shell::App& app, F closure) {
    using R = std::invoke_result_t<F&>;
    using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    using Answer = std::conditional_t<detail::IsResult<R>::value, R,
                                      std::conditional_t<std::is_void_v<R>, base::Status, base::Result<R>>>;
    auto channel = std::make_shared<detail::Channel<Value>>();
    // One task object: the sending end, then the closure with its captures. Shared only because the
    // event loop's task type must be copyable; exactly one copy exists.
    struct Task {
        detail::Sender<Value> sender;
        F closure;
    };
    auto task = std::make_shared<Task>(Task{detail::Sender<Value>(channel), std::move(closure)});
    auto posted = app.post([task]() mutable {
        auto held = std::move(task);
        if constexpr (std::is_void_v<R>) {
            held->closure();
            held->sender.send(std::monostate{});
        } else {
            held->sender.send(held->closure());
        }
    });
    task.reset();
    if (!posted) return Answer(base::fail("run_on_main_thread: ", posted.error()));

    std::unique_lock lock(channel->mutex);
    channel->changed.wait(lock, [&] { return channel->value.has_value() || channel->sender_gone; });
    if (!channel->value) return Answer(base::fail(kDroppedSender));
    if constexpr (std::is_void_v<R>)
        return Answer{};
    else
        return Answer(std::move(*channel->value));
}

// Closes one family of windows: every window labelled `prefix` or `prefix` + "-" + anything.
// The closes are queued; the windows still exist until the current main-thread step returns.
// Main thread only; never fails.
void close_windows_with_label_prefix(const platform::shell::App& app, std::string_view prefix);

// Close every region overlay / monitor overlay from any thread through the hand-off. Succeed when
// no overlay exists; fail only when the hand-off fails.
base::Status close_region_selection(const platform::shell::App& app);
base::Status close_monitor_selection(const platform::shell::App& app);

}  // namespace windows
