#include "screencapture_tool/parent.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>

#include "base/numeric.h"

namespace screencapture_tool {

// Works out the recorder's expected parent once. It uses the pid in the environment variable when
// that is above 1, and otherwise the parent at the first call. parent_gone compares that with the
// current parent, and end_with_parent asks the kernel for the parent-death signal.
pid_t expected_parent() {
    static const pid_t parent = [] {
        const char* named = std::getenv(kParentVariable);
        const auto pid = named ? base::parse_u32(named) : std::nullopt;
        return pid && *pid > 1 ? pid_t(*pid) : ::getppid();
    }();
    return parent;
}

bool parent_gone() { return ::getppid() != expected_parent(); }

void end_with_parent() {
    (void)::prctl(PR_SET_PDEATHSIG, kParentGoneSignal);
    // Gone before the request was made: no signal would ever come.
    if (parent_gone()) ::kill(::getpid(), kParentGoneSignal);
}

}  // namespace screencapture_tool
