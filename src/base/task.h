// Work run as one task: what it throws is caught and answered as a failure, so no exception
// crosses the module that ran it.
#pragma once

#include <future>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/result.h"

namespace base {

// The text of the exception being handled: its what(), or "unknown exception". Call only
// inside a catch block.
std::string current_exception_text();

// The body's answer, or (index 1) the text of what it threw.
template <class F>
std::variant<std::invoke_result_t<F&>, std::string> call_caught(F& body) {
    using Outcome = std::variant<std::invoke_result_t<F&>, std::string>;
    try {
        return Outcome(std::in_place_index<0>, body());
    } catch (...) {
        return Outcome(std::in_place_index<1>, current_exception_text());
    }
}

// Runs `body` (answering a Result) on a thread of its own and waits for its answer. A body that
// throws answers "<task>: task panicked: <what>"; a thread that cannot be started answers
// "<task>: <why>". Blocking.
template <class F>
std::invoke_result_t<F&> run_task(std::string_view task, F body) {
    try {
        auto outcome = std::async(std::launch::async, [&body] { return call_caught(body); }).get();
        if (auto* thrown = std::get_if<1>(&outcome)) return fail(task, ": task panicked: ", *thrown);
        return std::get<0>(std::move(outcome));
    } catch (const std::system_error& e) {
        return fail(task, ": ", e.what());
    }
}

}  // namespace base
