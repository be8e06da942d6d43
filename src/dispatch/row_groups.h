// The command table's rows by area; table.cpp puts them together.
#pragma once

#include <vector>

#include "dispatch/row.h"

namespace dispatch {

std::vector<Row> picker_rows();

}  // namespace dispatch
