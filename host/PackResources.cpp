#include "host/PackResources.h"

#include <string_view>

#include "platform/rtl/Collation.h"
#include "platform/uipack/cxMisc.h"

namespace qd4 {

namespace {

// The pack's skin file: ini sections, one per skin, each with its name.
constexpr std::string_view kSkin =
    "[Office2019Colorful_QD4]\r\n"
    "Name=Office2019Colorful_QD4\r\n";

// The localizer's Russian texts, UTF-8 with its byte-order mark.
constexpr std::string_view kRussian =
    "\xEF\xBB\xBF"
    "[Russian]\r\n"
    "Name=Русский\r\n"
    "cxSEditValidateErrorText=Неверное значение. Нажмите Esc, чтобы отменить изменения\r\n";

struct TPackResource {
  const char16_t* Name;
  std::string_view Data;
};
constexpr TPackResource kResources[] = {
    {u"OFFICE2019COLORFUL_QD4", kSkin},
    {u"DEVEXRUS100PROC", kRussian},
};

}  // namespace

bool LoadPackResource(const UnicodeString& Name, TStream& Stream) {
  for (const TPackResource& r : kResources)
    if (SameText(Name, r.Name)) {
      Stream.WriteBuffer(r.Data.data(), static_cast<int64_t>(r.Data.size()));
      return true;
    }
  return false;
}

bool RegisterHostSkin() {
  if (dxSkinIsLoaded(kHostSkinName)) return true;
  TMemoryStream s;
  if (!LoadPackResource(u"OFFICE2019COLORFUL_QD4", s)) return false;
  s.SetPosition(0);
  return dxSkinsUserSkinLoadFromStream(s, kHostSkinName);
}

}  // namespace qd4
