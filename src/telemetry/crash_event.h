// One event for the crash-report service, and its JSON body.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "telemetry/telemetry.h"

namespace telemetry {

using Tags = std::vector<std::pair<std::string, std::string>>;  // in setting order, keys unique

struct Breadcrumb {
    std::chrono::system_clock::time_point timestamp;
    std::string category;
    Level level = Level::Info;
    std::string message;
};

struct OsContext {
    std::string name;     // "Linux"
    std::string version;  // the kernel release
    std::string build;    // the kernel version string
    std::string machine;  // "x86_64", …
};

struct CrashEvent {
    std::string id;  // 32 lower-case hexadecimal digits
    std::chrono::system_clock::time_point timestamp;
    Level level = Level::Error;
    std::string message;
    std::string release;
    Tags tags;
    std::vector<Breadcrumb> breadcrumbs;  // oldest first
    std::vector<std::string> stack;       // innermost frame first
    OsContext os;
};

// {"event_id","timestamp","level","message","release","platform":"native","tags":{…},
//  "breadcrumbs":[{"timestamp","type":"default","category","level","message"}…],
//  "stack":[…],"contexts":{"os":{"name","version","build","machine"}}}; times in UTC as
// "2026-01-02T03:04:05.678Z".
std::string event_json(const CrashEvent& event);

std::string utc_timestamp(std::chrono::system_clock::time_point time);

// A fresh random event id.
std::string new_event_id();

// The running system, read once.
const OsContext& this_os();

// Sets or replaces a tag, keeping the order of first setting.
void set_tag(Tags& tags, std::string_view key, std::string_view value);

}  // namespace telemetry
