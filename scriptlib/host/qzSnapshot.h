// TakeSnapshot: the client area of one of this process's windows, as the
// user-interface model shows it, coded as a JPEG picture (quality 100) into a
// stream at its position.
//
// Window 0 is the active form.  The picture is the window's colour with the
// pictures of the controls that paint themselves laid over it at their
// places; a window that is not this process's, hidden, minimised or without
// a client area writes nothing.
#pragma once

#include <cstdint>

#include "platform/classes/Streams.h"

namespace qd4 {

void TakeSnapshot(uint32_t Window, TStream& Stream);

}  // namespace qd4
