// The tray's two icons, drawn by the program: a 44 × 44 rounded badge on a near-black field with
// a white border and glyph and a small red-orange dot (idle), or the same drawing with every
// light part red-orange (recording).
#pragma once

#include "platform/image/rgba_image.h"

namespace tray {

enum class IconKind { Idle, Recording };

inline constexpr uint32_t kIconSize = 44;

platform::image::RgbaImage icon(IconKind kind);

}  // namespace tray
