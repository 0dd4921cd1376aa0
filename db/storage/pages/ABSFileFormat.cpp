/*
 * Translates the records of a database file between their structs and their packed little-endian
 * bytes, and checks values read from a file before they are relied on. The Init functions give a
 * new file its starting records, and each Encode has a Decode that must use the same offsets. The
 * page checks raise an engine exception on a mismatch, while IsCommittedPageHeader and
 * IsValidPageGeometry just answer true or false and leave the reaction to the caller.
 */
#include "db/storage/pages/ABSFileFormat.h"

#include <algorithm>
#include <bit>

#include "db/core/ABSException.h"

namespace qd4 {

namespace {

// Indexed by the page type number, so the order must follow TABSPageType and a new type needs a
// name here as well as a higher MaxPageType.
constexpr const char16_t* kPageTypeNames[MaxPageType + 1] = {
    u"Unknown Page",
    u"Empty Page",
    u"EAM Page",
    u"PFS Page",
    u"FileSystemDirectory Page",
    u"ActiveSessionList Page",
    u"TableList Page",
    u"TableLocks Page",
    u"TableMetaData Page",
    u"TableMostUpdated Page",
    u"TableRecord Page",
    u"TableBlob Page",
    u"TableIndex Page",
};

// Carries the bit pattern of the double into an integer, so that PutLE64 can store it in a fixed
// byte order.
uint64_t DoubleBits(double d) { return std::bit_cast<uint64_t>(d); }
double BitsDouble(uint64_t b) { return std::bit_cast<double>(b); }

}  // namespace

UnicodeString GetPageTypeName(int PageType) {
  if (PageType < 0 || PageType > MaxPageType) throw EABSException(ABSErr::UnknownPageType, {PageType});
  return kPageTypeNames[PageType];
}

// Expected must be a real type from 0 to 12. With AnyPageType (255) a mismatch would raise
// UnknownPageType from GetPageTypeName instead of ErrorCode.
void CheckPageType(int Found, int Expected, const TABSError& ErrorCode) {
  if (Found == Expected) return;
  // A damaged page may carry any value; name what can be named.
  UnicodeString f =
      (Found >= 0 && Found <= MaxPageType) ? UnicodeString(kPageTypeNames[Found]) : UnicodeString(u"Unknown Page Type");
  throw EABSException(ErrorCode, {f, GetPageTypeName(Expected)});
}

void CheckPagePlace(const uint8_t* Header, int32_t PageNo) {
  // The view takes a writable pointer, but only its reading methods are used here, so the caller's
  // bytes stay unchanged.
  const TABSDiskPageHeader h(const_cast<uint8_t*>(Header));
  // For page 7, a stored 9 raises the error, while 7, 0 and -1 pass.
  if (h.NamesOtherPlace(PageNo))
    throw EABSException(ABSErr::InvalidPageNumberCheckPagePlace, {PageNo, h.RecordID().PageNo});
}

TABSDBHeader InitDBHeader() {
  TABSDBHeader h{};
  std::memcpy(h.Signature, DBSignature, DBSignatureSize);
  h.HeaderSize = DBHeaderSize;
  h.Version = DBFormatVersion;
  h.PageSize = DefaultPageSize;
  h.PageCountInExtent = DefaultPageCountInExtent;
  h.TotalPageCount = 0;
  // Page numbers start at 0, so -1 says that no page is in use yet.
  h.LastUsedPageNo = -1;
  h.State = 0;
  h.WriteChangesState = WriteChangesDone;
  h.Encrypted = 0;
  return h;
}

TABSCryptoHeader InitCryptoHeader() {
  TABSCryptoHeader h{};
  h.CryptoHeaderSize = CryptoHeaderSize;
  return h;
}

TABSLockedBytes InitLockedBytes() {
  TABSLockedBytes h{};
  h.LockedByteSize = LockedBytesSize;
  return h;
}

// Fields are copied one by one because the stored record is packed: Version sits at offset 18,
// right after the 2-byte HeaderSize, where the compiler would normally pad the struct. The last
// field ends at 48 + 28 = 76.
void EncodeDBHeader(const TABSDBHeader& h, uint8_t* o) {
  std::memcpy(o, h.Signature, 16);
  PutLE16(o + 16, uint16_t(h.HeaderSize));
  PutLE64(o + 18, DoubleBits(h.Version));
  PutLE16(o + 26, h.PageSize);
  PutLE16(o + 28, h.PageCountInExtent);
  PutLE32(o + 30, uint32_t(h.TotalPageCount));
  PutLE32(o + 34, uint32_t(h.LastUsedPageNo));
  PutLE32(o + 38, uint32_t(h.State));
  o[DBHeaderOfsWriteChangesState] = h.WriteChangesState;
  o[43] = h.Encrypted;
  PutLE32(o + 44, uint32_t(h.UncommittedPageCount));
  std::memcpy(o + 48, h.Reserved, 28);
}

void DecodeDBHeader(const uint8_t* i, TABSDBHeader& h) {
  std::memcpy(h.Signature, i, 16);
  h.HeaderSize = int16_t(GetLE16(i + 16));
  h.Version = BitsDouble(GetLE64(i + 18));
  h.PageSize = GetLE16(i + 26);
  h.PageCountInExtent = GetLE16(i + 28);
  h.TotalPageCount = int32_t(GetLE32(i + 30));
  h.LastUsedPageNo = int32_t(GetLE32(i + 34));
  h.State = int32_t(GetLE32(i + 38));
  h.WriteChangesState = i[DBHeaderOfsWriteChangesState];
  h.Encrypted = i[43];
  h.UncommittedPageCount = int32_t(GetLE32(i + 44));
  std::memcpy(h.Reserved, i + 48, 28);
}

bool IsCommittedPageHeader(const uint8_t* Header) {
  // A header of zeros from a file extension already fails here, since neither signature matches.
  const bool signed_ = std::memcmp(Header, PageSignature, 4) == 0 || std::memcmp(Header, EmptyPageSignature, 4) == 0;
  const uint16_t type = GetLE16(Header + TABSDiskPageHeader::ofsPageType);
  // A released page can still have a good signature, so its State is tested too. Map pages answer
  // false although their type is valid.
  return signed_ && int32_t(GetLE32(Header + TABSDiskPageHeader::ofsState)) != RemovedPageState && type != ptUnknown &&
         type <= MaxPageType && type != ptPFS && type != ptEAM;
}

void EncodeCryptoHeader(const TABSCryptoHeader& h, uint8_t* o) {
  PutLE16(o, uint16_t(h.CryptoHeaderSize));
  o[2] = h.CryptoAlgorithm;
  o[3] = h.CryptoMode;
  std::memcpy(o + 4, h.ControlBlock, ControlBlockSize);
  // The control block fills bytes 4 to 259, so its checksum follows at 260.
  PutLE32(o + 260, h.ControlBlockCRC);
  std::memcpy(o + 264, h.Reserverd, 16);
}

void DecodeCryptoHeader(const uint8_t* i, TABSCryptoHeader& h) {
  h.CryptoHeaderSize = int16_t(GetLE16(i));
  h.CryptoAlgorithm = i[2];
  h.CryptoMode = i[3];
  std::memcpy(h.ControlBlock, i + 4, ControlBlockSize);
  h.ControlBlockCRC = GetLE32(i + 260);
  std::memcpy(h.Reserverd, i + 264, 16);
}

void EncodeLockedBytes(const TABSLockedBytes& h, uint8_t* o) {
  PutLE16(o, uint16_t(h.LockedByteSize));
  o[2] = h.FSMByte;
  o[3] = h.TablesByte;
  o[4] = h.DBHeaderByte;
  // The three lock bytes stay at offsets 2 to 4, matching the LockedBytes constants; 5 + 15 makes
  // the 20 stored bytes.
  std::memcpy(o + 5, h.Reserved, 15);
}

void DecodeLockedBytes(const uint8_t* i, TABSLockedBytes& h) {
  h.LockedByteSize = int16_t(GetLE16(i));
  h.FSMByte = i[2];
  h.TablesByte = i[3];
  h.DBHeaderByte = i[4];
  std::memcpy(h.Reserved, i + 5, 15);
}

// Sets each field by itself and leaves the reserved bytes from offset 32 as they are in the
// buffer.
void TABSDiskPageHeader::Init() {
  SetSignature(PageSignature);
  SetState(0);
  SetPageType(ptUnknown);
  SetNextPageNo(-1);
  SetCRC32(0);
  P[ofsCRCType] = P[ofsHashType] = P[ofsCipherype] = P[ofsMACType] = 0;
  SetObjectID(-1);
  // A page number of -1 names no place, so NamesOtherPlace accepts the header until SetPlace
  // stores the real number.
  SetRecordID({-1, 0});
}

void EncodeSystemDirectoryItem(const TABSSystemDirectoryListItem& i, uint8_t* o) {
  o[0] = i.FileID;
  PutLE32(o + 1, uint32_t(i.FirstPageNo));
}

void DecodeSystemDirectoryItem(const uint8_t* in, TABSSystemDirectoryListItem& i) {
  i.FileID = in[0];
  i.FirstPageNo = int32_t(GetLE32(in + 1));
}

void EncodeTableListItem(const TABSTableListItem& i, uint8_t* o) {
  // Clears the bytes behind a short name, so that old buffer contents do not reach the file. "abc"
  // is stored as 3, the three letters and zeros up to offset 255.
  std::memset(o, 0, TableListItemSize);
  size_t n = std::min<size_t>(i.TableName.size(), MaxTableNameLength);
  o[0] = uint8_t(n);
  std::memcpy(o + 1, i.TableName.data(), n);
  PutLE32(o + 256, uint32_t(i.TableID));
  PutLE32(o + 260, uint32_t(i.MetaDataFilePageNo));
  PutLE32(o + 264, uint32_t(i.MostUpdatedFilePageNo));
  PutLE32(o + 268, uint32_t(i.LocksFilePageNo));
}

void DecodeTableListItem(const uint8_t* in, TABSTableListItem& i) {
  // The length is a single byte, so at most 255 characters are read and the name cannot run into
  // TableID at 256, whatever the file holds.
  i.TableName.assign(reinterpret_cast<const char*>(in + 1), in[0]);
  i.TableID = int32_t(GetLE32(in + 256));
  i.MetaDataFilePageNo = int32_t(GetLE32(in + 260));
  i.MostUpdatedFilePageNo = int32_t(GetLE32(in + 264));
  i.LocksFilePageNo = int32_t(GetLE32(in + 268));
}

bool IsValidPageGeometry(int PageSize, int PageCountInExtent) {
  constexpr int MinPageSize = 512;
  // The lower limit leaves at least 512 - 40 = 472 data bytes, so the map sizes used as divisors
  // are above zero. The upper limit is what the 16-bit PageSize field can store.
  if (PageSize < MinPageSize || PageSize > 65535) return false;
  if (PageCountInExtent < 1) return false;
  // This is the number of pages one EAM page covers: 4096-byte pages with 8 per extent give 4056 *
  // 4 * 8 = 129792. It is computed in 64 bits because 65535 for both values would give about 17
  // billion, beyond 32 bits.
  int64_t q = int64_t(PageSize - DiskPageHeaderSize) * 4 * PageCountInExtent;
  return q <= INT32_MAX / 2;
}

}  // namespace qd4
