// Rows of the command table kept by their own areas, each group in its own file; table.cpp
// appends every group.
// The command rows of each area, appended to the table by Table() in table.cpp.
// The rows of each area's commands, kept in files of their own and appended by the table.
#pragma once

#include <vector>

#include "dispatch/row.h"

namespace dispatch {

std::vector<Row> picker_rows();
std::vector<Row> settings_rows();  // hotkeys and recording defaults
std::vector<Row> mainwin_rows();
// The permission commands, part of the main window's group.
std::vector<Row> permission_rows();
std::vector<Row> backend_rows();  // backend proxy, transcript chunks, downloads and exports
std::vector<Row> uploads_rows();  // storage uploads, staging files, file reads, the keychain
std::vector<Row> panels_rows();   // camera overlay, recorder controls

}  // namespace dispatch
