// The user-interface pack's resources that the host ships: the skin data
// "OFFICE2019COLORFUL_QD4" (the pack's skin file, one skin named
// "Office2019Colorful_QD4") and the Russian interface strings
// "DEVEXRUS100PROC" (a localizer file), kept in the program as text.
#pragma once

#include "platform/classes/Streams.h"
#include "platform/rtl/UString.h"

namespace qd4 {

// The skin the host selects as the pack's root look-and-feel.
inline constexpr char16_t kHostSkinName[] = u"Office2019Colorful_QD4";

// Writes the resource Name (case ignored) at Stream's position; false for
// a name the host does not ship.
bool LoadPackResource(const UnicodeString& Name, TStream& Stream);
// Makes the host's skin known to the pack (once); false when its data does
// not load.
bool RegisterHostSkin();

}  // namespace qd4
