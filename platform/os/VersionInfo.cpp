/*
 * Embeds the build's version facts in the program as an ELF note and reads such notes back from
 * program files. ReadVersionFacts walks the section headers, ParseNotes looks for the matching
 * note in each note section, and ParseDesc splits its description into pairs. OwnVersionFacts runs
 * the same ParseDesc on the note in memory, so the layout written and the layout parsed must
 * change together.
 */
#include "platform/os/VersionInfo.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Paths.h"

namespace qd4 {

namespace {

// The description: key, value, ..., then the empty key.
#define QD4_VERSION_DESC              \
  "FileVersion\0" QD4_FILE_VERSION    \
  "\0"                                \
  "ProductVersion\0" QD4_FILE_VERSION \
  "\0"                                \
  "ProductName\0" QD4_PRODUCT_NAME    \
  "\0"                                \
  "FileDescription\0" QD4_FILE_DESCRIPTION "\0"

// Rounds up to a multiple of 4 by clearing the two lowest bits: 5 gives 8, and 8 stays 8.
constexpr uint32_t Align4(uint32_t n) { return (n + 3) & ~3u; }
constexpr uint32_t kDescSize = sizeof(QD4_VERSION_DESC);  // the literal's own NUL is the empty key

// The three sizes and type words come in the order ParseNotes reads them into h[0] to h[2].
// DescSize holds the unpadded length, while Desc is padded to 4 bytes.
struct alignas(4) TVersionNote {
  uint32_t NameSize;
  uint32_t DescSize;
  uint32_t Type;
  char Name[4];
  char Desc[Align4(kDescSize)];
};

// Kept by the linker with this unit (used), and placed where a note reader
// of the file finds it.
[[gnu::used, gnu::section(".note.qd4.version")]] const TVersionNote kVersionNote = {
    sizeof(kVersionNoteName), kDescSize, kVersionNoteType, {'Q', 'D', '4', '\0'}, QD4_VERSION_DESC};

// Owns the descriptor and closes it on every way out of the reader; a copy would close it twice.
class TFd {
 public:
  explicit TFd(const std::string& Path) : FFd(::open(Path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  bool Ok() const { return FFd >= 0; }
  // Exactly Size bytes at Offset, or false.
  bool Read(uint64_t Offset, void* Buffer, size_t Size) const {
    auto* p = static_cast<char*>(Buffer);
    // pread may give fewer bytes than asked, so the rest is requested again; end of file or an
    // error ends in false.
    while (Size > 0) {
      const ssize_t n = ::pread(FFd, p, Size, static_cast<off_t>(Offset));
      if (n <= 0) return false;
      p += n, Offset += uint64_t(n), Size -= size_t(n);
    }
    return true;
  }

 private:
  int FFd;
};

// Stops at the empty key or at a text without its NUL; pairs stored before that stay in Facts.
void ParseDesc(std::string_view d, TVersionFacts& Facts) {
  while (!d.empty()) {
    const size_t k = d.find('\0');
    if (k == 0 || k == std::string_view::npos) return;
    const std::string_view key = d.substr(0, k);
    d.remove_prefix(k + 1);
    const size_t v = d.find('\0');
    if (v == std::string_view::npos) return;
    Facts[Utf8ToUnicode(key)] = Utf8ToUnicode(d.substr(0, v));
    d.remove_prefix(v + 1);
  }
}

// The notes of one section's bytes; true when the version note was among them.
bool ParseNotes(const std::vector<char>& b, TVersionFacts& Facts) {
  size_t at = 0;
  while (b.size() - at >= 12) {
    uint32_t h[3];
    std::memcpy(h, b.data() + at, 12);
    at += 12;
    // A size above the limit is multiplied to 0, which the next test tells apart from a true 0 by
    // looking at h. That test also keeps `at` within b, so the subtraction in the loop condition
    // cannot wrap.
    const uint64_t name = Align4(h[0]) * uint64_t(h[0] <= kMaxVersionNote);
    const uint64_t desc = Align4(h[1]) * uint64_t(h[1] <= kMaxVersionNote);
    if ((h[0] && !name) || (h[1] && !desc) || name + desc > b.size() - at) return false;
    if (h[0] == sizeof(kVersionNoteName) && h[2] == kVersionNoteType &&
        std::memcmp(b.data() + at, kVersionNoteName, sizeof(kVersionNoteName)) == 0) {
      ParseDesc(std::string_view(b.data() + at + name, h[1]), Facts);
      return true;
    }
    at += name + desc;
  }
  return false;
}

}  // namespace

TVersionFacts ReadVersionFacts(const UnicodeString& FileName) {
  TVersionFacts facts;
  if (FileName.empty()) return facts;
  TFd f(UnicodeToUtf8(MapPath(FileName)));
  Elf64_Ehdr eh;
  if (!f.Ok() || !f.Read(0, &eh, sizeof eh)) return facts;
  // The headers are read straight into the Elf64 structures, so class, byte order and entry size
  // must match them first.
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0)
    return facts;
  std::vector<Elf64_Shdr> sh(eh.e_shnum);
  if (!f.Read(eh.e_shoff, sh.data(), sh.size() * sizeof(Elf64_Shdr))) return facts;
  for (const Elf64_Shdr& s : sh) {
    // Sections are chosen by type, not by name. The extra 64 bytes leave room for the note's
    // header and name beside a description of the largest size.
    if (s.sh_type != SHT_NOTE || s.sh_size > kMaxVersionNote + 64) continue;
    std::vector<char> b(s.sh_size);
    if (!b.empty() && f.Read(s.sh_offset, b.data(), b.size()) && ParseNotes(b, facts)) break;
  }
  return facts;
}

TVersionFacts OwnVersionFacts() {
  TVersionFacts facts;
  ParseDesc(std::string_view(kVersionNote.Desc, kVersionNote.DescSize), facts);
  return facts;
}

QD4_IMPLEMENT_CLASS(TVersionInfo, TObject) {}

void TVersionInfo::Load(const UnicodeString& AFileName) {
  // The name is kept even when the file gives no facts; the old facts are replaced either way.
  FFileName = AFileName;
  FFacts = ReadVersionFacts(AFileName);
}

// An absent key and an empty value both answer "".
UnicodeString TVersionInfo::Fact(const UnicodeString& Key) const {
  auto it = FFacts.find(Key);
  return it == FFacts.end() ? UnicodeString() : it->second;
}

}  // namespace qd4
