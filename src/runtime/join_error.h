// How a task or job of the runtime ended without its value, and the one place that turns an
// exception escaping work into that failure's text ("task panicked: " and what it threw).
#pragma once

#include <exception>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/result.h"
#include "base/task.h"

namespace runtime {

struct JoinError {
    enum class Kind {
        Panicked,   // the work threw
        Cancelled,  // the work never ran: the runtime shut down first
        Dropped,    // every completer went away without a value
    };
    Kind kind;
    // What callers put after their own context: "stop recording task: " + text.
    std::string text;

    // "task panicked: " followed by `what`.
    static JoinError panicked(std::string_view what);
    // "task was cancelled".
    static JoinError cancelled();
    // "channel closed".
    static JoinError dropped();
};

// A task's value, or why there is none.
template <class T>
using Joined = std::expected<T, JoinError>;

// Runs `work`; an exception escaping it becomes JoinError::panicked with its text. Runs on the
// caller's thread; thread-safe as far as `work` is.
template <class F, class... Args>
Joined<std::invoke_result_t<F, Args...>> run_caught(F&& work, Args&&... args) {
    using T = std::invoke_result_t<F, Args...>;
    try {
        if constexpr (std::is_void_v<T>) {
            std::invoke(std::forward<F>(work), std::forward<Args>(args)...);
            return {};
        } else {
            return std::invoke(std::forward<F>(work), std::forward<Args>(args)...);
        }
    } catch (...) {
        return std::unexpected(JoinError::panicked(base::current_exception_text()));
    }
}

// A joined job's value as a command's answer; a join failure becomes `context` followed by its
// text ("upload task: task panicked: …").
template <class T>
base::Result<T> joined(std::string_view context, Joined<T> outcome) {
    if (!outcome) return base::fail(context, outcome.error().text);
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*outcome);
    }
}
// The same for a job whose value is itself a result: its own error passes through as it stands.
template <class T>
base::Result<T> joined(std::string_view context, Joined<base::Result<T>> outcome) {
    if (!outcome) return base::fail(context, outcome.error().text);
    return std::move(*outcome);
}

}  // namespace runtime
