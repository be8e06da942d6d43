// Row groups of the command table, each in its own file, appended by Table().
#pragma once

#include <vector>

#include "dispatch/row.h"

namespace dispatch {

std::vector<Row> mainwin_rows();
// The permission commands, part of the main window's group.
std::vector<Row> permission_rows();

}  // namespace dispatch
