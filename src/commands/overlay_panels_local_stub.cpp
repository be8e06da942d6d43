// LOCAL STUB, never committed: links until the panel operations arrive from their branch.
#include "commands/overlay_panels.h"
namespace commands {
void join_all_spaces_including_fullscreen(const platform::shell::App&, platform::shell::WindowId, bool) {}
void raise_above_dock(const platform::shell::App&, platform::shell::WindowId) {}
void exclude_from_screen_capture(const platform::shell::App&, platform::shell::WindowId) {}
void make_panel_key_without_activating_app(const platform::shell::App&, platform::shell::WindowId) {}
}
