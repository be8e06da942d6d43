// Rows of the command table kept by their own areas, each group in its own file; table.cpp
// appends every group.
#pragma once

#include <vector>

#include "dispatch/row.h"

namespace dispatch {

std::vector<Row> picker_rows();
std::vector<Row> settings_rows();  // hotkeys and recording defaults
std::vector<Row> mainwin_rows();
// The permission commands, part of the main window's group.
std::vector<Row> permission_rows();

}  // namespace dispatch
