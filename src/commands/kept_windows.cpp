#include "commands/kept_windows.h"

#include <cstdint>
#include <map>
#include <string>

namespace commands {

namespace shell = platform::shell;

namespace {

// How many times each family was put away or shown again, so a pending close finds out whether
// the family was used since.
std::map<std::string, std::uint64_t, std::less<>>& uses() {
    static std::map<std::string, std::uint64_t, std::less<>> counts;
    return counts;
}

// Closes the family's hidden windows, unless it was used again since.
void release_if_unused(const shell::App& app, const std::string& family, std::uint64_t use) {
    if (uses()[family] != use) return;
    for (const auto& window : app.windows())
        if (!window.closing && window.label.starts_with(family))
            if (auto visible = app.is_visible(window.id); visible && !*visible) (void)app.request(window.id, shell::Close{});
}

}  // namespace

void put_away(const shell::App& app, std::string_view family) {
    for (const auto& window : app.windows()) {
        if (window.closing || !window.label.starts_with(family)) continue;
        if (auto visible = app.is_visible(window.id); visible && !*visible) continue;
        (void)app.request(window.id, shell::Hide{});
        (void)app.request(window.id, shell::HoldInput{});
        (void)app.emit_to(window.label, std::string(kSheetPutAwayEvent), base::json::Value(nullptr));
    }
    const auto use = ++uses()[std::string(family)];
    (void)app.post_after(kKeptFor, [app, family = std::string(family), use] { release_if_unused(app, family, use); });
}

void showing_again(const shell::App&, std::string_view family) { ++uses()[std::string(family)]; }

}  // namespace commands
