// The rows of each area's commands, kept in files of their own and appended by the table.
#pragma once

#include <vector>

#include "dispatch/row.h"

namespace dispatch {

std::vector<Row> uploads_rows();  // storage uploads, staging files, file reads, the keychain

}  // namespace dispatch
