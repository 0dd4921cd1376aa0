/*
 * Keeps a registry as folders below the configuration folder: a key is a folder, and its values
 * lie together in one file inside it. Opening a key walks the folders with Resolve and remembers
 * where it ended; the value methods then take that folder from CurrentDir, or the hive's root
 * folder when no key is open. Reads load the whole value file and search it. Writes load, change
 * and store it again under TKeyLock. SetRootKey closes the open key, so it has to come before
 * OpenKey.
 */
#include "platform/os/Registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/os/UserDirs.h"
#include "platform/rtl/Collation.h"

namespace qd4 {

namespace {

constexpr char kValuesFile[] = ".values";
constexpr uint32_t kValuesMagic = 0x56344451;  // "QD4V"
constexpr uint32_t kValuesVersion = 1;

// The text doubles as the folder name of the hive, so changing it would lose sight of stored keys.
// An unknown root gives nullptr, which RootDir turns into "" and Need into an exception.
const char* HiveName(HKEY root) {
  switch (root) {
    case HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
    case HKEY_USERS: return "HKEY_USERS";
    case HKEY_CURRENT_CONFIG: return "HKEY_CURRENT_CONFIG";
    default: return nullptr;
  }
}

// fmt must contain "%s": without it, find gives npos and replace throws std::out_of_range instead
// of the intended exception.
[[noreturn]] void Raise(const char16_t* fmt, UnicodeStringView name) {
  UnicodeString msg = fmt;
  size_t at = msg.find(u"%s");
  msg.replace(at, 2, name);
  throw ERegistryException(msg);
}

std::vector<UnicodeString> SplitKey(UnicodeStringView key) {
  std::vector<UnicodeString> parts;
  size_t start = 0;
  // Runs one step past the end so that the last part is closed like the others. Empty parts are
  // dropped: "\A\\B\" gives "A" and "B".
  for (size_t i = 0; i <= key.size(); ++i) {
    if (i == key.size() || key[i] == u'\\') {
      if (i > start) parts.emplace_back(key.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool IsDir(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link to a folder does not count as a key.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The subkey folders of a key folder with their names.
std::vector<std::pair<std::string, UnicodeString>> SubKeys(const std::string& dir) {
  std::vector<std::pair<std::string, UnicodeString>> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;  // ".", "..", ".values": escaped names never begin with "."
    UnicodeString name;
    if (!UnescapeFileName(e->d_name, name) || !IsDir(dir + "/" + e->d_name)) continue;
    // Both names are needed: the escaped one to build paths, the decoded one to compare and show.
    out.emplace_back(e->d_name, std::move(name));
  }
  ::closedir(d);
  return out;
}

void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}

bool Get32(const std::string& in, size_t& pos, uint32_t& v) {
  // Needs pos <= in.size(), as the subtraction is unsigned; on failure neither pos nor v changes.
  if (in.size() - pos < 4) return false;
  v = 0;
  // Without the cast to unsigned char, a byte such as 0xFF could be sign-extended and overwrite
  // the higher bits of v.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[pos + static_cast<size_t>(i)]);
  pos += 4;
  return true;
}

std::vector<uint8_t> TextData(UnicodeStringView s) {
  // One zero unit more than the text needs, so the data ends with a terminator: "A" becomes 41 00
  // 00 00.
  std::vector<uint8_t> data((s.size() + 1) * 2, 0);
  for (size_t i = 0; i < s.size(); ++i) {
    data[2 * i] = static_cast<uint8_t>(s[i]);
    data[2 * i + 1] = static_cast<uint8_t>(s[i] >> 8);
  }
  return data;
}

// Reads up to the first zero unit but does not require one, and ignores an odd last byte. A text
// written with a zero inside therefore comes back cut at that point.
UnicodeString DataText(const std::vector<uint8_t>& data) {
  UnicodeString s;
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) break;
    s += c;
  }
  return s;
}

// Holds an exclusive flock on a key folder, so that read-modify-write of its
// values is one step for every process.
class TKeyLock {
 public:
  // The folder is locked rather than the value file, because StoreValues replaces that file by a
  // rename and a lock on the old one would not cover its successor.
  explicit TKeyLock(const std::string& dir) : FFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (FFd >= 0) {
      while (::flock(FFd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~TKeyLock() {
    // Closing the descriptor also releases the lock.
    if (FFd >= 0) ::close(FFd);
  }
  bool Locked() const { return FFd >= 0; }

 private:
  int FFd;
};

}  // namespace

QD4_IMPLEMENT_CLASS(TRegistry, TObject) {}

TRegistry::TRegistry() = default;

TRegistry::TRegistry(uint32_t AAccess) : FAccess(AAccess) {}

void TRegistry::SetRootKey(HKEY Value) {
  // The remembered folder belongs to the old hive, so it must not survive the change of root.
  CloseKey();
  FRootKey = Value;
}

// Creates the hive's folder on demand, so even a lookup can bring it into being. An empty result
// means there is no usable root, and callers test for it.
std::string TRegistry::RootDir() const {
  const char* hive = HiveName(FRootKey);
  if (!hive) return {};
  std::string store = GetConfigDir() + "registry";
  EnsurePrivateDir(store);
  std::string dir = store + "/" + hive;
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return dir;
}

// A leading backslash starts at the hive's root, otherwise the walk begins at the open key: with
// "Software" open, "App" leads to "Software\App" and "\App" to "App". dir and path change during
// the walk and are meaningful only when the result is true. With Create, folders made before a
// failure remain.
bool TRegistry::Resolve(UnicodeStringView Key, bool Create, std::string& dir, UnicodeString& path) const {
  bool absolute = !Key.empty() && Key[0] == u'\\';
  if (absolute || !FKeyOpen) {
    dir = RootDir();
    path.clear();
  } else {
    dir = FCurrentDir;
    path = FCurrentPath;
  }
  if (dir.empty() || !IsDir(dir)) return false;
  for (const UnicodeString& part : SplitKey(Key)) {
    std::string found;
    // The folder is searched instead of testing for one file name, because key names match without
    // regard to case: "software" finds "Software".
    for (auto& [file, name] : SubKeys(dir))
      if (AnsiSameText(name, part)) {
        found = file;
        break;
      }
    if (found.empty()) {
      if (!Create) return false;
      found = EscapeFileName(part);
      // EEXIST is accepted because another process may have created the same folder since the
      // search.
      if (::mkdir((dir + "/" + found).c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    dir += "/" + found;
    if (!path.empty()) path += u'\\';
    // path keeps the caller's spelling, while dir uses the one on disk.
    path += part;
  }
  return true;
}

bool TRegistry::Open(UnicodeStringView Key, bool CanCreate, bool ReadOnly) {
  std::string dir;
  UnicodeString path;
  // The members are set only after success, so a failed open leaves the previous key open.
  if (!Resolve(Key, CanCreate, dir, path)) return false;
  FCurrentDir = dir;
  FCurrentPath = path;
  FKeyOpen = true;
  FReadOnlyKey = ReadOnly;
  return true;
}

bool TRegistry::OpenKey(UnicodeStringView Key, bool CanCreate) { return Open(Key, CanCreate, false); }

bool TRegistry::OpenKeyReadOnly(UnicodeStringView Key) { return Open(Key, false, true); }

void TRegistry::CloseKey() {
  FKeyOpen = false;
  FReadOnlyKey = false;
  FCurrentDir.clear();
  FCurrentPath.clear();
}

// Succeeds for a key that already exists too, and leaves the open key as it was.
bool TRegistry::CreateKey(UnicodeStringView Key) {
  std::string dir;
  UnicodeString path;
  return Resolve(Key, true, dir, path);
}

bool TRegistry::DeleteKey(UnicodeStringView Key) {
  if (SplitKey(Key).empty()) return false;  // never the root or the current key by an empty name
  std::string dir;
  UnicodeString path;
  if (!Resolve(Key, false, dir, path)) return false;
  std::error_code ec;
  // Takes the subkeys and values along. The error code replaces an exception; on failure part of
  // the tree may already be gone.
  std::filesystem::remove_all(dir, ec);  // does not follow links
  return !ec;
}

bool TRegistry::KeyExists(UnicodeStringView Key) {
  std::string dir;
  UnicodeString path;
  return Resolve(Key, false, dir, path);
}

std::string TRegistry::CurrentDir() const { return FKeyOpen ? FCurrentDir : RootDir(); }

bool TRegistry::HasSubKeys() {
  std::string dir = CurrentDir();
  return !dir.empty() && !SubKeys(dir).empty();
}

void TRegistry::Need(uint32_t Right, UnicodeStringView Name, bool Write) const {
  // Comparing with Right, not with zero, means that a mask of several bits needs them all.
  bool refused = (FAccess & Right) != Right || (Write && FReadOnlyKey) || !HiveName(FRootKey);
  if (refused) Raise(Write ? u"Failed to set data for '%s'" : u"Failed to get data for '%s'", Name);
}

std::vector<TRegistry::TValue> TRegistry::LoadValues(const std::string& dir) const {
  std::vector<TValue> values;
  std::string path = dir + "/" + kValuesFile;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    // A missing file is just a key without values. Other errors must raise: if they passed as
    // empty, WriteValue would replace the existing values with the new one alone.
    if (errno == ENOENT) return values;
    throw ERegistryException(u"Cannot read the registry file \"" + Utf8ToUnicode(path) + u"\"");
  }
  std::string bytes;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  auto damaged = [&]() -> ERegistryException {
    return ERegistryException(u"The registry file \"" + Utf8ToUnicode(path) + u"\" is damaged");
  };
  size_t pos = 0;
  uint32_t magic, version, count;
  // The || stops at the first failed read, so magic and version are compared only once they have
  // been set.
  if (!Get32(bytes, pos, magic) || !Get32(bytes, pos, version) || !Get32(bytes, pos, count) || magic != kValuesMagic ||
      version != kValuesVersion)
    throw damaged();
  // The count is not used to reserve memory; one that is too large ends at the first field that is
  // not there.
  for (uint32_t i = 0; i < count; ++i) {
    TValue v;
    uint32_t units, size;
    // An entry is its type, the name length in UTF-16 units, the name, the data size and the data.
    // Halving the remaining bytes avoids an overflow: 5 bytes left allow 2 units.
    if (!Get32(bytes, pos, v.Type) || !Get32(bytes, pos, units) || (bytes.size() - pos) / 2 < units) throw damaged();
    for (uint32_t k = 0; k < units; ++k, pos += 2)
      v.Name += static_cast<char16_t>(static_cast<unsigned char>(bytes[pos]) |
                                      (static_cast<unsigned char>(bytes[pos + 1]) << 8));
    if (!Get32(bytes, pos, size) || bytes.size() - pos < size) throw damaged();
    v.Data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                  bytes.begin() + static_cast<std::ptrdiff_t>(pos + size));
    pos += size;
    values.push_back(std::move(v));
  }
  if (pos != bytes.size()) throw damaged();
  return values;
}

// The result points into values, so the caller must keep that vector alive and unchanged while
// using it.
const TRegistry::TValue* TRegistry::Find(const std::vector<TValue>& values, UnicodeStringView Name) const {
  for (const TValue& v : values)
    if (AnsiSameText(v.Name, Name)) return &v;
  return nullptr;
}

bool TRegistry::StoreValues(const std::string& dir, const std::vector<TValue>& values) const {
  std::string path = dir + "/" + kValuesFile;
  // No file and no values mean the same to LoadValues, so an empty list removes the file, and one
  // already absent is a success.
  if (values.empty()) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
  std::string bytes;
  Put32(bytes, kValuesMagic);
  Put32(bytes, kValuesVersion);
  Put32(bytes, static_cast<uint32_t>(values.size()));
  for (const TValue& v : values) {
    Put32(bytes, v.Type);
    Put32(bytes, static_cast<uint32_t>(v.Name.size()));
    for (char16_t c : v.Name) {
      bytes += static_cast<char>(c);
      bytes += static_cast<char>(c >> 8);
    }
    Put32(bytes, static_cast<uint32_t>(v.Data.size()));
    bytes.append(v.Data.begin(), v.Data.end());
  }
  // Written aside and renamed over the old file: a reader sees the old values or the new, never half.
  std::string temp = path + ".new";
  // The temporary name is the same for each writer of a key, so callers must hold the key's lock.
  // O_TRUNC clears what an interrupted write may have left.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  bool ok = fd >= 0;
  for (size_t done = 0; ok && done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // write may take fewer bytes than offered, and the loop goes on from there; a result of 0
    // counts as a failure so that it cannot spin forever.
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // The data is flushed before the rename, so that after a crash the final name does not stand for
  // contents that never reached the disk.
  ok = ok && ::fsync(fd) == 0;
  // close stands first in the condition so that the descriptor is released even when a write has
  // failed.
  if (fd >= 0) ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

void TRegistry::WriteValue(UnicodeStringView Name, uint32_t Type, std::vector<uint8_t> Data) {
  Need(KEY_SET_VALUE, Name, true);
  std::string dir = CurrentDir();
  if (dir.empty()) Raise(u"Failed to set data for '%s'", Name);
  // Taken before the load and held until the store is done. Otherwise two processes could start
  // from the same list, and the later store would drop the other's change.
  TKeyLock lock(dir);
  if (!lock.Locked()) Raise(u"Failed to set data for '%s'", Name);
  std::vector<TValue> values = LoadValues(dir);
  auto it = std::find_if(values.begin(), values.end(), [&](const TValue& v) { return AnsiSameText(v.Name, Name); });
  if (it == values.end()) {
    values.push_back({UnicodeString(Name), Type, std::move(Data)});
  } else {
    // A match that differs only in case is updated in place, and the stored spelling of the name
    // stays.
    it->Type = Type;
    it->Data = std::move(Data);
  }
  if (!StoreValues(dir, values)) Raise(u"Failed to set data for '%s'", Name);
}

bool TRegistry::ValueExists(UnicodeStringView Name) {
  std::string dir = CurrentDir();
  // A missing right gives false here instead of raising, though LoadValues can still raise for a
  // damaged file. The pointer from Find is only tested, as its vector ends with this expression.
  return !dir.empty() && (FAccess & KEY_QUERY_VALUE) && Find(LoadValues(dir), Name);
}

bool TRegistry::DeleteValue(UnicodeStringView Name) {
  if ((FAccess & KEY_SET_VALUE) == 0 || FReadOnlyKey) return false;
  std::string dir = CurrentDir();
  if (dir.empty()) return false;
  TKeyLock lock(dir);
  if (!lock.Locked()) return false;
  std::vector<TValue> values = LoadValues(dir);
  auto it = std::find_if(values.begin(), values.end(), [&](const TValue& v) { return AnsiSameText(v.Name, Name); });
  // Deleting a value that is not there answers false and leaves the file untouched.
  if (it == values.end()) return false;
  values.erase(it);
  return StoreValues(dir, values);
}

TRegDataType TRegistry::GetDataType(UnicodeStringView Name) {
  Need(KEY_QUERY_VALUE, Name, false);
  std::string dir = CurrentDir();
  std::vector<TValue> values = dir.empty() ? std::vector<TValue>{} : LoadValues(dir);
  const TValue* v = Find(values, Name);
  // A missing value and a stored type outside the cases below give the same answer; GetDataSize
  // can tell them apart.
  if (!v) return rdUnknown;
  switch (v->Type) {
    case REG_SZ: return rdString;
    case REG_EXPAND_SZ: return rdExpandString;
    case REG_DWORD: return rdInteger;
    case REG_BINARY: return rdBinary;
    default: return rdUnknown;
  }
}

int TRegistry::GetDataSize(UnicodeStringView Name) {
  Need(KEY_QUERY_VALUE, Name, false);
  std::string dir = CurrentDir();
  std::vector<TValue> values = dir.empty() ? std::vector<TValue>{} : LoadValues(dir);
  const TValue* v = Find(values, Name);
  // Counts stored bytes, so a text includes its terminator: "abc" gives 8. A missing value gives
  // -1, an empty one 0.
  return v ? static_cast<int>(v->Data.size()) : -1;
}

void TRegistry::WriteString(UnicodeStringView Name, UnicodeStringView Value) {
  WriteValue(Name, REG_SZ, TextData(Value));
}

void TRegistry::WriteExpandString(UnicodeStringView Name, UnicodeStringView Value) {
  WriteValue(Name, REG_EXPAND_SZ, TextData(Value));
}

void TRegistry::WriteInteger(UnicodeStringView Name, int32_t Value) {
  uint32_t u = static_cast<uint32_t>(Value);
  // Stored lowest byte first on any host: -2 becomes FE FF FF FF.
  WriteValue(Name, REG_DWORD,
             {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
              static_cast<uint8_t>(u >> 24)});
}

void TRegistry::WriteBinaryData(UnicodeStringView Name, const void* Buffer, size_t Size) {
  const auto* p = static_cast<const uint8_t*>(Buffer);
  WriteValue(Name, REG_BINARY, std::vector<uint8_t>(p, p + Size));
}

UnicodeString TRegistry::ReadString(UnicodeStringView Name) {
  Need(KEY_QUERY_VALUE, Name, false);
  std::string dir = CurrentDir();
  if (dir.empty()) return {};
  std::vector<TValue> values = LoadValues(dir);
  const TValue* v = Find(values, Name);
  // A missing value reads as "", whereas ReadInteger and ReadBinaryData raise for it.
  if (!v) return {};
  if (v->Type != REG_SZ && v->Type != REG_EXPAND_SZ) Raise(u"Invalid data type for '%s'", Name);
  // Expandable text comes back as stored, with its variables not replaced.
  return DataText(v->Data);
}

int32_t TRegistry::ReadInteger(UnicodeStringView Name) {
  Need(KEY_QUERY_VALUE, Name, false);
  std::string dir = CurrentDir();
  std::vector<TValue> values = dir.empty() ? std::vector<TValue>{} : LoadValues(dir);
  const TValue* v = Find(values, Name);
  // Raise does not return, so v is not null below.
  if (!v) Raise(u"Failed to get data for '%s'", Name);
  // The size is checked as well, because the file format allows any length under any type and four
  // bytes are read next.
  if (v->Type != REG_DWORD || v->Data.size() != 4) Raise(u"Invalid data type for '%s'", Name);
  // The top byte is widened to unsigned first, since shifting it by 24 as an int could reach the
  // sign bit.
  uint32_t u = v->Data[0] | (v->Data[1] << 8) | (v->Data[2] << 16) | (uint32_t{v->Data[3]} << 24);
  return static_cast<int32_t>(u);
}

std::vector<uint8_t> TRegistry::ReadBinaryData(UnicodeStringView Name) {
  Need(KEY_QUERY_VALUE, Name, false);
  std::string dir = CurrentDir();
  std::vector<TValue> values = dir.empty() ? std::vector<TValue>{} : LoadValues(dir);
  const TValue* v = Find(values, Name);
  if (!v) Raise(u"Failed to get data for '%s'", Name);
  // The type is not checked, so this gives the raw bytes of a text or a number too.
  return v->Data;
}

void TRegistry::GetKeyNames(TStrings& Strings) {
  Strings.Clear();
  // Without the right the list is left empty and nothing is raised.
  if ((FAccess & KEY_ENUMERATE_SUB_KEYS) == 0) return;
  std::string dir = CurrentDir();
  if (dir.empty()) return;
  std::vector<UnicodeString> names;
  for (auto& [file, name] : SubKeys(dir)) names.push_back(std::move(name));
  // readdir promises no order, so sorting is what makes the result stable between calls.
  std::sort(names.begin(), names.end(),
            [](const UnicodeString& a, const UnicodeString& b) { return AnsiCompareText(a, b) < 0; });
  for (const UnicodeString& n : names) Strings.Add(n);
}

void TRegistry::GetValueNames(TStrings& Strings) {
  Strings.Clear();
  if ((FAccess & KEY_QUERY_VALUE) == 0) return;
  std::string dir = CurrentDir();
  if (dir.empty()) return;
  // Names come in file order, where WriteValue puts new values at the end.
  for (const TValue& v : LoadValues(dir)) Strings.Add(v.Name);
}

void RegWriteDWORD(HKEY RootKey, UnicodeStringView Key, UnicodeStringView Name, uint32_t Value) {
  TRegistry reg(KEY_ALL_ACCESS);
  reg.SetRootKey(RootKey);
  if (!reg.OpenKey(Key, true)) Raise(u"Failed to create key %s", Key);
  // The bits survive the signed detour: 0xFFFFFFFF is written as -1, and RegReadDWORD casts it
  // back to 0xFFFFFFFF.
  reg.WriteInteger(Name, static_cast<int32_t>(Value));
}

uint32_t RegReadDWORD(HKEY RootKey, UnicodeStringView Key, UnicodeStringView Name) {
  TRegistry reg(KEY_READ);
  reg.SetRootKey(RootKey);
  // The key is not created for a read; a missing one raises with the value's name, just as a
  // missing value does.
  if (!reg.OpenKeyReadOnly(Key)) Raise(u"Failed to get data for '%s'", Name);
  return static_cast<uint32_t>(reg.ReadInteger(Name));
}

}  // namespace qd4
