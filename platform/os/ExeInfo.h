// TExeInfo: the version-information component: the version facts of one
// program (VersionInfo.h) as read-only published texts.  A new component
// holds the running program's facts; GetVersionInfoOfApp replaces them by
// another program's, and a file without facts leaves every text "".
#pragma once

#include "platform/classes/Component.h"
#include "platform/os/VersionInfo.h"

namespace qd4 {

class TExeInfo : public TComponent {
  QD4_DECLARE_CLASS(TExeInfo, TComponent)

 public:
  explicit TExeInfo(TComponent* AOwner = nullptr);

  // AAppName as a stored script gives it ("\" paths and drive letters).
  void GetVersionInfoOfApp(const UnicodeString& AAppName);

  const UnicodeString& AppName() const { return FAppName; }
  UnicodeString CompanyName() const { return Fact(u"CompanyName"); }
  UnicodeString FileDescription() const { return Fact(u"FileDescription"); }
  UnicodeString FileVersion() const { return Fact(u"FileVersion"); }
  UnicodeString InternalName() const { return Fact(u"InternalName"); }
  UnicodeString LegalCopyright() const { return Fact(u"LegalCopyright"); }
  UnicodeString LegalTrademarks() const { return Fact(u"LegalTrademarks"); }
  UnicodeString OriginalFilename() const { return Fact(u"OriginalFilename"); }
  UnicodeString ProductName() const { return Fact(u"ProductName"); }
  UnicodeString ProductVersion() const { return Fact(u"ProductVersion"); }
  UnicodeString Comments() const { return Fact(u"Comments"); }

 private:
  UnicodeString Fact(const UnicodeString& Key) const;
  UnicodeString FAppName;
  TVersionFacts FFacts;
};

}  // namespace qd4
