// The registry: keys of named, typed values under predefined root keys, kept
// for the user under "$XDG_CONFIG_HOME/qd4/registry/" (UserDirs.h).
//
// Each root key is a folder ("HKEY_CURRENT_USER", ...), each key a folder
// named by EscapeFileName, so that no key name can lead outside the store;
// a key's values are one file ".values" in its folder, replaced whole on each
// change (written aside and renamed, under an flock of the folder), so a
// crash never leaves half a change and two processes never lose each other's
// values.  Key and value names compare ignoring case and keep the case they
// were created with.  docs/os-services.md draws the layout.
//
// TRegistry follows the platform class of that name: one current key (none
// open means the root key itself), key paths with "\" between names, relative
// to the current key unless they begin with "\".  Reads need KEY_QUERY_VALUE
// in the access mask, value changes KEY_SET_VALUE, key lists
// KEY_ENUMERATE_SUB_KEYS; a key opened with OpenKeyReadOnly takes no changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/classes/Object.h"
#include "platform/classes/Strings.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/UString.h"

namespace qd4 {

QD4_DECLARE_EXCEPTION(ERegistryException, Exception)

using HKEY = uint32_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;
inline constexpr HKEY HKEY_USERS = 0x80000003;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005;

inline constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr uint32_t KEY_NOTIFY = 0x0010;
inline constexpr uint32_t KEY_READ = 0x20019;
inline constexpr uint32_t KEY_WRITE = 0x20006;
inline constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

// Value kinds as the registry numbers them.
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

class TRegistry : public TObject {
  QD4_DECLARE_CLASS(TRegistry, TObject)

 public:
  // Root key HKEY_CURRENT_USER, access KEY_ALL_ACCESS (or AAccess).
  TRegistry();
  explicit TRegistry(uint32_t AAccess);

  HKEY RootKey() const { return FRootKey; }
  // Closes the current key.  A number that names no root key is kept, and
  // every later open answers false and every value access raises.
  void SetRootKey(HKEY Value);
  uint32_t Access() const { return FAccess; }
  void SetAccess(uint32_t Value) { FAccess = Value; }
  // The open key's path below the root ("" when none is open).
  const UnicodeString& CurrentPath() const { return FCurrentPath; }

  // Opens Key, creating the missing keys on the way when CanCreate; false when
  // it does not exist (and is not created) or cannot be made (a name longer
  // than the file system takes).  The current key stays on false.
  bool OpenKey(UnicodeStringView Key, bool CanCreate);
  bool OpenKeyReadOnly(UnicodeStringView Key);
  void CloseKey();
  bool CreateKey(UnicodeStringView Key);
  // Deletes the key with all its subkeys and values; false when absent.
  bool DeleteKey(UnicodeStringView Key);
  bool KeyExists(UnicodeStringView Key);
  bool HasSubKeys();

  bool ValueExists(UnicodeStringView Name);
  bool DeleteValue(UnicodeStringView Name);
  // rdUnknown for a missing value or a kind outside TRegDataType.
  TRegDataType GetDataType(UnicodeStringView Name);
  // Bytes of the value's data, -1 when it is missing.
  int GetDataSize(UnicodeStringView Name);

  // Writes raise ERegistryException "Failed to set data for '<name>'" when the
  // access or the key does not allow them or the store cannot be written.
  void WriteString(UnicodeStringView Name, UnicodeStringView Value);
  void WriteExpandString(UnicodeStringView Name, UnicodeStringView Value);
  void WriteInteger(UnicodeStringView Name, int32_t Value);
  void WriteBinaryData(UnicodeStringView Name, const void* Buffer, size_t Size);
  // ReadString: "" for a missing value; a value of another kind than a text
  // raises "Invalid data type for '<name>'".  ReadInteger raises "Failed to get
  // data for '<name>'" for a missing value and "Invalid data type" for another
  // kind.  ReadBinaryData gives the bytes of a value of any kind (missing:
  // "Failed to get data").
  UnicodeString ReadString(UnicodeStringView Name);
  int32_t ReadInteger(UnicodeStringView Name);
  std::vector<uint8_t> ReadBinaryData(UnicodeStringView Name);

  // Names of the current key's subkeys (ordered ignoring case) and of its
  // values (in the order they were created); Strings is cleared first.
  void GetKeyNames(TStrings& Strings);
  void GetValueNames(TStrings& Strings);

 private:
  struct TValue {
    UnicodeString Name;
    uint32_t Type = REG_NONE;
    std::vector<uint8_t> Data;
  };

  std::string RootDir() const;
  bool Resolve(UnicodeStringView Key, bool Create, std::string& dir, UnicodeString& path) const;
  bool Open(UnicodeStringView Key, bool CanCreate, bool ReadOnly);
  std::string CurrentDir() const;
  void Need(uint32_t Right, UnicodeStringView Name, bool Write) const;
  std::vector<TValue> LoadValues(const std::string& dir) const;
  bool StoreValues(const std::string& dir, const std::vector<TValue>& values) const;
  void WriteValue(UnicodeStringView Name, uint32_t Type, std::vector<uint8_t> Data);
  const TValue* Find(const std::vector<TValue>& values, UnicodeStringView Name) const;

  HKEY FRootKey = HKEY_CURRENT_USER;
  uint32_t FAccess = KEY_ALL_ACCESS;
  bool FKeyOpen = false;
  bool FReadOnlyKey = false;
  std::string FCurrentDir;  // folder of the open key
  UnicodeString FCurrentPath;
};

// A 32-bit value under Key of a root key: the key is created when missing.
// Raises ERegistryException when the value cannot be written or read (missing,
// or not a 32-bit value).
void RegWriteDWORD(HKEY RootKey, UnicodeStringView Key, UnicodeStringView Name, uint32_t Value);
uint32_t RegReadDWORD(HKEY RootKey, UnicodeStringView Key, UnicodeStringView Name);

}  // namespace qd4
