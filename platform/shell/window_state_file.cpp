/*
 * Converts the window-state file's text to and from SavedWindows. Parsing is strict overall but
 * lenient per entry: text that is not a JSON object fails, while each member is read by read_entry
 * and dropped on any fault, so one bad window never costs the others. Writing emits all seven
 * members of every entry in the map's label order, and parse_window_state reads them back
 * unchanged as long as the size is non-zero.
 */
#include "base/json/parse.h"
#include "base/json/read.h"
#include "base/json/write.h"
#include "platform/shell/window_state.h"

namespace platform::shell {
namespace {

base::Result<SavedWindow> read_entry(const base::json::Value& value) {
    namespace json = base::json;
    if (!value.object()) return base::fail("not an object");
    const auto& o = *value.object();
    // All seven reads run before any check; x, y, width and height must be present.
    auto x = json::read_required(json::find(o, "x"), "x", json::read_i32);
    auto y = json::read_required(json::find(o, "y"), "y", json::read_i32);
    auto width = json::read_required(json::find(o, "width"), "width", json::read_u32);
    auto height = json::read_required(json::find(o, "height"), "height", json::read_u32);
    auto maximized = json::read_or(json::find(o, "maximized"), json::read_bool, false);
    auto fullscreen = json::read_or(json::find(o, "fullscreen"), json::read_bool, false);
    auto decorated = json::read_or(json::find(o, "decorated"), json::read_bool, true);
    // The defaulted flags are checked too, so a failure reported by read_or drops the entry just
    // as a missing position does.
    if (!x || !y || !width || !height || !maximized || !fullscreen || !decorated) return base::fail("bad member");
    // A zero width or height is unusable: {"width": 0, ...} is dropped rather than restored as an
    // empty window.
    if (*width == 0 || *height == 0) return base::fail("empty size");
    return SavedWindow{*x, *y, *width, *height, *maximized, *fullscreen, *decorated};
}

}  // namespace

base::Result<SavedWindows> parse_window_state(std::string_view text) {
    auto parsed = base::json::parse(text);
    if (!parsed) return std::unexpected(parsed.error());
    if (!parsed->object()) return base::fail("window state: expected an object");
    SavedWindows windows;
    for (const auto& member : *parsed->object())
        if (auto entry = read_entry(member.value)) windows.insert_or_assign(member.key, *entry);
    return windows;
}

std::string window_state_text(const SavedWindows& windows) {
    base::json::Object all;
    for (const auto& [label, w] : windows)
        all.push_back({label, base::json::Object{{"x", w.x},
                                                 {"y", w.y},
                                                 {"width", w.width},
                                                 {"height", w.height},
                                                 {"maximized", w.maximized},
                                                 {"fullscreen", w.fullscreen},
                                                 {"decorated", w.decorated}}});
    return base::json::to_pretty(all);
}

}  // namespace platform::shell
