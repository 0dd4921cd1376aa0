/*
 * Packs files into ZIP archives and unpacks or lists ZIP, RAR and 7-Zip archives through
 * libarchive. Compress gathers the files with CollectFiles, writes a new archive beside the old
 * one and renames it into place. Both extraction calls build a TExtractor, whose Run measures the
 * archive in a first pass and unpacks it in a second, checking each entry's name and folders
 * before it writes the entry. Listing goes through EachEntry, which hands names and sizes to a
 * callback. Problems with single files or entries go to ReportError, which throws when no handler
 * is set.
 */
#include "scriptlib/packs/ZipTV.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "platform/classes/Published.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Paths.h"

namespace qd4 {

// Each registration names a class and its parent, and the braces add the published properties and
// events to r; an empty pair adds none of its own.
QD4_IMPLEMENT_CLASS(TStream32, TStream) {}
QD4_IMPLEMENT_CLASS(TCustomMemoryStream32, TStream32) {}
QD4_IMPLEMENT_CLASS(TMemoryStream32, TCustomMemoryStream32) {}
QD4_IMPLEMENT_CLASS(TRegisterZipTV, TComponent) {}

QD4_IMPLEMENT_CLASS(TZipCommon, TRegisterZipTV) {
  r.AddProperty(Published(u"ArchiveFile", &TZipCommon::ArchiveFile, &TZipCommon::SetArchiveFile));
  r.AddProperty(Published(u"FileSpec", &TZipCommon::FileSpec, &TZipCommon::SetFileSpec));
  r.AddEvent(EventProperty(u"OnError", u"TZipErrorEvent", &TZipCommon::OnError));
  r.AddEvent(EventProperty(u"OnGetPassword", u"TZipGetPasswordEvent", &TZipCommon::OnGetPassword));
  r.AddEvent(EventProperty(u"OnProgress", u"TZipProgressEvent", &TZipCommon::OnProgress));
  r.AddEvent(EventProperty(u"OnInsertDisk", u"TZipInsertDiskEvent", &TZipCommon::OnInsertDisk));
}
QD4_IMPLEMENT_CLASS(TCompressClass, TZipCommon) {
  r.AddProperty(Published(u"RecurseDirs", &TCompressClass::RecurseDirs, &TCompressClass::SetRecurseDirs));
  r.AddProperty(
      Published(u"CompressionLevel", &TCompressClass::CompressionLevel, &TCompressClass::SetCompressionLevel));
}
QD4_IMPLEMENT_CLASS(TCompBase, TCompressClass) {}
QD4_IMPLEMENT_CLASS(TZipBase, TCompBase) {}
QD4_IMPLEMENT_CLASS(TZip, TZipBase) {}
QD4_IMPLEMENT_CLASS(TDecompressClass, TZipCommon) {
  r.AddProperty(Published(u"ExtractDir", &TDecompressClass::ExtractDir, &TDecompressClass::SetExtractDir));
  r.AddProperty(Published(u"UseStoredDirs", &TDecompressClass::UseStoredDirs, &TDecompressClass::SetUseStoredDirs));
}
QD4_IMPLEMENT_CLASS(TUnBase, TDecompressClass) {}
QD4_IMPLEMENT_CLASS(TUnZip, TUnBase) {}
QD4_IMPLEMENT_CLASS(TUnRar, TUnBase) {}
QD4_IMPLEMENT_CLASS(TUnSevenZip, TUnBase) {}
QD4_IMPLEMENT_CLASS(TZipTV, TZipCommon) {}

namespace {

namespace fs = std::filesystem;

UnicodeString Num(int64_t v) { return AsciiToUnicode(std::to_string(v)); }
std::string Os(const UnicodeString& s) { return UnicodeToUtf8(s); }

// libarchive converts names through the thread's character set: UTF-8 while
// it works for us, whatever the process locale is.
class TUtf8Names {
 public:
  // The change holds for the calling thread only, so the object has to be created and destroyed on
  // the thread that uses libarchive. When newlocale fails, FLocale stays 0 and nothing is changed
  // or put back.
  TUtf8Names() {
    FLocale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (FLocale) FOld = uselocale(FLocale);
  }
  ~TUtf8Names() {
    if (FLocale) {
      uselocale(FOld);
      freelocale(FLocale);
    }
  }
  TUtf8Names(const TUtf8Names&) = delete;
  TUtf8Names& operator=(const TUtf8Names&) = delete;

 private:
  locale_t FLocale = static_cast<locale_t>(0);
  locale_t FOld = static_cast<locale_t>(0);
};

// The lead byte gives n, the number of bytes that must follow, with 4 marking one that cannot
// lead. The bytes C3 A9 give n = 1, A9 has the form 10xxxxxx, and the text passes. A CP866 name
// starting with 80 gives n = 4 and fails.
bool IsUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
    if (n == 4 || i + n >= s.size() + (n == 0)) return n == 0 && c < 0x80;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

// Names stored without the UTF-8 mark come from DOS-era tools: the OEM code page.
UnicodeString NameText(const char* raw) {
  if (!raw) return {};
  std::string_view s(raw);
  // UTF-8 is tried first because text in a single-byte code page seldom forms valid UTF-8
  // sequences by chance; plain ASCII passes here too and reads the same either way.
  if (IsUtf8(s)) return Utf8ToUnicode(s);
  return AnsiToUnicode(AnsiFromBytes(s), CP_OEM866);
}

UnicodeString EntryName(archive_entry* e) {
  // libarchive returns null here when it cannot turn the name into UTF-8; the raw bytes are then
  // judged by NameText.
  const char* n = archive_entry_pathname_utf8(e);
  return NameText(n ? n : archive_entry_pathname(e));
}

UnicodeString ArchiveMessage(archive* a) {
  const char* m = archive_error_string(a);
  return m ? Utf8ToUnicode(m) : UnicodeString(u"unknown archive error");
}

struct TArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct TArchiveWriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
using TReadArchive = std::unique_ptr<archive, TArchiveFree>;
using TWriteArchive = std::unique_ptr<archive, TArchiveWriteFree>;

struct TFd {
  int Fd = -1;
  ~TFd() {
    if (Fd >= 0) close(Fd);
  }
};

std::vector<UnicodeString> SplitName(UnicodeString name) {
  std::replace(name.begin(), name.end(), u'\\', u'/');
  std::vector<UnicodeString> parts;
  size_t i = 0;
  // The test is <= so that the part after the last separator is added even when empty: a//b gives
  // a, an empty part and b, and a/ gives a and an empty part. NormaliseName skips the empty ones.
  while (i <= name.size()) {
    size_t j = name.find(u'/', i);
    if (j == UnicodeString::npos) j = name.size();
    parts.push_back(name.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

bool HasDrive(const UnicodeString& n) {
  return n.size() >= 2 && n[1] == u':' && ((n[0] >= u'A' && n[0] <= u'Z') || (n[0] >= u'a' && n[0] <= u'z'));
}

// The steps of an entry name under the target folder, or false with Why.
bool NormaliseName(const UnicodeString& name, std::vector<UnicodeString>& out, UnicodeString& Why) {
  // Works on the text alone and does not look at the disk. Backslashes count as separators, so
  // ..\x is caught like ../x. The name a/./b/../c gives a and c; a/../../x fails at the second ..
  // because nothing is left to take back; ./ ends with no parts and fails as empty.
  UnicodeString n = name;
  std::replace(n.begin(), n.end(), u'\\', u'/');
  out.clear();
  Why.clear();
  if (!n.empty() && n[0] == u'/') Why = u"the name is absolute";
  else if (HasDrive(n)) Why = u"the name carries a drive letter";
  if (!Why.empty()) return false;
  for (const UnicodeString& p : SplitName(n)) {
    if (p.empty() || p == u".") continue;
    if (p != u"..") out.push_back(p);
    else if (out.empty()) {
      Why = u"the name climbs out of the target folder";
      return false;
    } else out.pop_back();
  }
  if (out.empty()) Why = u"the name is empty";
  return !out.empty();
}

// A list with no mask, or only empty ones, matches everything. A mask is tried on the whole name
// and on its last part, so *.txt also finds docs/a.txt.
bool MatchesAny(const TStrings& specs, const UnicodeString& name) {
  bool any = false;
  for (int i = 0; i < specs.Count(); ++i) {
    UnicodeString m = specs.Strings(i);
    if (m.empty()) continue;
    any = true;
    std::replace(m.begin(), m.end(), u'\\', u'/');
    if (MatchesMask(name, m) || MatchesMask(ExtractFileName(name), m)) return true;
  }
  return !any;
}

// An unknown or zero total counts as finished. 50 of 200 gives 25; 300 of 200 would give 150 and
// is held at 100.
uint8_t Percent(int64_t done, int64_t total) {
  if (total <= 0) return 100;
  return static_cast<uint8_t>(std::clamp<int64_t>(done * 100 / total, 0, 100));
}

// One extraction run: the archive open for reading, the target folder, the
// component that hears about each entry.
class TExtractor {
 public:
  // The archive is the file File, or Data when it is given (it must outlive the extractor).
  TExtractor(TDecompressClass& Owner, uint8_t Formats, const UnicodeString& File, const TBytes* Data)
      : FOwner(Owner), FFormats(Formats), FFile(File), FData(Data) {
    FArchiveName = Data ? UnicodeString(u"stream") : File;
  }

  // A reader at the archive's start.
  TReadArchive Open() {
    TReadArchive a(archive_read_new());
    if (!a) throw EZipTVError(u"Out of memory");
    if (FFormats & afZip) archive_read_support_format_zip(a.get());
    if (FFormats & afRar) {
      archive_read_support_format_rar(a.get());
      archive_read_support_format_rar5(a.get());
    }
    if (FFormats & afSevenZip) archive_read_support_format_7zip(a.get());
    // The callback gets this pointer, so the extractor must not move or end while the reader is in
    // use.
    archive_read_set_passphrase_callback(a.get(), this, &TExtractor::Passphrase);
    const int rc = FData ? archive_read_open_memory(a.get(), FData->data(), FData->size())
                         : archive_read_open_filename(a.get(), Os(FFile).c_str(), 65536);
    if (rc != ARCHIVE_OK)
      throw EZipTVError((FData ? UnicodeString(u"Cannot open the archive in the stream")
                               : u"Cannot open archive \"" + FFile + u"\"") +
                        u": " + ArchiveMessage(a.get()));
    return a;
  }

  // The unpacked bytes of the entries to extract, for the progress of the whole.
  int64_t TotalSize() {
    // A reader cannot go back, so the sizes are summed with a reader of their own and Run opens a
    // second one for the data. An error ends the sum early without a report; Run goes through the
    // archive again and reports a fatal one.
    TReadArchive a = Open();
    int64_t total = 0;
    archive_entry* e;
    for (int rc; (rc = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN;)
      if (archive_entry_filetype(e) == AE_IFREG && archive_entry_size_is_set(e) &&
          MatchesAny(*FOwner.FileSpec(), EntryName(e)))
        total += archive_entry_size(e);
    return total;
  }

  int32_t Run(const UnicodeString& Dir, bool StoredDirs) {
    UnicodeString root = ExcludeTrailingPathDelimiter(ExpandFileName(Dir.empty() ? UnicodeString(u".") : Dir));
    if (root.empty()) root = u"/";
    std::error_code ec;
    fs::create_directories(Os(root), ec);
    char real[PATH_MAX];
    if (!realpath(Os(root).c_str(), real))
      throw EZipTVError(u"Cannot open the folder \"" + root + u"\" to extract into");
    FRoot = root;
    // FRoot builds the paths to write, while FRootReal, with links resolved, is what Inside
    // compares against.
    FRootReal = real;
    FTotal = TotalSize();
    FA = Open();
    int32_t files = 0;
    archive_entry* e = nullptr;
    for (;;) {
      const int rc = archive_read_next_header(FA.get(), &e);
      if (rc == ARCHIVE_EOF) break;
      if (rc == ARCHIVE_FATAL) {
        FOwner.ReportError(FArchiveName, ArchiveMessage(FA.get()), zeReadError);
        break;
      }
      // FName must be set before the entry is handled, since Passphrase and Refuse read it, and
      // the password count starts afresh for each entry.
      FName = EntryName(e);
      FTries = 0;
      if (!MatchesAny(*FOwner.FileSpec(), FName)) continue;
      if (ExtractEntry(e, StoredDirs)) ++files;
    }
    return files;
  }

 private:
  static const char* Passphrase(archive*, void* data) {
    auto* self = static_cast<TExtractor*>(data);
    // The count allows eight questions and the ninth call gives up, so a wrong password is not
    // asked for without end.
    if (!self->FOwner.OnGetPassword.Assigned() || ++self->FTries > 8) return nullptr;
    UnicodeString password;
    bool again = false;
    self->FOwner.OnGetPassword(&self->FOwner, self->FName, password, again);
    // A handler has to set its last argument to true for its password to be tried; left false, the
    // answer is dropped.
    if (!again) return nullptr;
    // libarchive gets a pointer into FPassword, which therefore has to be a member and not a
    // local.
    self->FPassword = Os(password);
    return self->FPassword.c_str();
  }

  // The folder Rel (parts under the root) exists and is reached without
  // leaving the root; false with Why otherwise.
  bool SafeFolder(const std::vector<UnicodeString>& parts, size_t count, UnicodeString& Why) {
    // Walks from the root one part at a time and creates what is missing. For a/b under /t it
    // looks at /t/a, then /t/a/b; with count 0 it succeeds at once. lstat is used so that a link
    // is seen as a link instead of being followed.
    std::string cur = Os(FRoot);
    for (size_t i = 0; i < count; ++i) {
      cur += "/" + Os(parts[i]);
      struct stat st;
      if (lstat(cur.c_str(), &st) != 0) {
        if (mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) {
          Why = u"cannot create the folder \"" + Utf8ToUnicode(cur) + u"\"";
          return false;
        }
        continue;
      }
      if (S_ISLNK(st.st_mode)) {
        char real[PATH_MAX];
        if (!realpath(cur.c_str(), real) || !Inside(real)) {
          Why = u"the path goes through a link that leads out of the target folder";
          return false;
        }
        if (stat(cur.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
          Why = u"a file stands where a folder is needed";
          return false;
        }
      } else if (!S_ISDIR(st.st_mode)) {
        Why = u"a file stands where a folder is needed";
        return false;
      }
    }
    return true;
  }

  // The character after the common start has to be a slash: with root /t/out, /t/out/x is inside
  // and /t/outside is not. A root of / is tested apart, as its slash is already part of the
  // prefix.
  bool Inside(std::string_view real) const {
    return real == FRootReal || (real.size() > FRootReal.size() && real.substr(0, FRootReal.size()) == FRootReal &&
                                 (FRootReal == "/" || real[FRootReal.size()] == '/'));
  }

  static bool Normalise(const UnicodeString& name, std::vector<UnicodeString>& out, UnicodeString& Why) {
    return NormaliseName(name, out, Why);
  }

  // Returns false so that a caller can report and leave in one statement. Without an OnError
  // handler ReportError throws, and the run ends at the first refusal.
  bool Refuse(const UnicodeString& why, TZipErrorCode code) {
    FOwner.ReportError(FName, why, code);
    return false;
  }

  bool ExtractEntry(archive_entry* e, bool StoredDirs) {
    const auto type = archive_entry_filetype(e);
    std::vector<UnicodeString> parts;
    UnicodeString why;
    if (!Normalise(FName, parts, why)) {
      // An archive may list the target folder itself as ./, which leaves no parts; that is no
      // error. The text compared must match the one NormaliseName sets.
      if (type == AE_IFDIR && why == u"the name is empty") return false;
      return Refuse(u"Entry refused: " + why, zeEscapingName);
    }
    if (!StoredDirs) {
      if (type == AE_IFDIR) return false;
      // Without stored folders docs/a.txt becomes a.txt right under the root, and a later file
      // with the same last part overwrites it.
      parts = {parts.back()};
    }
    const bool dir = type == AE_IFDIR;
    if (!SafeFolder(parts, dir ? parts.size() : parts.size() - 1, why))
      return Refuse(u"Entry refused: " + why, zeUnsafeLink);
    if (dir) return false;
    std::string path = Os(FRoot);
    for (const UnicodeString& p : parts) path += "/" + Os(p);

    if (const char* hard = archive_entry_hardlink(e)) {
      std::vector<UnicodeString> to;
      const char* hu = archive_entry_hardlink_utf8(e);
      if (!Normalise(NameText(hu ? hu : hard), to, why) || !SafeFolder(to, to.size() - 1, why))
        return Refuse(u"Link refused: " + why, zeUnsafeLink);
      std::string src = Os(FRoot);
      for (const UnicodeString& p : to) src += "/" + Os(p);
      struct stat st;
      if (lstat(src.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return Refuse(u"Link refused: its target is not a file extracted before it", zeUnsafeLink);
      unlink(path.c_str());
      if (link(src.c_str(), path.c_str()) != 0) return Refuse(u"Cannot create the link", zeWriteError);
      return true;
    }
    if (type == AE_IFLNK) {
      const char* tu = archive_entry_symlink_utf8(e);
      UnicodeString target = NameText(tu ? tu : archive_entry_symlink(e));
      std::replace(target.begin(), target.end(), u'\\', u'/');
      // A symbolic link's target is only text, so it is judged by its form: empty and absolute
      // targets, drive letters and any .. part are refused, even b/../c, which would stay inside.
      bool ok = !target.empty() && target[0] != u'/' && !HasDrive(target);
      for (const UnicodeString& p : SplitName(target)) ok = ok && p != u"..";
      if (!ok) return Refuse(u"Link refused: it points out of the target folder (" + target + u")", zeUnsafeLink);
      struct stat st;
      if (lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return Refuse(u"Link refused: a folder of that name exists", zeWriteError);
        unlink(path.c_str());
      }
      if (symlink(Os(target).c_str(), path.c_str()) != 0) return Refuse(u"Cannot create the link", zeWriteError);
      return true;
    }
    if (type != AE_IFREG) return Refuse(u"Entry refused: not a file, folder or link", zeEscapingName);
    return WriteFile(e, path);
  }

  bool WriteFile(archive_entry* e, const std::string& path) {
    // Only the read, write and execute bits are kept, so setuid and similar bits are dropped; an
    // entry with none gets 0644.
    mode_t mode = archive_entry_perm(e) & 0777;
    if (mode == 0) mode = 0644;
    TFd f;
    // O_NOFOLLOW makes open fail with ELOOP when a link stands at the file's own place, which
    // SafeFolder does not look at. 0600 is added so the owner can read and write the file: 0444
    // becomes 0644.
    f.Fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode | 0600);
    if (f.Fd < 0) {
      if (errno == ELOOP) return Refuse(u"Entry refused: the file's place is a link", zeUnsafeLink);
      return Refuse(u"Cannot create the file \"" + Utf8ToUnicode(path) + u"\"", zeWriteError);
    }
    const int64_t size = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
    int64_t done = 0;
    if (size == 0) FOwner.Progress(0, 0, FDone, FTotal);
    std::vector<char> buf(65536);
    for (;;) {
      const la_ssize_t n = archive_read_data(FA.get(), buf.data(), buf.size());
      if (n == 0) break;
      if (n < 0) {
        const UnicodeString msg = ArchiveMessage(FA.get());
        // Closing here and setting Fd to -1 keeps TFd from closing the same number again; the
        // half-written file is then removed.
        close(f.Fd);
        f.Fd = -1;
        unlink(path.c_str());
        return Refuse(msg, archive_entry_is_encrypted(e) ? zePassword : zeReadError);
      }
      for (la_ssize_t off = 0; off < n;) {
        const ssize_t w = write(f.Fd, buf.data() + off, size_t(n - off));
        if (w <= 0) {
          close(f.Fd);
          f.Fd = -1;
          unlink(path.c_str());
          return Refuse(u"Cannot write the file \"" + Utf8ToUnicode(path) + u"\"", zeWriteError);
        }
        off += w;
      }
      done += n;
      FDone += n;
      FOwner.Progress(done, size, FDone, FTotal);
    }
    if (archive_entry_mtime_is_set(e)) {
      struct timespec t[2] = {{archive_entry_mtime(e), archive_entry_mtime_nsec(e)},
                              {archive_entry_mtime(e), archive_entry_mtime_nsec(e)}};
      // Set after the last write, which would otherwise change the modification time again. The
      // access time gets the same value.
      futimens(f.Fd, t);
    }
    return true;
  }

  TDecompressClass& FOwner;
  uint8_t FFormats;
  UnicodeString FFile;
  const TBytes* FData;
  TReadArchive FA;
  UnicodeString FArchiveName, FRoot, FName;
  std::string FRootReal, FPassword;
  int64_t FTotal = 0, FDone = 0;
  int FTries = 0;
  TUtf8Names FNames;
};

// The files to add: (file on disk, name in the archive).
using TFileList = std::vector<std::pair<std::string, UnicodeString>>;

void CollectFiles(TCompressClass& z, TFileList& out) {
  const TStrings& specs = *z.FileSpec();
  for (int i = 0; i < specs.Count(); ++i) {
    if (specs.Strings(i).empty()) continue;
    const UnicodeString full = ExpandFileName(specs.Strings(i));
    const UnicodeString dir = ExtractFileDir(full);
    const UnicodeString mask = ExtractFileName(full);
    const bool wild = mask.find_first_of(u"*?") != UnicodeString::npos;
    std::error_code ec;
    if (!wild) {
      if (fs::is_regular_file(Os(full), ec)) out.push_back({Os(full), mask});
      else z.ReportError(full, u"File not found", zeFileError);
      continue;
    }
    std::vector<std::pair<fs::path, UnicodeString>> work = {{fs::path(Os(dir)), UnicodeString()}};
    while (!work.empty()) {
      auto [folder, prefix] = work.back();
      work.pop_back();
      std::vector<fs::directory_entry> items;
      for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        items.push_back(*it);
      std::sort(items.begin(), items.end(), [](auto& a, auto& b) { return a.path() < b.path(); });
      // Folders are pushed in reverse order so that the last one pushed, the first by name, is
      // taken off next. Links to folders are not entered, which rules out endless loops through
      // them.
      for (auto it = items.rbegin(); it != items.rend(); ++it) {
        const UnicodeString name = Utf8ToUnicode(it->path().filename().string());
        if (z.RecurseDirs() && it->is_directory(ec) && !it->is_symlink(ec))
          work.push_back({it->path(), prefix + name + u"/"});
      }
      for (const fs::directory_entry& it : items)
        if (it.is_regular_file(ec)) {
          const UnicodeString name = Utf8ToUnicode(it.path().filename().string());
          if (MatchesMask(name, mask)) out.push_back({it.path().string(), prefix + name});
        }
    }
  }
}

void Check(archive* a, int rc, const UnicodeString& what) {
  // Warnings pass; the codes below ARCHIVE_WARN, ARCHIVE_FAILED and ARCHIVE_FATAL, throw.
  if (rc < ARCHIVE_WARN) throw EZipTVError(what + u": " + ArchiveMessage(a));
}

}  // namespace

UnicodeString ArchiveTargetPath(const UnicodeString& Root, const UnicodeString& EntryName, UnicodeString& Why) {
  // Applies the extractor's name rules without touching the disk: root /t and entry a\b.txt give
  // /t/a/b.txt. A refused name gives an empty string, with the reason in Why.
  std::vector<UnicodeString> parts;
  if (!NormaliseName(EntryName, parts, Why)) return {};
  UnicodeString r = Root;
  for (const UnicodeString& p : parts) r += u"/" + p;
  return r;
}

// ---- TZipCommon ----

TZipCommon::TZipCommon(TComponent* AOwner) : TRegisterZipTV(AOwner), FFileSpec(new TStringList) {}
TZipCommon::~TZipCommon() { delete FFileSpec; }

void TZipCommon::ReportError(const UnicodeString& FileName, const UnicodeString& Msg, int32_t Code) {
  // With no handler an error becomes an exception; with one the caller goes on after this call, so
  // it must be able to skip the file or entry.
  if (!OnError.Assigned()) throw EZipTVError(FileName + u": " + Msg);
  OnError(this, FileName, Msg, UnicodeString(), Code);
}

void TZipCommon::Progress(int64_t FileDone, int64_t FileSize, int64_t ArchiveDone, int64_t ArchiveSize) {
  OnProgress(this, Percent(FileDone, FileSize), Percent(ArchiveDone, ArchiveSize));
}

void TCompressClass::SetCompressionLevel(int32_t v) {
  if (v < 0 || v > 9) throw EZipTVError(u"Compression level " + Num(v) + u" is out of range 0..9");
  FLevel = v;
}

// ---- TZipBase ----

int32_t TZipBase::Compress() {
  if (ArchiveFile().empty()) throw EZipTVError(u"No archive file is given");
  TUtf8Names names;
  TFileList files;
  CollectFiles(*this, files);
  if (files.empty()) return 0;
  const std::string final = Os(ExpandFileName(ArchiveFile()));
  // The temporary file lies in the archive's own folder, so the rename at the end stays on one
  // file system and replaces the old archive in one step.
  const std::string temp = final + ".part";
  std::set<UnicodeString> fresh;
  int64_t total = 0;
  std::error_code ec;
  for (const auto& f : files) {
    fresh.insert(f.second);
    total += int64_t(fs::file_size(f.first, ec));
  }

  // Removes the temporary file on any exit before the rename. It is declared ahead of the writer,
  // so the writer is freed first.
  struct TTempFile {
    std::string Path;
    bool Keep = false;
    ~TTempFile() {
      if (!Keep) unlink(Path.c_str());
    }
  } tempFile{temp};

  TWriteArchive w(archive_write_new());
  if (!w) throw EZipTVError(u"Out of memory");
  Check(w.get(), archive_write_set_format_zip(w.get()), u"Cannot make a ZIP archive");
  archive_write_set_option(w.get(), "zip", "hdrcharset", "UTF-8");
  archive_write_set_option(w.get(), "zip", "compression", CompressionLevel() == 0 ? "store" : "deflate");
  if (CompressionLevel() > 0)
    archive_write_set_option(w.get(), "zip", "compression-level", std::to_string(CompressionLevel()).c_str());
  if (archive_write_open_filename(w.get(), temp.c_str()) != ARCHIVE_OK)
    throw EZipTVError(u"Cannot create archive \"" + ArchiveFile() + u"\": " + ArchiveMessage(w.get()));

  // What the archive held, unless a new file replaces it.
  if (fs::exists(final, ec)) {
    TReadArchive r(archive_read_new());
    archive_read_support_format_zip(r.get());
    if (archive_read_open_filename(r.get(), final.c_str(), 65536) != ARCHIVE_OK)
      throw EZipTVError(u"Cannot open archive \"" + ArchiveFile() + u"\": " + ArchiveMessage(r.get()));
    archive_entry* e;
    std::vector<char> buf(65536);
    for (int rc; (rc = archive_read_next_header(r.get(), &e)) != ARCHIVE_EOF;) {
      Check(r.get(), rc, u"Cannot read archive \"" + ArchiveFile() + u"\"");
      // An old entry whose name is among the new files is left out, so the new file takes its
      // place. The others are unpacked and packed again at the current level.
      if (fresh.count(EntryName(e))) continue;
      Check(w.get(), archive_write_header(w.get(), e), u"Cannot write archive \"" + ArchiveFile() + u"\"");
      for (la_ssize_t n; (n = archive_read_data(r.get(), buf.data(), buf.size())) != 0;) {
        if (n < 0) throw EZipTVError(u"Cannot read archive \"" + ArchiveFile() + u"\": " + ArchiveMessage(r.get()));
        if (archive_write_data(w.get(), buf.data(), size_t(n)) < 0)
          throw EZipTVError(u"Cannot write archive \"" + ArchiveFile() + u"\": " + ArchiveMessage(w.get()));
      }
    }
  }

  int32_t added = 0;
  int64_t done = 0;
  std::vector<char> buf(65536);
  for (const auto& [disk, name] : files) {
    TFd f;
    f.Fd = open(disk.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (f.Fd < 0 || fstat(f.Fd, &st) != 0) {
      ReportError(Utf8ToUnicode(disk), u"Cannot open the file", zeFileError);
      continue;
    }
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
    archive_entry_update_pathname_utf8(e.get(), Os(name).c_str());
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), st.st_mode & 0777);
    archive_entry_set_size(e.get(), st.st_size);
    archive_entry_set_mtime(e.get(), st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    Check(w.get(), archive_write_header(w.get(), e.get()), u"Cannot write archive \"" + ArchiveFile() + u"\"");
    int64_t fileDone = 0;
    for (ssize_t n; (n = read(f.Fd, buf.data(), buf.size())) != 0;) {
      if (n < 0) throw EZipTVError(u"Cannot read the file \"" + Utf8ToUnicode(disk) + u"\"");
      if (archive_write_data(w.get(), buf.data(), size_t(n)) < 0)
        throw EZipTVError(u"Cannot write archive \"" + ArchiveFile() + u"\": " + ArchiveMessage(w.get()));
      fileDone += n;
      done += n;
      Progress(fileDone, st.st_size, done, total);
    }
    if (st.st_size == 0) Progress(0, 0, done, total);
    ++added;
  }
  // The ZIP directory is written on closing, so an error here means an incomplete archive; freeing
  // the writer alone would hide it.
  if (archive_write_close(w.get()) != ARCHIVE_OK)
    throw EZipTVError(u"Cannot write archive \"" + ArchiveFile() + u"\": " + ArchiveMessage(w.get()));
  if (rename(temp.c_str(), final.c_str()) != 0) throw EZipTVError(u"Cannot create archive \"" + ArchiveFile() + u"\"");
  tempFile.Keep = true;
  return added;
}

// ---- TDecompressClass ----

int32_t TDecompressClass::Extract() {
  if (ArchiveFile().empty()) throw EZipTVError(u"No archive file is given");
  TExtractor x(*this, Formats(), ExpandFileName(ArchiveFile()), nullptr);
  return x.Run(ExtractDir(), UseStoredDirs());
}

int32_t TDecompressClass::ExtractStreamToDisk(TStream& Source) {
  // The whole stream is read from its start into data, which is declared before the extractor
  // because the extractor keeps a pointer to it.
  Source.SetPosition(0);
  TBytes data(size_t(std::max<int64_t>(0, Source.Size())));
  if (!data.empty()) Source.ReadBuffer(data.data(), int64_t(data.size()));
  TExtractor x(*this, Formats(), UnicodeString(), &data);
  return x.Run(ExtractDir(), UseStoredDirs());
}

// ---- TZipTV ----

namespace {

template <class F>
void EachEntry(TZipTV& z, F&& f) {
  // Calls f for each entry that is not a folder, with slashes as separators and 0 for an unknown
  // size. A read error throws, so f may have seen only part of the archive.
  if (z.ArchiveFile().empty()) throw EZipTVError(u"No archive file is given");
  TUtf8Names names;
  TReadArchive a(archive_read_new());
  archive_read_support_format_zip(a.get());
  archive_read_support_format_rar(a.get());
  archive_read_support_format_rar5(a.get());
  archive_read_support_format_7zip(a.get());
  const std::string file = Os(ExpandFileName(z.ArchiveFile()));
  if (archive_read_open_filename(a.get(), file.c_str(), 65536) != ARCHIVE_OK)
    throw EZipTVError(u"Cannot open archive \"" + z.ArchiveFile() + u"\": " + ArchiveMessage(a.get()));
  archive_entry* e;
  for (int rc; (rc = archive_read_next_header(a.get(), &e)) != ARCHIVE_EOF;) {
    Check(a.get(), rc, u"Cannot read archive \"" + z.ArchiveFile() + u"\"");
    if (archive_entry_filetype(e) == AE_IFDIR) continue;
    UnicodeString n = EntryName(e);
    std::replace(n.begin(), n.end(), u'\\', u'/');
    f(n, archive_entry_size_is_set(e) ? int64_t(archive_entry_size(e)) : 0);
  }
}

}  // namespace

void TZipTV::FilesInArchive(TStrings& List) {
  // Names are collected first, so an archive that cannot be read leaves List as it was.
  std::vector<UnicodeString> names;
  EachEntry(*this, [&](const UnicodeString& n, int64_t) { names.push_back(n); });
  List.BeginUpdate();
  List.Clear();
  for (const UnicodeString& n : names) List.Add(n);
  List.EndUpdate();
}

int64_t TZipTV::GetFileUnpackedSize(const UnicodeString& FileName) {
  UnicodeString want = FileName;
  std::replace(want.begin(), want.end(), u'\\', u'/');
  int64_t size = 0;
  bool found = false;
  EachEntry(*this, [&](const UnicodeString& n, int64_t s) {
    // EachEntry has no way to stop early, so found keeps the first match when later names are
    // equal but for case. A result of 0 means an empty file, an unknown size or no such name.
    if (!found && SameText(n, want)) size = s, found = true;
  });
  return size;
}

}  // namespace qd4
