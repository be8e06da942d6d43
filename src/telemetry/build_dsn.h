// The crash-report DSN this build was configured with (the CMake cache variable
// MIVOR_CRASH_REPORT_DSN); empty when the build reports no crashes. Never print it: it holds the
// project's key.
#pragma once

#include <string_view>

namespace telemetry {

std::string_view build_dsn();

}  // namespace telemetry
