/*
 * Checks the archive components from the bare deflate coder up to whole archives, using zlib and
 * libarchive as independent judges. Compressed streams are read back both by zlib and by the pack,
 * and archives written by libarchive are extracted into temporary folders. Further tests pin down
 * which entry names and existing links are refused, how script handlers return their var
 * parameters, and that a failed compress leaves the old file alone.
 */
#include "scriptlib/packs/ZipTV.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "LibScript.h"
#include "scriptlib/packs/ZipTV_RTTI.h"

namespace qd4::test {
namespace {

namespace fs = std::filesystem;

// Negative window bits tell zlib to expect raw deflate with no header or checksum. The buffer has
// one byte more than expected, so output that is one byte too long shows up as a size difference
// in the caller's comparison.
std::vector<uint8_t> Inflate(const uint8_t* p, size_t n, size_t expect) {
  std::vector<uint8_t> out(expect + 1);
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
  z.next_in = const_cast<uint8_t*>(p);
  z.avail_in = uInt(n);
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  return out;
}

// Raw deflate that zlib reads back, and the CRC zlib computes, for sizes
// around the coder's piece and every level.
TEST(ZipStreams, RawDeflateAndCrcAgreeWithZlib) {
  // A fixed seed gives the same bytes on every run.
  std::mt19937 rng(29);
  for (size_t size : {size_t(1), size_t(1000), size_t(32768), size_t(100001)}) {
    std::vector<uint8_t> data(size);
    // Every seventh byte is random and the rest cycle through five letters, so the data holds both
    // repeats and bytes that hardly compress.
    for (size_t i = 0; i < size; ++i) data[i] = uint8_t(i % 7 == 0 ? rng() : 'a' + i % 5);
    for (int level : {0, 1, 6, 9}) {
      TMemoryStream in, out, back;
      in.WriteBuffer(data.data(), int64_t(size));
      // Writing left the position at the end, and the coder reads from the current position.
      in.SetPosition(0);
      const uint32_t crc = DeflateStream(in, out, int64_t(size), level);
      EXPECT_EQ(crc, uint32_t(crc32(0, data.data(), uInt(size)))) << size << " " << level;
      EXPECT_EQ(Inflate(out.Memory(), size_t(out.Size()), size), data) << size << " " << level;
      // Trailing bytes after the compressed data stay unread.
      const char tail[] = "tail";
      // The tail is appended right behind the compressed data. InflateStream has to stop at the
      // end of that data, leaving exactly these 4 bytes unread.
      out.WriteBuffer(tail, 4);
      out.SetPosition(0);
      EXPECT_EQ(InflateStream(out, back), crc);
      EXPECT_EQ(out.Size() - out.Position(), 4);
      ASSERT_EQ(back.Size(), int64_t(size));
      EXPECT_TRUE(std::equal(data.begin(), data.end(), back.Memory()));
    }
  }
}

// One entry per name, written with libarchive as another program would.
void WriteArchive(const std::string& file, int format, const std::vector<std::pair<std::string, std::string>>& files) {
  // ASSERT macros need a void function and leave only this helper, not the calling test.
  archive* a = archive_write_new();
  archive_write_set_format(a, format);
  ASSERT_EQ(archive_write_open_filename(a, file.c_str()), ARCHIVE_OK);
  for (const auto& [name, text] : files) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    // The size has to be known before the header is written, since libarchive takes the entry's
    // data length from it.
    archive_entry_set_size(e, la_int64_t(text.size()));
    ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK);
    archive_write_data(a, text.data(), text.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// A missing file reads as an empty string, so a comparison with non-empty text also proves that
// the file exists.
std::string ReadText(const fs::path& p) {
  std::ifstream f(p);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(ZipTV, SevenZipArchivesExtract) {
  TempFolder t;
  WriteArchive(t.File("a.7z"), ARCHIVE_FORMAT_7ZIP, {{"dir/one.txt", "seven"}, {"two.txt", "zip"}});
  TUnSevenZip u;
  u.SetArchiveFile(U8(t.File("a.7z")));
  u.SetExtractDir(U8(t.File("out")));
  // Neither the folder out nor out/dir exists beforehand; Extract creates both and returns the
  // number of files written.
  EXPECT_EQ(u.Extract(), 2);
  EXPECT_EQ(ReadText(t.File("out/dir/one.txt")), "seven");
  EXPECT_EQ(ReadText(t.File("out/two.txt")), "zip");
  // Each reader takes its own format only.
  TUnZip z;
  z.SetArchiveFile(U8(t.File("a.7z")));
  EXPECT_THROW(z.Extract(), EZipTVError);
}

// A link already standing in the target folder that leads out of it is never
// written through; a link inside it is.
TEST(ZipTV, NoWriteThroughALinkOutOfTheTarget) {
  TempFolder t;
  fs::create_directories(t.File("outside"));
  fs::create_directories(t.File("target/inner"));
  // "door" leads out of the target, "side" to a folder within it. The third entry is itself named
  // "door", which covers a file that would take the place of the link.
  fs::create_directory_symlink(t.File("outside"), t.File("target/door"));
  fs::create_directory_symlink("inner", t.File("target/side"));
  WriteArchive(t.File("a.zip"), ARCHIVE_FORMAT_ZIP, {{"door/x.txt", "x"}, {"side/y.txt", "y"}, {"door", "z"}});
  TUnZip u;
  std::vector<std::pair<UnicodeString, int32_t>> errors;
  // The event keeps a pointer to this object, so the sink has to live until Extract returns. A
  // local struct cannot reach the test's variables, hence the pointer to the list.
  struct TSink {
    std::vector<std::pair<UnicodeString, int32_t>>* Errors;
    void OnError(TObject*, const UnicodeString& f, const UnicodeString&, const UnicodeString&, int32_t code) {
      Errors->push_back({f, code});
    }
  } sink{&errors};
  u.OnError = TZipErrorEvent(&sink, &TSink::OnError);
  u.SetArchiveFile(U8(t.File("a.zip")));
  u.SetExtractDir(U8(t.File("target")));
  // A refused entry is reported and skipped, and the extraction goes on: side/y.txt comes after
  // the first refusal and is still written.
  EXPECT_EQ(u.Extract(), 1);
  EXPECT_FALSE(fs::exists(t.File("outside/x.txt")));
  EXPECT_EQ(ReadText(t.File("target/inner/y.txt")), "y");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], std::make_pair(UnicodeString(u"door/x.txt"), int32_t(zeUnsafeLink)));
  EXPECT_EQ(errors[1], std::make_pair(UnicodeString(u"door"), int32_t(zeUnsafeLink)));
  EXPECT_TRUE(fs::is_symlink(t.File("target/door")));
}

TEST(ZipTV, EntryNamesUnderTheTarget) {
  // Backslashes count as separators, and empty and "." parts drop out. In "./a//b/../c" the ".."
  // cancels b, which leaves a/c. "a/../../x" climbs above the target and is refused, as are
  // absolute paths, drive letters, and names such as "a/.." that come out as the target folder
  // itself.
  struct {
    const char16_t* Name;
    const char16_t* Path;  // "" when refused
  } cases[] = {
      {u"a/b.txt", u"/t/a/b.txt"},
      {u"a\\b.txt", u"/t/a/b.txt"},
      {u"./a//b/../c", u"/t/a/c"},
      {u"../x", u""},
      {u"a/../../x", u""},
      {u"/etc/passwd", u""},
      {u"\\\\server\\share\\x", u""},
      {u"C:\\x.txt", u""},
      {u"c:x.txt", u""},
      {u"..", u""},
      {u".", u""},
      {u"a/..", u""},
  };
  for (const auto& c : cases) {
    UnicodeString why;
    EXPECT_EQ(ArchiveTargetPath(u"/t", c.Name, why), UnicodeString(c.Path)) << UnicodeToUtf8(c.Name);
    // The reason is empty exactly when a path is returned.
    EXPECT_EQ(why.empty(), *c.Path != 0) << UnicodeToUtf8(c.Name);
  }
}

TEST(ZipTV, AdaptersCopyBackTheVarParameters) {
  auto s = RunScript(R"(
procedure Pwd(Sender: TObject; FileName: String; var Password: String; var TryAgain: Boolean);
begin Password := FileName + '!'; TryAgain := True; end;
procedure Disk(Sender: TObject; VolumeName: String; var Cancel: Boolean);
begin Cancel := VolumeName = 'DISK2'; end;
begin end.
)");
  TUnZip u;
  UnicodeString password;
  bool again = false;
  // The adapter is called directly, without an archive. The script changes its own copies of
  // Password and TryAgain, and DoEvent must carry them back into the C++ variables.
  TfsZipGetPasswordEvent(&u, dynamic_cast<TfsProcVariable*>(s->Find(u"Pwd"))).DoEvent(&u, u"f.txt", password, again);
  EXPECT_EQ(password, u"f.txt!");
  EXPECT_TRUE(again);
  bool cancel = false;
  // The volume name arrives as an AnsiString and must still equal the script's 'DISK2'.
  TfsOnInsertDisk(&u, dynamic_cast<TfsProcVariable*>(s->Find(u"Disk"))).DoEvent(&u, AnsiString("DISK2"), cancel);
  EXPECT_TRUE(cancel);
}

// A failed compress leaves the archive that was there.
TEST(ZipTV, FailedCompressKeepsTheOldArchive) {
  TempFolder t;
  WriteArchive(t.File("a.zip"), ARCHIVE_FORMAT_ZIP, {{"old.txt", "old"}});
  { std::ofstream(t.File("new.txt")) << "new"; }
  const std::string before = ReadText(t.File("a.zip"));
  TZip z;
  z.SetArchiveFile(U8(t.File("a.zip")));
  z.FileSpec()->Add(U8(t.File("new.txt")));
  // An existing file stands first in the list, so the failure is caused by the second one alone.
  z.FileSpec()->Add(U8(t.File("missing.txt")));
  EXPECT_THROW(z.Compress(), EZipTVError);
  EXPECT_EQ(ReadText(t.File("a.zip")), before);
  // No partial file may stay behind next to the archive either.
  EXPECT_FALSE(fs::exists(t.File("a.zip.part")));
}

}  // namespace
}  // namespace qd4::test
