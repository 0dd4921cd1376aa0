// TcxLayoutStore: the pack's layout of a component (a grid view's columns, a
// tree list's, a vertical grid's rows, a properties store's values) as
// sections of "key=value" lines, kept in an ini file, a stream or the
// registry.
//
// A layout in a stream or the registry is the same text as in the file.  In
// the registry it is one value "Layout" of the key AStorageName below
// HKEY_CURRENT_USER, so a storage name never names a path of its own.
#pragma once

#include <memory>

#include "platform/classes/IniFiles.h"
#include "platform/classes/Streams.h"

namespace qd4 {

class TcxLayoutStore {
 public:
  // Over an ini file; with ReCreate the file's old content is dropped.
  TcxLayoutStore(const UnicodeString& FileName, bool ReCreate);
  // In memory, empty or read from a stream (from its position to its end).
  TcxLayoutStore();
  explicit TcxLayoutStore(TStream& Source);
  // Read from, or written by Save to, the registry key AStorageName.
  static std::unique_ptr<TcxLayoutStore> FromRegistry(const UnicodeString& AStorageName, bool ReCreate);

  bool SectionExists(const UnicodeString& Section) { return FIni->SectionExists(Section); }
  void EraseSection(const UnicodeString& Section) { FIni->EraseSection(Section); }
  UnicodeString ReadString(const UnicodeString& S, const UnicodeString& K, const UnicodeString& D) {
    return FIni->ReadString(S, K, D);
  }
  void WriteString(const UnicodeString& S, const UnicodeString& K, const UnicodeString& V) {
    FIni->WriteString(S, K, V);
  }
  int32_t ReadInteger(const UnicodeString& S, const UnicodeString& K, int32_t D) { return FIni->ReadInteger(S, K, D); }
  void WriteInteger(const UnicodeString& S, const UnicodeString& K, int32_t V) { FIni->WriteInteger(S, K, V); }
  bool ReadBool(const UnicodeString& S, const UnicodeString& K, bool D) { return FIni->ReadBool(S, K, D); }
  void WriteBool(const UnicodeString& S, const UnicodeString& K, bool V) { FIni->WriteBool(S, K, V); }

  // Writes the file or registry value (nothing for a store in memory).
  void Save();
  void SaveToStream(TStream& Dest) const;

 private:
  std::unique_ptr<TMemIniFile> FIni;
  UnicodeString FRegistryKey;
};

}  // namespace qd4
