#include "runtime/join_error.h"

namespace runtime {

JoinError JoinError::panicked(std::string_view what) {
    return {Kind::Panicked, "task panicked: " + std::string(what)};
}

JoinError JoinError::cancelled() { return {Kind::Cancelled, "task was cancelled"}; }

// The text a waiter reads when the sending side of a one-value channel is gone.
JoinError JoinError::dropped() { return {Kind::Dropped, "channel closed"}; }

}  // namespace runtime
