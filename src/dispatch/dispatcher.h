// The command dispatch installed on the shell: selects a command by its exact name, reads its
// arguments and runs its body where its row says, answering each call it takes exactly once.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "dispatch/host.h"
#include "dispatch/row.h"
#include "platform/shell/invocation.h"
#include "runtime/runtime.h"

namespace dispatch {

class Dispatcher {
public:
    // Finds the row of a name; the command table's `select` unless a test brings its own rows.
    using Selector = std::function<const Row*(std::string_view name)>;

    // The runtime must outlive every call's task (the composition root shuts it down first).
    Dispatcher(runtime::Runtime& runtime, std::shared_ptr<Host> host, Selector select = {});

    // Called on the main thread. False when the name is not a command: the invocation is left
    // untouched for the shell's "Command <name> not found". True when the call was taken over:
    // a sync command has been answered on return, the others answer from their task.
    bool operator()(platform::shell::Invocation& invocation) const;

private:
    runtime::Runtime* runtime_;
    std::shared_ptr<Host> host_;
    Selector select_;
};

}  // namespace dispatch
