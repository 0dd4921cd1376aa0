// The byte layout of a disk database file, shared by its reader and writer.
//
// A database is a fixed header area followed by equal-sized pages.  When the
// database is appended to another file every offset is relative to the
// header offset H found by the signature search.  Integers are little-endian,
// the version is an IEEE 754 double, records are packed.
//
//   H + 0    76 bytes   TABSDBHeader
//   H + 76   280 bytes  TABSCryptoHeader
//   H + 356  20 bytes   TABSLockedBytes (three one-byte lock positions)
//   H + 376  4 bytes    last object id (its first byte is also its lock byte)
//   H + 380  pages, PageSize bytes each, page n at 380 + n * PageSize
//
// A reader derives the offsets from the size fields it reads; the constants
// here are what a writer stores.  docs/database-file-format.md draws it.
#pragma once

#include <cstdint>
#include <cstring>

#include "db/core/ABSErrors.h"
#include "db/core/ABSKeyPath.h"
#include "platform/rtl/UString.h"

namespace qd4 {

// ---- little-endian field access -------------------------------------------

inline uint16_t GetLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t GetLE64(const uint8_t* p) { return uint64_t(GetLE32(p)) | (uint64_t(GetLE32(p + 4)) << 32); }
inline void PutLE16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void PutLE64(uint8_t* p, uint64_t v) {
  PutLE32(p, uint32_t(v));
  PutLE32(p + 4, uint32_t(v >> 32));
}

// ---- constants -------------------------------------------------------------

constexpr char DBSignature[] = "VEZ0IROVIDIZUVAZ";     // written, searched for
constexpr char DBSignatureAlt[] = "QD4_DATADATABASE";  // accepted at offset 0 only
constexpr int DBSignatureSize = 16;
constexpr int16_t DBHeaderSize = 76;
constexpr int16_t CryptoHeaderSize = 280;
constexpr int16_t LockedBytesSize = 20;
constexpr int LastObjectIDSize = 4;
constexpr double DBFormatVersion = 7.9;
constexpr double DBMinVersionWithoutRepair = 2.99;
constexpr uint8_t WriteChangesInProgress = 1;  // crash marker while a commit is written
constexpr uint8_t WriteChangesDone = 2;
constexpr int DBHeaderOfsWriteChangesState = 42;  // its byte in the stored header
constexpr int ControlBlockSize = 256;

// Offsets of the areas before a file is opened (H = 0).
constexpr int64_t DefaultOffsetToDBHeader = 0;
constexpr int64_t DefaultOffsetToCryptoHeader = 76;
constexpr int64_t DefaultOffsetToLockedBytes = 356;
constexpr int64_t DefaultOffsetToLastObjectID = 376;
constexpr int64_t DefaultOffsetToFirstPage = 380;

// Positions of the lock bytes inside TABSLockedBytes.
constexpr int LockedBytesFSMByte = 2;
constexpr int LockedBytesTablesByte = 3;
constexpr int LockedBytesDBHeaderByte = 4;

constexpr uint16_t DefaultPageSize = 4096;
constexpr uint16_t DefaultPageCountInExtent = 8;
constexpr int16_t DiskPageHeaderSize = 40;

constexpr char PageSignature[] = "ZEVP";       // written when a page is made
constexpr char EmptyPageSignature[] = "ZEV1";  // WriteEmptyPage
constexpr int32_t MaxPageState = 0x7FFFFFFD;   // a written State wraps to 0 here
constexpr int32_t RemovedPageState = 0x7FFFFFFF;
constexpr int32_t MaxRandomPageState = 0x3FFFFFFE;

// Page types and the names messages show for them.
enum TABSPageType : uint16_t {
  ptUnknown = 0,
  ptEmpty = 1,
  ptEAM = 2,
  ptPFS = 3,
  ptFileSystemDirectory = 4,
  ptActiveSessionList = 5,
  ptTableList = 6,
  ptTableLocks = 7,
  ptTableMetaData = 8,
  ptTableMostUpdated = 9,
  ptTableRecord = 10,
  ptTableBlob = 11,
  ptTableIndex = 12,
};
constexpr uint16_t MaxPageType = 12;
constexpr uint16_t AnyPageType = 255;  // GetPage accepts whatever type it finds

// The name of a page type; above 12 raises UnknownPageType "Unknown Page Type: (%d)".
UnicodeString GetPageTypeName(int PageType);
// Nothing when Found == Expected; otherwise raises ErrorCode with
// "Wrong page type. Found '%s', but expecting: '%s'".
void CheckPageType(int Found, int Expected, const TABSError& ErrorCode);

// ---- records ---------------------------------------------------------------

struct TABSDBHeader {
  char Signature[16];
  int16_t HeaderSize;
  double Version;
  uint16_t PageSize;
  uint16_t PageCountInExtent;
  int32_t TotalPageCount;
  int32_t LastUsedPageNo;
  int32_t State;              // commit counter
  uint8_t WriteChangesState;  // WriteChangesInProgress / WriteChangesDone
  uint8_t Encrypted;          // non-zero: page data areas are encrypted
  // Pages allocated (marked used in the map) by transactions that have not
  // committed or rolled back yet.  Above 0 with no process left to end
  // them, those pages were left by one that died; see IsCommittedPageHeader.
  int32_t UncommittedPageCount;
  uint8_t Reserved[28];
};

struct TABSCryptoHeader {
  int16_t CryptoHeaderSize;
  uint8_t CryptoAlgorithm;
  uint8_t CryptoMode;
  uint8_t ControlBlock[ControlBlockSize];  // stored encrypted
  uint32_t ControlBlockCRC;                // CRC-32 of the plain block
  uint8_t Reserverd[16];
};

struct TABSLockedBytes {
  int16_t LockedByteSize;
  uint8_t FSMByte;
  uint8_t TablesByte;
  uint8_t DBHeaderByte;
  uint8_t Reserved[15];
};

// Defaults of a new file: signature, sizes, version 7.9, no pages,
// LastUsedPageNo -1, State 0, WriteChangesDone; everything else zero.
TABSDBHeader InitDBHeader();
TABSCryptoHeader InitCryptoHeader();
TABSLockedBytes InitLockedBytes();

// Encode writes exactly the record's stored size; Decode reads it.
void EncodeDBHeader(const TABSDBHeader& h, uint8_t* out /*[76]*/);
void DecodeDBHeader(const uint8_t* in /*[76]*/, TABSDBHeader& h);
void EncodeCryptoHeader(const TABSCryptoHeader& h, uint8_t* out /*[280]*/);
void DecodeCryptoHeader(const uint8_t* in /*[280]*/, TABSCryptoHeader& h);
void EncodeLockedBytes(const TABSLockedBytes& h, uint8_t* out /*[20]*/);
void DecodeLockedBytes(const uint8_t* in /*[20]*/, TABSLockedBytes& h);

// Whether a page header read from the file is that of a page some commit
// wrote.  A page allocated and never committed still carries what its
// previous life left: the State of a released page, or the zeros of a file
// extension.
bool IsCommittedPageHeader(const uint8_t* Header /*[40]*/);

// The 40-byte page header, read and written in place at the start of a page
// buffer.  The buffer must hold at least 40 bytes while the view is used.
class TABSDiskPageHeader {
 public:
  // Field offsets inside the header.
  static constexpr int ofsSignature = 0, ofsState = 4, ofsPageType = 8, ofsNextPageNo = 10, ofsCRC32 = 14,
                       ofsCRCType = 18, ofsHashType = 19, ofsCipherype = 20, ofsMACType = 21, ofsObjectID = 22,
                       ofsRecordPageNo = 26, ofsRecordPageItemNo = 30, ofsReserved = 32;

  explicit TABSDiskPageHeader(uint8_t* Buffer) : P(Buffer) {}

  // Writes the values a freshly made page carries: "ZEVP", State 0,
  // PageType 0, NextPageNo -1, CRC 0, type bytes 0, ObjectID -1, RecordID (-1, 0).
  void Init();

  int32_t State() const { return int32_t(GetLE32(P + ofsState)); }
  void SetState(int32_t v) { PutLE32(P + ofsState, uint32_t(v)); }
  uint16_t PageType() const { return GetLE16(P + ofsPageType); }
  void SetPageType(uint16_t v) { PutLE16(P + ofsPageType, v); }
  int32_t NextPageNo() const { return int32_t(GetLE32(P + ofsNextPageNo)); }
  void SetNextPageNo(int32_t v) { PutLE32(P + ofsNextPageNo, uint32_t(v)); }
  uint32_t CRC32() const { return GetLE32(P + ofsCRC32); }
  void SetCRC32(uint32_t v) { PutLE32(P + ofsCRC32, v); }
  uint8_t Cipherype() const { return P[ofsCipherype]; }
  void SetCipherype(uint8_t v) { P[ofsCipherype] = v; }
  int32_t ObjectID() const { return int32_t(GetLE32(P + ofsObjectID)); }
  void SetObjectID(int32_t v) { PutLE32(P + ofsObjectID, uint32_t(v)); }
  TABSPageItemID RecordID() const { return {int32_t(GetLE32(P + ofsRecordPageNo)), GetLE16(P + ofsRecordPageItemNo)}; }
  void SetRecordID(TABSPageItemID v) {
    PutLE32(P + ofsRecordPageNo, uint32_t(v.PageNo));
    PutLE16(P + ofsRecordPageItemNo, v.PageItemNo);
  }
  void SetSignature(const char* Sig4) { std::memcpy(P + ofsSignature, Sig4, 4); }

  // Every write stores the page's own number as RecordID (PageNo, 0), so
  // that a page found at another place (copied or moved there whole,
  // header and checksum with it) is told from the page asked for.  -1 (a
  // page written before its place was kept) and 0 (the zeros of a page
  // never written; page 0 is a map page) name no place.
  void SetPlace(int32_t PageNo) { SetRecordID({PageNo, 0}); }
  bool NamesOtherPlace(int32_t PageNo) const {
    const int32_t at = int32_t(GetLE32(P + ofsRecordPageNo));
    return at != PageNo && at != -1 && at != 0;
  }

 private:
  uint8_t* P;
};

// Raises InvalidPageNumberCheckPagePlace "Invalid page number. Possible data corruption. Expecting
// page %d, but found page %d" when the header read for page PageNo names
// another page as its place.
void CheckPagePlace(const uint8_t* Header /*[40]*/, int32_t PageNo);

// ---- internal files ----------------------------------------------------------
//
// An internal file is a chain of pages of one type linked by NextPageNo; its
// content is the concatenation of their data areas, starting with this
// 10-byte header in the first page's data area:
//   0  1  header size (10)
//   1  4  Size: bytes stored (after compression)
//   5  4  DecompressedSize (transacted files; 0 in direct files)
//   9  1  CompressionAlgorithm (transacted files)
constexpr int InternalFileHeaderSize = 10;
constexpr int ifhSize = 1, ifhDecompressedSize = 5, ifhCompressionAlgorithm = 9;

// Pages a file of StoredSize bytes occupies with data areas of DataSize bytes.
inline int32_t InternalFilePageCount(int32_t StoredSize, int32_t DataSize) {
  return int32_t((int64_t(StoredSize) + InternalFileHeaderSize - 1) / DataSize + 1);
}

// Files named by the system directory.
enum TABSDBFileType : uint8_t { dbftUnknown = 0, dbftTablesList = 1, dbftActiveSessionsList = 2 };
constexpr int32_t SystemDirectoryPageNo = 2;

// System directory entry, 5 bytes: FileID, FirstPageNo (Int32).
struct TABSSystemDirectoryListItem {
  uint8_t FileID = 0;
  int32_t FirstPageNo = -1;
};
constexpr int SystemDirectoryItemSize = 5;
void EncodeSystemDirectoryItem(const TABSSystemDirectoryListItem& i, uint8_t* out);
void DecodeSystemDirectoryItem(const uint8_t* in, TABSSystemDirectoryListItem& i);

// Table list entry, 272 bytes: TableName as a short string (length byte and
// up to 255 bytes in the ANSI code page), then TableID, MetaDataFilePageNo,
// MostUpdatedFilePageNo and LocksFilePageNo (Int32 each).
struct TABSTableListItem {
  AnsiString TableName;
  int32_t TableID = 0;
  int32_t MetaDataFilePageNo = -1;
  int32_t MostUpdatedFilePageNo = -1;
  int32_t LocksFilePageNo = -1;
};
constexpr int TableListItemSize = 272;
constexpr int MaxTableNameLength = 255;
void EncodeTableListItem(const TABSTableListItem& i, uint8_t* out);
void DecodeTableListItem(const uint8_t* in, TABSTableListItem& i);

// Placement of the free-space map pages for data area size D and extent size X.
struct TABSSystemPageGeometry {
  int32_t PFSPagesAddressed;    // P = D * 8
  int32_t EAMExtentsAddressed;  // E = D * 4
  int32_t EAMPagesAddressed;    // Q = E * X

  TABSSystemPageGeometry(int32_t PageDataSize, int32_t PageCountInExtent)
      : PFSPagesAddressed(PageDataSize * 8),
        EAMExtentsAddressed(PageDataSize * 4),
        EAMPagesAddressed(PageDataSize * 4 * PageCountInExtent) {}

  bool IsSystemPage(int32_t n) const {
    return n % PFSPagesAddressed == 0 || n % EAMPagesAddressed == 0 ||
           ((n - 1) % PFSPagesAddressed == 0 && (n - 1) % EAMPagesAddressed == 0);
  }
  int32_t PFSPageNo(int32_t n) const { return (n / PFSPagesAddressed) * PFSPagesAddressed; }
  int32_t EAMPageNoOfOrdinal(int32_t k) const {
    int32_t p = k * EAMPagesAddressed;
    return p % PFSPagesAddressed == 0 ? p + 1 : p;
  }
  int32_t EAMPageNo(int32_t n) const { return EAMPageNoOfOrdinal(n / EAMPagesAddressed); }
};

// Geometry a reader accepts: a page large enough for its header and the
// free-space maps, an extent of at least one page, and map arithmetic that
// stays inside 32 bits.
bool IsValidPageGeometry(int PageSize, int PageCountInExtent);

}  // namespace qd4
