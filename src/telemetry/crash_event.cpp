/*
 * Builds the parts of one crash-report event and its JSON body: millisecond UTC timestamps, random
 * 128-bit ids, the kernel's identity read once through uname, and tag lists whose keys stay
 * unique. event_json is where they meet: it formats the event's own time and each breadcrumb's
 * time with utc_timestamp, and it writes tags, breadcrumbs and stack frames in the order they are
 * stored.
 */
#include "telemetry/crash_event.h"

#include <sys/utsname.h>

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <random>

#include "base/json/value.h"
#include "base/json/write.h"

namespace telemetry {

std::string utc_timestamp(std::chrono::system_clock::time_point time) {
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(time).time_since_epoch().count();
    // Rounds toward minus infinity, so times before 1970 still land on the right second: ms = -1
    // gives (-1 - 999) / 1000 = -1 second, and the fraction below gives ((-1 % 1000) + 1000) %
    // 1000 = 999, which reads "1969-12-31T23:59:59.999Z".
    const std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[40];
    // The date part is always 19 characters, so written is 19 and the ".mmmZ" suffix (5 characters
    // plus the terminator) fits in the 40-byte buffer.
    const auto written = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + written, sizeof text - written, ".%03dZ", static_cast<int>(((ms % 1000) + 1000) % 1000));
    return text;
}

std::string new_event_id() {
    // One generator per thread, seeded once from random_device, so concurrent captures share no
    // state and need no lock.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    char text[33];
    const uint64_t high = generator(), low = generator();
    // Each 64-bit half is zero-padded to 16 lower-case hex digits, giving exactly 32 digits;
    // text[33] leaves room for the terminator.
    std::snprintf(text, sizeof text, "%016" PRIx64 "%016" PRIx64, high, low);
    return text;
}

const OsContext& this_os() {
    // A function-local static is initialized once, even under concurrent first calls. If uname
    // fails, the name stays "Linux" and the other three fields stay empty.
    static const OsContext os = [] {
        OsContext read{"Linux", "", "", ""};
        struct utsname names {};
        if (::uname(&names) == 0) {
            read.name = names.sysname;
            read.version = names.release;
            read.build = names.version;
            read.machine = names.machine;
        }
        return read;
    }();
    return os;
}

void set_tag(Tags& tags, std::string_view key, std::string_view value) {
    // This is a linear scan. An existing key is overwritten in place, so it keeps its first
    // position; only a new key is appended at the end.
    for (auto& [k, v] : tags)
        if (k == key) {
            v = value;
            return;
        }
    tags.emplace_back(key, value);
}

std::string event_json(const CrashEvent& event) {
    namespace json = base::json;
    json::Object tags;
    // Tags become a JSON object in their stored order; a key that appears twice in the list would
    // be written twice.
    for (const auto& [key, value] : event.tags) tags.push_back({key, value});
    json::Array crumbs;
    for (const auto& crumb : event.breadcrumbs)
        crumbs.push_back(json::Object{{"timestamp", utc_timestamp(crumb.timestamp)},
                                      {"type", "default"},
                                      {"category", crumb.category},
                                      {"level", level_name(crumb.level)},
                                      {"message", crumb.message}});
    json::Array stack;
    for (const auto& frame : event.stack) stack.push_back(frame);
    const json::Object os{{"name", event.os.name},
                          {"version", event.os.version},
                          {"build", event.os.build},
                          {"machine", event.os.machine}};
    return json::to_compact(json::Object{{"event_id", event.id},
                                         {"timestamp", utc_timestamp(event.timestamp)},
                                         {"level", level_name(event.level)},
                                         {"message", event.message},
                                         {"release", event.release},
                                         {"platform", "native"},
                                         {"tags", std::move(tags)},
                                         {"breadcrumbs", std::move(crumbs)},
                                         {"stack", std::move(stack)},
                                         {"contexts", json::Object{{"os", os}}}});
}

}  // namespace telemetry
