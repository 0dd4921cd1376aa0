/*
 * Checks the version facts that a program carries in an ELF note and the classes that read them.
 * One test compares the facts known to the running test program with those read from its own file.
 * The other builds small ELF files with MakeElf and MakeNote, harms them in one way at a time and
 * expects no facts, and no exception, from ReadVersionFacts.
 */
#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "OsTestEnv.h"
#include "platform/os/ExeInfo.h"
#include "platform/os/VersionInfo.h"

namespace qd4 {
namespace {

std::string OwnExe() {
  std::string buf(4096, '\0');
  // readlink adds no terminating zero and returns the length, so the buffer is cut to it; a
  // failure gives an empty name.
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  buf.resize(n > 0 ? size_t(n) : 0);
  return buf;
}

// A small ELF file: the header, one note section holding Note, the section table.
std::string MakeElf(const std::string& Note) {
  Elf64_Ehdr eh{};
  std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
  eh.e_ident[EI_CLASS] = ELFCLASS64;
  eh.e_ident[EI_DATA] = ELFDATA2LSB;
  eh.e_shentsize = sizeof(Elf64_Shdr);
  eh.e_shnum = 2;
  // The section table follows the note directly, so its place depends on the note's length.
  eh.e_shoff = sizeof eh + Note.size();
  // Entry 0 stays zero, as ELF reserves the first section header; the note is entry 1.
  Elf64_Shdr sh[2]{};
  sh[1].sh_type = SHT_NOTE;
  sh[1].sh_offset = sizeof eh;
  sh[1].sh_size = Note.size();
  return std::string(reinterpret_cast<const char*>(&eh), sizeof eh) + Note +
         std::string(reinterpret_cast<const char*>(sh), sizeof sh);
}

// A note record: name size, description size, type, the padded name and description.
std::string MakeNote(const std::string& Name, const std::string& Desc, uint32_t Type = kVersionNoteType,
                     uint32_t DescSize = UINT32_MAX) {
  // Fills up to a multiple of four: 5 bytes gain 3, and 16 gain none because of the outer
  // remainder.
  auto pad = [](std::string b) { return b.append((4 - b.size() % 4) % 4, '\0'); };
  // DescSize lets the record claim a length its bytes do not have; UINT32_MAX stands for the true
  // one.
  const uint32_t h[3] = {uint32_t(Name.size()), DescSize == UINT32_MAX ? uint32_t(Desc.size()) : DescSize, Type};
  return std::string(reinterpret_cast<const char*>(h), 12) + pad(Name) + pad(Desc);
}

// A program of this build reads back the facts it carries, whatever the
// spelling of its path.
TEST(VersionInfo, AProgramCarriesTheBuildsFacts) {
  const TVersionFacts own = OwnVersionFacts();
  EXPECT_EQ(own.at(u"FileVersion"), U8(QD4_FILE_VERSION));
  EXPECT_EQ(own.at(u"ProductName"), U8(QD4_PRODUCT_NAME));
  EXPECT_EQ(ReadVersionFacts(U8(OwnExe())), own);

  // A stored path with a drive letter and backslashes still reaches /proc/self/exe, while FileName
  // gives back the stored spelling.
  const UnicodeString stored = u"C:\\proc\\self\\exe";
  TVersionInfo info(stored);
  EXPECT_EQ(info.FileName(), stored);
  EXPECT_EQ(info.FileVersion(), U8(QD4_FILE_VERSION));

  TOsTestEnv env;
  TExeInfo exe;
  EXPECT_EQ(exe.ProductVersion(), U8(QD4_FILE_VERSION)) << "a new component holds the running program's facts";
  exe.GetVersionInfoOfApp(U8(env.Root() + "/missing.exe"));
  // A missing file clears the facts held before but still sets AppName.
  EXPECT_EQ(exe.FileVersion(), u"");
  EXPECT_EQ(exe.AppName(), U8(env.Root() + "/missing.exe"));
  exe.GetVersionInfoOfApp(stored);
  EXPECT_EQ(exe.FileDescription(), U8(QD4_FILE_DESCRIPTION));
  EXPECT_EQ(exe.CompanyName(), u"");
}

// Files that are no program of this system, or damaged ones, give no facts
// and never read outside what they hold; a sound note after another is found.
TEST(VersionInfo, OtherAndDamagedFilesGiveNoFacts) {
  TOsTestEnv env;
  // The length is given because the text holds zeros: 12 bytes with the first and 4 with the
  // second. The literal is split so that \0 and the digit 2 are not read as one octal escape.
  const std::string desc(
      "FileVersion\0"
      "2.5\0",
      16);
  // The GNU record comes first, 20 bytes long, so the reader has to step over it.
  const std::string good =
      MakeElf(MakeNote(std::string("GNU\0", 4), "abcd", 3) + MakeNote(std::string("QD4\0", 4), desc));
  std::string notElf = good;
  notElf[1] = 'X';
  std::string tableOutside = good;
  // Each byte becomes 0x7f, an offset far past the end of the file, yet positive even as a signed
  // number.
  std::memset(tableOutside.data() + offsetof(Elf64_Ehdr, e_shoff), 0x7f, 8);
  // In "huge description", 12 + 4 + 0xFFFFFFF0 wraps to 0 in 32 bits, so a sum of that width would
  // seem to fit. In "description past its section", 64 bytes from offset 80 end at 144, inside the
  // 224-byte file but past the section's end at 96.
  const struct {
    const char* Name;
    std::string Bytes;
    const char16_t* Version;
  } cases[] = {
      {"sound", good, u"2.5"},
      {"empty", "", nullptr},
      {"text", "FileVersion=9.9.9.9\n", nullptr},
      {"not ELF", notElf, nullptr},
      {"header only", good.substr(0, sizeof(Elf64_Ehdr)), nullptr},
      {"cut short", good.substr(0, good.size() - 8), nullptr},
      {"section table outside", tableOutside, nullptr},
      {"another name", MakeElf(MakeNote(std::string("QD5\0", 4), desc)), nullptr},
      {"another type", MakeElf(MakeNote(std::string("QD4\0", 4), desc, 2)), nullptr},
      {"huge description", MakeElf(MakeNote(std::string("QD4\0", 4), desc, 1, 0xFFFFFFF0u)), nullptr},
      {"description past its section", MakeElf(MakeNote(std::string("QD4\0", 4), desc, 1, 64)), nullptr},
      {"unterminated value",
       MakeElf(MakeNote(std::string("QD4\0", 4),
                        "FileVersion\0"
                        "2.5x",
                        1)),
       nullptr},
  };
  for (const auto& c : cases) {
    const std::string path = env.Root() + "/case.bin";
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before it is read.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.Bytes;
    const TVersionFacts got = ReadVersionFacts(U8(path));
    // The "?" makes a missing fact a plain mismatch instead of an exception from at.
    if (c.Version) EXPECT_EQ(got.count(u"FileVersion") ? got.at(u"FileVersion") : u"?", c.Version) << c.Name;
    else EXPECT_EQ(got.count(u"FileVersion"), 0u) << c.Name;
  }
  EXPECT_TRUE(ReadVersionFacts(U8(env.Root() + "/missing")).empty());
  EXPECT_TRUE(ReadVersionFacts(U8(env.Root())).empty()) << "a folder";
  EXPECT_EQ(TVersionInfo(u"").FileVersion(), u"");
}

}  // namespace
}  // namespace qd4
