#include "runtime/join_error.h"

namespace runtime {

JoinError JoinError::panicked(std::string_view what) {
    return {Kind::Panicked, "task panicked: " + std::string(what)};
}

JoinError JoinError::cancelled() { return {Kind::Cancelled, "task was cancelled"}; }

// The text a waiter reads when the sending side of a one-value channel is gone.
JoinError JoinError::dropped() { return {Kind::Dropped, "channel closed"}; }

std::string exception_text(const std::exception_ptr& thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace runtime
