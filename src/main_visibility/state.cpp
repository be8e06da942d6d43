/*
 * Names the visibility enums for text and decides whether a position counts as parked: both
 * coordinates must be at or below kParkedZoneLimit. E.g. (-32000, -32000) and (-16000, -16000) are
 * parked, while (-20000, 100) is not.
 */
#include "main_visibility/state.h"

namespace main_visibility {

std::string_view name_of(MainHiddenMode mode) {
    switch (mode) {
        case MainHiddenMode::Visible: return "Visible";
        case MainHiddenMode::Hidden: return "Hidden";
        case MainHiddenMode::HiddenForRecorder: return "HiddenForRecorder";
        case MainHiddenMode::Parked: return "Parked";
    }
    // Reached only for a value outside the enumerators, e.g. one cast from an out-of-range byte.
    return "?";
}

std::string_view name_of(MainVisibility visibility) {
    switch (visibility) {
        case MainVisibility::Visible: return "Visible";
        case MainVisibility::Minimized: return "Minimized";
        case MainVisibility::Hidden: return "Hidden";
        case MainVisibility::HiddenForRecorder: return "HiddenForRecorder";
        case MainVisibility::Parked: return "Parked";
    }
    return "?";
}

bool in_parked_zone(platform::shell::PhysicalPosition position) {
    return position.x <= kParkedZoneLimit && position.y <= kParkedZoneLimit;
}

}  // namespace main_visibility
