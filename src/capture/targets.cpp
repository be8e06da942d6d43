/*
 * Fills the macOS capture-target cache with one fetch and discards the outcome.
 */
#include "capture/targets.h"

namespace capture {

void prewarm_capture_targets() { (void)macos::fetch_capture_targets(); }

}  // namespace capture
