// Whether the display that Qt is about to ask for can be opened.  Qt ends
// the process (abort) when its platform plugin finds no display; this check
// runs first and raises instead, so a program can say so and exit.
#pragma once

namespace qd4 {

// Raises Exception naming the display and the reason when Qt would pick the
// X11 platform (QT_QPA_PLATFORM unset or "xcb", and no Wayland session) and
// the display of DISPLAY cannot be opened, or when neither a display
// (DISPLAY, WAYLAND_DISPLAY) nor QT_QPA_PLATFORM is set.  Another platform
// that QT_QPA_PLATFORM names is Qt's own to find.
void CheckQtDisplay();

}  // namespace qd4
