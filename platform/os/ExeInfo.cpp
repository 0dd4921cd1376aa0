/*
 * Publishes a program's version facts as component properties. The constructor loads the running
 * program's facts, GetVersionInfoOfApp swaps in another's, and the getters look their text up by
 * key through Fact.
 */
#include "platform/os/ExeInfo.h"

#include "platform/classes/Published.h"

namespace qd4 {

// The nullptr stands where a setter would go, which keeps the properties read-only.
QD4_IMPLEMENT_CLASS(TExeInfo, TComponent) {
  r.AddProperty(Published(u"AppName", &TExeInfo::AppName, nullptr));
  r.AddProperty(Published(u"Comments", &TExeInfo::Comments, nullptr));
  r.AddProperty(Published(u"CompanyName", &TExeInfo::CompanyName, nullptr));
  r.AddProperty(Published(u"FileDescription", &TExeInfo::FileDescription, nullptr));
  r.AddProperty(Published(u"FileVersion", &TExeInfo::FileVersion, nullptr));
  r.AddProperty(Published(u"InternalName", &TExeInfo::InternalName, nullptr));
  r.AddProperty(Published(u"LegalCopyright", &TExeInfo::LegalCopyright, nullptr));
  r.AddProperty(Published(u"LegalTrademarks", &TExeInfo::LegalTrademarks, nullptr));
  r.AddProperty(Published(u"OriginalFilename", &TExeInfo::OriginalFilename, nullptr));
  r.AddProperty(Published(u"ProductName", &TExeInfo::ProductName, nullptr));
  r.AddProperty(Published(u"ProductVersion", &TExeInfo::ProductVersion, nullptr));
}

TExeInfo::TExeInfo(TComponent* AOwner) : TComponent(AOwner), FFacts(OwnVersionFacts()) {}

// The whole map is replaced, so no text of the previous program lingers. AppName changes even when
// the file yields no facts.
void TExeInfo::GetVersionInfoOfApp(const UnicodeString& AAppName) {
  FAppName = AAppName;
  FFacts = ReadVersionFacts(AAppName);
}

UnicodeString TExeInfo::Fact(const UnicodeString& Key) const {
  auto it = FFacts.find(Key);
  return it == FFacts.end() ? UnicodeString() : it->second;
}

}  // namespace qd4
