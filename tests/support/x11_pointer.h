// Pointer input as a user makes it, through XTest on the test's display: a press, a drag in small
// steps and a release, so pages see the moves between.
#pragma once

namespace testing_x11 {

// Drags with the first button from (x0, y0) to (x1, y1) in root coordinates; false when the
// display or XTest is missing.
bool drag(int x0, int y0, int x1, int y1, int steps = 12);

}  // namespace testing_x11
