// The command rows of each area, appended to the table by Table() in table.cpp.
#pragma once

#include <vector>

#include "dispatch/row.h"

namespace dispatch {

std::vector<Row> backend_rows();  // backend proxy, transcript chunks, downloads and exports

}  // namespace dispatch
