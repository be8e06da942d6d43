// The recorder ends with the program that started it: a recording nobody can see or stop must
// not go on filming. The kernel sends kParentGoneSignal when the starting thread ends; the
// recorder takes it with sigwait and finishes its movie when its parent process is really gone
// (another of the program's threads ending sends it too, and is ignored).
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <optional>

namespace screencapture_tool {

inline constexpr int kParentGoneSignal = SIGHUP;
// The variable through which the engine names itself as the recorder's parent, in decimal. Without
// it the parent is whoever started the tool.
inline constexpr const char* kParentVariable = "MIVOR_RECORDER_PARENT";

// Asks the kernel for kParentGoneSignal at the parent's end (it survives the exec into the
// recorder), and queues it at once when the parent is gone already. Call with the signal blocked.
void end_with_parent();

// The parent named by kParentVariable, else the one this process had the first time it asked.
pid_t expected_parent();

// The process that started the recorder has ended: it now belongs to another.
bool parent_gone();

}  // namespace screencapture_tool
