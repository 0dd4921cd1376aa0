// The general library's functions that stand on the user interface:
// MessageBox, GetSystemMetrics, Delay, SelectDirectory.  (The user interface and the dataset
// interface each name an alignment type of their own, so no unit sees both.)
#include <chrono>
#include <thread>

#include "platform/rtl/Paths.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "scriptlib/host/FS_RTTIRoutines.h"
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4::fsrtti {

Variant MessageBox(TCall c) {
  UnicodeString caption = fsStr(c, 2);
  if (caption.empty()) caption = Application().Title();
  return Variant(MessageBoxRequest(fsStr(c, 1), caption, static_cast<uint32_t>(fsInt64(c, 3))));
}

// The metrics a script can ask of this desktop: the screen's size, the
// caption's height of the fixed layout; any other index answers 0, as the
// system does for an index it does not know.
Variant GetSystemMetrics(TCall c) {
  const TRect screen = UIBackend().ScreenRect();
  switch (static_cast<uint32_t>(fsInt64(c, 0))) {
    case 0:   // SM_CXSCREEN
    case 16:  // SM_CXFULLSCREEN
    case 78:  // SM_CXVIRTUALSCREEN
      return Variant(screen.Right - screen.Left);
    case 1:   // SM_CYSCREEN
    case 79:  // SM_CYVIRTUALSCREEN
      return Variant(screen.Bottom - screen.Top);
    case 17:  // SM_CYFULLSCREEN: the screen less a caption
      return Variant(screen.Bottom - screen.Top - 23);
    case 4:  // SM_CYCAPTION
      return Variant(23);
    case 80:  // SM_CMONITORS
      return Variant(1);
    default: return Variant(0);
  }
}

// Root and Directory may be stored "\" paths with a drive letter.
Variant SelectDirectory(TCall c) {
  UnicodeString dir = fsStr(c, 2);
  if (!dir.empty()) dir = MapPath(dir);
  const bool ok = qd4::SelectDirectory(fsStr(c, 0), MapPath(fsStr(c, 1)), dir,
                                       static_cast<TSelectDirExtOpts>(fsInt64(c, 3)) & 0x3F);
  if (ok) c.SetVParam(2, dir);
  return ok;
}

Variant Delay(TCall c) {
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<uint32_t>(fsInt64(c, 0))));
  Application().ProcessMessages();
  return Variant(0);
}

}  // namespace qd4::fsrtti
