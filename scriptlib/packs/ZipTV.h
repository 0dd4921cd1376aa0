// The archive components: ZIP writing, ZIP, RAR and 7-Zip reading, and the
// pack's stream classes, over libarchive.
//
// TZip adds the files that FileSpec names (paths or masks such as
// "/data/*.txt"; with RecurseDirs the folders below too) to ArchiveFile, under
// their names relative to the mask's folder.  Entries of an archive that
// already exists are kept unless a new file has the same name; the archive is
// written beside its final name and takes that name only when it is whole, so
// a failure leaves the old archive as it was.
//
// The decompressors extract the entries that match FileSpec (every entry when
// it is empty) into ExtractDir.  Every entry name is normalised under that
// folder ("\" and "/" both separate, "." steps drop, ".." steps climb inside
// the name); a name that is absolute, carries a drive letter, or climbs out of
// the folder is refused, and so is a link whose target is absolute or has a
// ".." step, a hard link to a name outside, and a write through a link that
// leads out of the folder.  A refused or failed entry is reported through
// OnError (with no handler it raises EZipTVError) and extraction goes on with
// the next one.  Encrypted entries ask OnGetPassword for the password.
// OnProgress reports the percent done of the file and of the archive.
// OnInsertDisk belongs to spanned archives on removable disks, which this pack
// does not write or read; it is never raised.
#pragma once

#include <cstdint>
#include <string>

#include "platform/classes/Component.h"
#include "platform/classes/Event.h"
#include "platform/classes/Streams.h"
#include "platform/classes/Strings.h"
#include "platform/classes/ZipStreams.h"

namespace qd4 {

// The pack's own stream base; its streams are ordinary streams.
class TStream32 : public TStream {
  QD4_DECLARE_CLASS(TStream32, TStream)
};

class TCustomMemoryStream32 : public TStream32 {
  QD4_DECLARE_CLASS(TCustomMemoryStream32, TStream32)

 public:
  int64_t Read(void* Buffer, int64_t Count) override { return FMem.Read(Buffer, Count); }
  int64_t Write(const void* Buffer, int64_t Count) override { return FMem.Write(Buffer, Count); }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return FMem.Seek(Offset, Origin); }
  int64_t Size() override { return FMem.Size(); }
  void SetSize(int64_t NewSize) override { FMem.SetSize(NewSize); }
  const uint8_t* Memory() const { return FMem.Memory(); }

 protected:
  TMemoryStream FMem;
};

class TMemoryStream32 : public TCustomMemoryStream32 {
  QD4_DECLARE_CLASS(TMemoryStream32, TCustomMemoryStream32)

 public:
  // Replaces the content with the whole of Stream; the position goes to 0.
  void LoadFromStream(TStream& Stream) { FMem.LoadFromStream(Stream); }
};

using TZipErrorEvent = TEvent<void(TObject* Sender, const UnicodeString& FileName, const UnicodeString& ExtendedMsg,
                                   const UnicodeString& VolumeID, int32_t ECode)>;
using TZipGetPasswordEvent =
    TEvent<void(TObject* Sender, const UnicodeString& FileName, UnicodeString& Password, bool& TryAgain)>;
using TZipProgressEvent = TEvent<void(TObject* Sender, uint8_t ByFile, uint8_t ByArchive)>;
using TZipInsertDiskEvent = TEvent<void(TObject* Sender, const AnsiString& VolumeName, bool& Cancel)>;

// Error codes handed to OnError.
enum TZipErrorCode : int32_t {
  zeEscapingName = 1,  // the name leaves the target folder
  zeUnsafeLink = 2,    // a link that leads out of the target folder
  zeReadError = 3,     // the entry's data cannot be read (damaged, unsupported)
  zeWriteError = 4,    // the file cannot be written
  zePassword = 5,      // no or a wrong password
  zeFileError = 6,     // a file to compress cannot be read
};

class TRegisterZipTV : public TComponent {
  QD4_DECLARE_CLASS(TRegisterZipTV, TComponent)

 public:
  using TComponent::TComponent;
};

class TZipCommon : public TRegisterZipTV {
  QD4_DECLARE_CLASS(TZipCommon, TRegisterZipTV)

 public:
  explicit TZipCommon(TComponent* AOwner = nullptr);
  ~TZipCommon() override;

  const UnicodeString& ArchiveFile() const { return FArchiveFile; }
  void SetArchiveFile(const UnicodeString& v) { FArchiveFile = v; }
  TStrings* FileSpec() const { return FFileSpec; }
  void SetFileSpec(TStrings* v) { FFileSpec->Assign(v); }

  TZipErrorEvent OnError;
  TZipGetPasswordEvent OnGetPassword;
  TZipProgressEvent OnProgress;
  TZipInsertDiskEvent OnInsertDisk;

  // Hands a failure to OnError; without a handler raises EZipTVError
  // "<FileName>: <Msg>".
  void ReportError(const UnicodeString& FileName, const UnicodeString& Msg, int32_t Code);
  void Progress(int64_t FileDone, int64_t FileSize, int64_t ArchiveDone, int64_t ArchiveSize);

 private:
  UnicodeString FArchiveFile;
  TStrings* FFileSpec;
};

class TCompressClass : public TZipCommon {
  QD4_DECLARE_CLASS(TCompressClass, TZipCommon)

 public:
  using TZipCommon::TZipCommon;
  // Answers the number of files added.
  virtual int32_t Compress() = 0;

  bool RecurseDirs() const { return FRecurseDirs; }
  void SetRecurseDirs(bool v) { FRecurseDirs = v; }
  // 0 stores, 1 to 9 deflate (6 by default).
  int32_t CompressionLevel() const { return FLevel; }
  void SetCompressionLevel(int32_t v);

 private:
  bool FRecurseDirs = false;
  int32_t FLevel = 6;
};

class TCompBase : public TCompressClass {
  QD4_DECLARE_CLASS(TCompBase, TCompressClass)

 public:
  using TCompressClass::TCompressClass;
};

class TZipBase : public TCompBase {
  QD4_DECLARE_CLASS(TZipBase, TCompBase)

 public:
  using TCompBase::TCompBase;
  int32_t Compress() override;
};

class TZip : public TZipBase {
  QD4_DECLARE_CLASS(TZip, TZipBase)

 public:
  using TZipBase::TZipBase;
};

// The formats a reader accepts.
enum TArchiveFormats : uint8_t { afZip = 1, afRar = 2, afSevenZip = 4, afAll = 7 };

class TDecompressClass : public TZipCommon {
  QD4_DECLARE_CLASS(TDecompressClass, TZipCommon)

 public:
  using TZipCommon::TZipCommon;

  const UnicodeString& ExtractDir() const { return FExtractDir; }
  void SetExtractDir(const UnicodeString& v) { FExtractDir = v; }
  // Without stored folders every file lands in ExtractDir itself.
  bool UseStoredDirs() const { return FUseStoredDirs; }
  void SetUseStoredDirs(bool v) { FUseStoredDirs = v; }

  // The entries of ArchiveFile into ExtractDir; answers the files written.
  // An archive that cannot be opened raises EZipTVError.
  int32_t Extract();
  // The same for an archive held in Source (from its beginning).
  int32_t ExtractStreamToDisk(TStream& Source);

 protected:
  virtual uint8_t Formats() const { return afAll; }

 private:
  UnicodeString FExtractDir;
  bool FUseStoredDirs = true;
};

class TUnBase : public TDecompressClass {
  QD4_DECLARE_CLASS(TUnBase, TDecompressClass)

 public:
  using TDecompressClass::TDecompressClass;
};

class TUnZip : public TUnBase {
  QD4_DECLARE_CLASS(TUnZip, TUnBase)

 public:
  using TUnBase::TUnBase;

 protected:
  uint8_t Formats() const override { return afZip; }
};

class TUnRar : public TUnBase {
  QD4_DECLARE_CLASS(TUnRar, TUnBase)

 public:
  using TUnBase::TUnBase;

 protected:
  uint8_t Formats() const override { return afRar; }
};

class TUnSevenZip : public TUnBase {
  QD4_DECLARE_CLASS(TUnSevenZip, TUnBase)

 public:
  using TUnBase::TUnBase;

 protected:
  uint8_t Formats() const override { return afSevenZip; }
};

// Any supported archive, for listing.
class TZipTV : public TZipCommon {
  QD4_DECLARE_CLASS(TZipTV, TZipCommon)

 public:
  using TZipCommon::TZipCommon;
  // Replaces the list's lines with the names of the files (not folders) in
  // ArchiveFile, in archive order, with "/" between folders.
  void FilesInArchive(TStrings& List);
  // The unpacked size of the named file (either separator, any case); 0 when
  // the archive has no such file.
  int64_t GetFileUnpackedSize(const UnicodeString& FileName);
};

// The path under Root (which ends without a delimiter) for an entry name, or
// "" with Why set when the name would leave Root.
UnicodeString ArchiveTargetPath(const UnicodeString& Root, const UnicodeString& EntryName, UnicodeString& Why);

}  // namespace qd4
