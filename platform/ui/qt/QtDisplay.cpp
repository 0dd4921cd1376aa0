/*
 * Works out from the environment whether Qt would use X11 and, if so, opens and closes a trial xcb
 * connection, turning its error code into the text of the exception.
 */
#include "platform/ui/qt/QtDisplay.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"

namespace qd4 {

namespace {

// An unset variable reads as empty; a null pointer must not reach std::string.
std::string Env(const char* Name) {
  const char* v = std::getenv(Name);
  return v ? std::string(v) : std::string();
}

const char* XcbReason(int Error) {
  switch (Error) {
    case XCB_CONN_ERROR: return "no X server answers there, or it refused the connection";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return "out of memory";
    case XCB_CONN_CLOSED_PARSE_ERR: return "not a display name";
    case XCB_CONN_CLOSED_INVALID_SCREEN: return "the server has no such screen";
    default: return "the connection failed";
  }
}

}  // namespace

void CheckQtDisplay() {
  const std::string platform = Env("QT_QPA_PLATFORM"), display = Env("DISPLAY");
  if (platform.empty() && display.empty() && Env("WAYLAND_DISPLAY").empty())
    throw Exception(u"The window backend needs a display (DISPLAY or WAYLAND_DISPLAY) or QT_QPA_PLATFORM");
  // With no platform named, DISPLAY decides unless a Wayland session also has its WAYLAND_DISPLAY.
  // Comparing three characters also accepts "xcb" followed by options.
  const bool x11 = platform.empty()
                       ? !display.empty() && (Env("XDG_SESSION_TYPE") != "wayland" || Env("WAYLAND_DISPLAY").empty())
                       : platform.compare(0, 3, "xcb") == 0;
  if (!x11) return;
  int screen = 0;
  xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), &screen);
  // xcb_connect returns an object even on failure, so the error is read first and the object is
  // then released in either case.
  const int error = xcb_connection_has_error(c);
  xcb_disconnect(c);
  if (error != 0)
    throw Exception(Utf8ToUnicode("Cannot open the display \"" + display + "\": " + XcbReason(error) +
                                  " (QD4_UI=headless runs without windows)"));
}

}  // namespace qd4
