/*
 * Holds a layout as an in-memory ini whatever its medium: the constructors and FromRegistry fill
 * it, and Save or SaveToStream writes its text out. FRegistryKey decides where Save goes: a set
 * key means the registry, otherwise the ini's own file name is used if there is one.
 */
#include "platform/uipack/cxLayoutStore.h"

#include "platform/classes/Strings.h"
#include "platform/os/Registry.h"
#include "platform/rtl/Files.h"

namespace qd4 {

TcxLayoutStore::TcxLayoutStore(const UnicodeString& FileName, bool ReCreate)
    : FIni(std::make_unique<TMemIniFile>(FileName)) {
  if (ReCreate) FIni->Clear();
}

TcxLayoutStore::TcxLayoutStore() : FIni(std::make_unique<TMemIniFile>(UnicodeString())) {}

TcxLayoutStore::TcxLayoutStore(TStream& Source) : TcxLayoutStore() {
  TStringList lines;
  lines.LoadFromStream(Source);
  FIni->SetStrings(lines);
}

std::unique_ptr<TcxLayoutStore> TcxLayoutStore::FromRegistry(const UnicodeString& AStorageName, bool ReCreate) {
  auto store = std::make_unique<TcxLayoutStore>();
  store->FRegistryKey = AStorageName;
  // Returning before the registry is read leaves the old value in place until Save overwrites it.
  if (ReCreate) return store;
  TRegistry reg(KEY_READ);
  // A missing key or value is no error: the store just stays empty.
  if (reg.OpenKeyReadOnly(AStorageName) && reg.ValueExists(u"Layout")) {
    TStringList lines;
    lines.SetText(reg.ReadString(u"Layout"));
    store->FIni->SetStrings(lines);
  }
  return store;
}

void TcxLayoutStore::Save() {
  if (!FRegistryKey.empty()) {
    TStringList lines;
    FIni->GetStrings(lines);
    TRegistry reg;
    if (!reg.OpenKey(FRegistryKey, true)) throw ERegistryException(u"Failed to create key " + FRegistryKey);
    reg.WriteString(u"Layout", lines.Text());
    return;
  }
  if (!FIni->FileName().empty()) FIni->UpdateFile();
}

void TcxLayoutStore::SaveToStream(TStream& Dest) const {
  TStringList lines;
  FIni->GetStrings(lines);
  lines.SaveToStream(Dest);
}

}  // namespace qd4
