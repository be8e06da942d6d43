// Xlib and the X extensions the X11 back-ends use, for implementation files under platform/ only.
// Include it after the project's headers: Xlib defines macros with common names, and the one
// that breaks project code, Status (base::Status), is removed here. Xlib's own "Status" results
// are plain ints.
// Add an extension's header here (before the #undef) when a back-end starts using it.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/Xrender.h>
#include <X11/extensions/shape.h>

#undef Status
