#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "db/core/ABSMemory.h"
#include "db/schema/ABSFieldDefs.h"
#include "db/storage/cursors/ABSFieldManager.h"
#include "db/storage/engines/ABSDiskBlobManager.h"
#include "db/storage/engines/ABSDiskRecordManager.h"
#include "db/storage/records/ABSRecordBuffers.h"
#include "db/storage/tests/DiskFileTestUtil.h"
#include "db/storage/tests/DiskTableTestUtil.h"

namespace qd4 {
namespace {

using disktest::NativeErrorOf;
using disktest::TTestDatabase;

constexpr int32_t S = 0;
constexpr int32_t kBlob = 1;  // field number of the BLOB

std::vector<uint8_t> Pattern(int64_t n, uint8_t seed = 1) {
  std::vector<uint8_t> v(static_cast<size_t>(n));
  for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 7 + seed + i / 251);
  return v;
}

// A table of an integer and a BLOB field over a fresh file.
struct TBlobTable {
  TTestDatabase Db;
  TABSBaseFieldManager FM{nullptr};
  std::unique_ptr<TABSDiskRecordManager> RM;
  std::unique_ptr<TABSDiskBlobManager> BM;

  explicit TBlobTable(int32_t PageSize = 4096) : Db(PageSize) {
    FM.FieldDefs().AddCreated()->SetFieldDefDataType(aftInteger, 0);
    FM.FieldDefs().AddCreated()->SetFieldDefDataType(aftBlob, 0);
    FM.RecalcFieldOffsets();
    RM = std::make_unique<TABSDiskRecordManager>(Db.PM.get(), &FM, 5);
    RM->Init(FM.FieldDefs().GetMemoryRecordBufferSize(), FM.FieldDefs().GetDiskRecordBufferSize(), 2);
    RM->CreateRecordPageIndex();
    BM = std::make_unique<TABSDiskBlobManager>(Db.PM.get(), &FM, RM.get());
    BM->CreateBlobPageIndex();
    Db.PM->ApplyChanges(kNoSessionID);
  }
  std::vector<uint8_t> NewRecord() const {
    std::vector<uint8_t> r(size_t(FM.FieldDefs().GetMemoryRecordBufferSize()), 0);
    SetFieldNull(r.data(), kBlob, true);
    return r;
  }
  // Gives the record's BLOB field a modified value of Data and stores it.
  void Store(std::vector<uint8_t>& Rec, const std::vector<uint8_t>& Data, int64_t Uncompressed = -1) {
    TABSBLOBDescriptor d{};
    d.NumBlocks = 3;
    d.UncompressedSize = Uncompressed < 0 ? int64_t(Data.size()) : Uncompressed;
    uint8_t* p = Data.empty() ? nullptr : static_cast<uint8_t*>(EngineMemoryManager().AllocMem(int64_t(Data.size())));
    if (p) std::memcpy(p, Data.data(), Data.size());
    BM->SetDirectBlobInfoFromRecordBuffer(Rec.data(), kBlob, d, p);
    if (p) EngineMemoryManager().FreeAndNillMem(p);
    BM->WriteBlob(S, Rec.data(), kBlob);
    EXPECT_EQ(BM->CacheCount(), 0);
  }
  std::vector<uint8_t> Load(std::vector<uint8_t>& Rec) {
    TABSBLOBDescriptor d{};
    uint8_t* p = nullptr;
    BM->GetDirectBlobInfoFromRecordBuffer(S, Rec.data(), kBlob, d, p);
    std::vector<uint8_t> r;
    if (p) r.assign(p, p + EngineMemoryManager().GetMemoryBufferSize(p));
    EXPECT_EQ(int64_t(d.NumBlocks), p ? 3 : 0);  // (packed: copied)
    BM->FreeBlobCache(Rec.data(), kBlob, false);
    return r;
  }
  TABSPageItemID Ref(const std::vector<uint8_t>& Rec) const { return BM->GetBlobRef(Rec.data(), kBlob); }
  int32_t D() const { return Db.PM->PageDataSize(); }
  int32_t At32(int32_t PageNo, int32_t Offset) {
    TABSPage* p = Db.PM->GetPage(S, PageNo, ptTableBlob);
    int32_t v = int32_t(GetLE32(p->PageData() + Offset));
    Db.PM->PutPage(p);
    return v;
  }
  void Patch(int32_t PageNo, int32_t Offset, const std::vector<uint8_t>& Bytes) {
    TABSPage* p = Db.PM->GetPage(S, PageNo, ptTableBlob);
    std::memcpy(p->PageData() + Offset, Bytes.data(), Bytes.size());
    p->SetIsDirty(true);
    Db.PM->PutPage(p);
  }
};

TEST(DiskBlobManager, ValuesRoundTripAcrossTheSmallAndMultiPageForms) {
  TBlobTable t;
  ASSERT_EQ(t.D(), 4056);
  struct {
    int64_t Size;
    bool Small;
  } cases[] = {{1, true}, {4031, true}, {4032, false}, {10000, false}, {8080, false}, {1 << 20, false}};
  for (auto& c : cases) {
    auto rec = t.NewRecord();
    auto data = Pattern(c.Size, uint8_t(c.Size));
    t.Store(rec, data);
    EXPECT_FALSE(IsFieldNull(rec.data(), kBlob));
    EXPECT_EQ(t.Ref(rec).PageItemNo == kMultiPageBlobItemNo, !c.Small) << c.Size;
    EXPECT_EQ(t.Load(rec), data) << c.Size;
  }
  // Committed and read by a fresh page manager.
  auto rec = t.NewRecord();
  auto data = Pattern(10000, 9);
  t.Store(rec, data);
  t.Db.PM->ApplyChanges(S);
  const int32_t root = t.BM->BlobPageIndex()->RootPageNo();
  t.BM.reset();
  t.RM.reset();
  t.Db.Reopen();
  t.RM = std::make_unique<TABSDiskRecordManager>(t.Db.PM.get(), &t.FM, 5);
  t.BM = std::make_unique<TABSDiskBlobManager>(t.Db.PM.get(), &t.FM, t.RM.get());
  t.BM->BlobPageIndex()->OpenIndex(root);
  EXPECT_EQ(t.Load(rec), data);
}

TEST(DiskBlobManager, MultiPageLayout) {
  TBlobTable t;
  const int32_t d = t.D();
  auto rec = t.NewRecord();
  t.Store(rec, Pattern(10000));
  const int32_t h = t.Ref(rec).PageNo;
  EXPECT_EQ(t.At32(h, 28), 3);  // 4024 + 4056 + 1920 bytes
  const int32_t list = t.At32(h, 22);
  EXPECT_EQ(t.At32(h, 26) & 0xFFFF, 1920);
  EXPECT_EQ(t.At32(list, 1920), h);
  EXPECT_EQ(t.At32(list, 1928), list);  // the third data page holds the list
  // Data ending exactly at a page end puts the list on a page of its own.
  auto rec2 = t.NewRecord();
  t.Store(rec2, Pattern((d - 32) + d));
  const int32_t h2 = t.Ref(rec2).PageNo;
  EXPECT_EQ(t.At32(h2, 28), 2);
  EXPECT_EQ(t.At32(h2, 26) & 0xFFFF, 0);
  EXPECT_EQ(t.At32(t.At32(h2, 22), 0), h2);
}

TEST(DiskBlobManager, LongPageListsChainAndDeletingFreesEveryPage) {
  TBlobTable t(512);
  const int32_t d = t.D();
  auto rec = t.NewRecord();
  auto data = Pattern(int64_t(d) * 300);  // 301 data pages
  t.Store(rec, data);
  EXPECT_EQ(t.Load(rec), data);
  t.Db.PM->ApplyChanges(S);
  // Walk the page list as stored: it starts behind the data and chains on.
  const int32_t h = t.Ref(rec).PageNo;
  ASSERT_EQ(t.At32(h, 28), 301);
  std::vector<int32_t> dataPages, listPages;
  int32_t page = t.At32(h, 22), off = t.At32(h, 26) & 0xFFFF;
  while (dataPages.size() < 301) {
    listPages.push_back(page);
    for (; off + 4 <= d && dataPages.size() < 301; off += 4) dataPages.push_back(t.At32(page, off));
    TABSPage* p = t.Db.PM->GetPage(S, page, ptTableBlob);
    page = p->PageHeader().NextPageNo();
    t.Db.PM->PutPage(p);
    off = 0;
  }
  EXPECT_EQ(dataPages.front(), h);
  EXPECT_EQ(listPages.front(), dataPages.back());
  EXPECT_EQ(listPages.size(), 3u);
  t.BM->DeleteBlob(S, rec.data(), kBlob);
  t.Db.PM->ApplyChanges(S);
  auto* fs = t.Db.PM->FreeSpaceManager();
  for (int32_t no : dataPages) EXPECT_FALSE(no < t.Db.PM->GetPageCount() && fs->GetPageUsageFromPFS(no)) << no;
  for (int32_t no : listPages) EXPECT_FALSE(no < t.Db.PM->GetPageCount() && fs->GetPageUsageFromPFS(no)) << no;
}

// Whole data pages are added without zeroing and may get buffers a rolled
// back transaction left with its bytes: what the value does not write must
// still be zero in the file, and the header as on any new page.
TEST(DiskBlobManager, PagesReusedAfterARollbackStoreOnlyTheValue) {
  TBlobTable t;
  const int32_t d = t.D();
  auto* fs = t.Db.PM->FreeSpaceManager();
  auto big = t.NewRecord();
  t.Store(big, Pattern(1 << 20, 0x5A));
  const int32_t bigHeader = t.Ref(big).PageNo;
  t.Db.PM->CancelChanges(S);
  EXPECT_FALSE(t.Db.PM->HasSessionChanges(S));
  EXPECT_FALSE(bigHeader < t.Db.PM->GetPageCount() && fs->GetPageUsageFromPFS(bigHeader));

  auto rec = t.NewRecord();
  auto data = Pattern((d - 32) + 2 * d + 100, 3);  // four pages, the last holding 100 bytes and the list
  t.Store(rec, data);
  t.Db.PM->ApplyChanges(S);
  const int32_t h = t.Ref(rec).PageNo;
  ASSERT_EQ(t.At32(h, 28), 4);
  const int32_t last = t.At32(h, 22);
  ASSERT_EQ(t.At32(h, 26) & 0xFFFF, 100);
  std::vector<int32_t> pages;
  for (int32_t i = 0; i < 4; ++i) pages.push_back(t.At32(last, 100 + 4 * i));
  ASSERT_EQ(pages.back(), last);

  const int32_t root = t.BM->BlobPageIndex()->RootPageNo();
  t.BM.reset();
  t.RM.reset();
  const std::vector<uint8_t> file = disktest::ReadAll(t.Db.Dir.Path("t.zdb"));
  const int64_t first = t.Db.PM->OffsetToFirstPage(), ps = t.Db.PM->PageSize();
  auto page = [&](int32_t no) { return file.data() + first + no * ps; };
  for (int32_t no : pages) {
    ASSERT_LE(first + (no + 1) * ps, int64_t(file.size()));
    const uint8_t* p = page(no);
    for (int i = TABSDiskPageHeader::ofsReserved; i < DiskPageHeaderSize; ++i) EXPECT_EQ(p[i], 0) << no << " " << i;
    // The header as the zeroed last page has it, but for the state, the
    // checksum and the page's own number.
    EXPECT_EQ(GetLE32(p + TABSDiskPageHeader::ofsRecordPageNo), uint32_t(no));
    for (int i = 0; i < DiskPageHeaderSize; ++i) {
      const bool stateOrCRC = (i >= TABSDiskPageHeader::ofsState && i < TABSDiskPageHeader::ofsPageType) ||
                              (i >= TABSDiskPageHeader::ofsCRC32 && i < TABSDiskPageHeader::ofsCRCType) ||
                              (i >= TABSDiskPageHeader::ofsRecordPageNo && i < TABSDiskPageHeader::ofsRecordPageItemNo);
      if (!stateOrCRC) {
        EXPECT_EQ(p[i], page(last)[i]) << no << " " << i;
      }
    }
  }
  const uint8_t* tail = page(last) + DiskPageHeaderSize + 100 + 4 * 4;
  EXPECT_EQ(std::count(tail, page(last) + ps, 0), ps - DiskPageHeaderSize - 116);
  EXPECT_EQ(std::memcmp(page(pages[1]) + DiskPageHeaderSize, data.data() + (d - 32), size_t(d)), 0);

  t.Db.Reopen();
  t.RM = std::make_unique<TABSDiskRecordManager>(t.Db.PM.get(), &t.FM, 5);
  t.BM = std::make_unique<TABSDiskBlobManager>(t.Db.PM.get(), &t.FM, t.RM.get());
  t.BM->BlobPageIndex()->OpenIndex(root);
  EXPECT_EQ(t.Load(rec), data);
}

TEST(DiskBlobManager, SmallBlobPagesShareAndCompact) {
  TBlobTable t;
  std::vector<std::vector<uint8_t>> recs(3, t.NewRecord());
  for (int i = 0; i < 3; ++i) t.Store(recs[size_t(i)], Pattern(100 + i, uint8_t(i)));
  const int32_t page = t.Ref(recs[0]).PageNo;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(int32_t(t.Ref(recs[size_t(i)]).PageNo), page);
    EXPECT_EQ(int(t.Ref(recs[size_t(i)]).PageItemNo), i);
  }
  EXPECT_EQ(t.BM->BlobPageIndex()->GetBlobPageAllocatedSpace(S, page), 3 * 22 + 100 + 101 + 102);
  t.BM->DeleteBlob(S, recs[1].data(), kBlob);
  EXPECT_EQ(t.At32(page, 2 + 22 + 100) & 0xFFFF, 2);  // the third entry moved down
  EXPECT_EQ(t.Load(recs[2]), Pattern(102, 2));
  EXPECT_EQ(t.Load(recs[0]), Pattern(100, 0));
  // Items 0 and 2 live: the count (2) is taken, so the next is 3.
  auto r3 = t.NewRecord();
  t.Store(r3, Pattern(5));
  EXPECT_EQ(int(t.Ref(r3).PageItemNo), 3);
  EXPECT_EQ(t.BM->BlobPageIndex()->GetBlobPageAllocatedSpace(S, page), 3 * 22 + 100 + 102 + 5);
  // The last entry leaves: page and index entry go.
  for (auto* r : {&recs[0], &recs[2], &r3}) t.BM->DeleteBlob(S, r->data(), kBlob);
  EXPECT_EQ(t.BM->BlobPageIndex()->GetBlobPageAllocatedSpace(S, page), -1);
}

TEST(DiskBlobManager, RoomThatReappearsIsUsedAgain) {
  TBlobTable t;
  // Values of 1,300 bytes, three to a page: A full, B with one.
  std::vector<std::vector<uint8_t>> recs(4, t.NewRecord());
  for (size_t i = 0; i < recs.size(); ++i) t.Store(recs[i], Pattern(1300, uint8_t(i)));
  const int32_t A = t.Ref(recs[0]).PageNo, B = t.Ref(recs[3]).PageNo;
  EXPECT_EQ(t.Ref(recs[2]).PageNo, A);
  EXPECT_NE(A, B);
  t.Db.PM->ApplyChanges(S);
  auto store = [&](uint8_t seed) {
    auto r = t.NewRecord();
    t.Store(r, Pattern(1300, seed));
    return r;
  };
  std::vector<std::vector<uint8_t>> more;
  for (uint8_t k = 10; k < 12; ++k) more.push_back(store(k));
  for (auto& r : more) EXPECT_EQ(t.Ref(r).PageNo, B);
  // A and B full: a new page C, filled too.
  for (uint8_t k = 12; k < 15; ++k) more.push_back(store(k));
  const int32_t C = t.Ref(more[2]).PageNo;
  EXPECT_NE(C, A);
  EXPECT_NE(C, B);
  EXPECT_EQ(t.Ref(more[4]).PageNo, C);
  // Room made by a delete is found for the next value.
  t.BM->DeleteBlob(S, recs[1].data(), kBlob);
  auto a = store(20);
  EXPECT_EQ(t.Ref(a).PageNo, A);
  // Nothing free: a new page; after a rollback B has room again and is used.
  auto b = store(21);
  EXPECT_NE(t.Ref(b).PageNo, A);
  EXPECT_NE(t.Ref(b).PageNo, C);
  t.Db.PM->CancelChanges(S);
  auto d = store(22);
  EXPECT_EQ(t.Ref(d).PageNo, B);
  EXPECT_EQ(t.Load(d), Pattern(1300, 22));
  EXPECT_EQ(t.Load(recs[1]), Pattern(1300, 1));
}

// The index counts a value in the walk that finds its page; when the page
// then cannot take it (its entries disagree with the index), the count is
// taken back and the value goes nowhere.
TEST(DiskBlobManager, AValueThatDoesNotFitLeavesTheIndexCountAsItWas) {
  TBlobTable t;
  auto r = t.NewRecord();
  t.Store(r, Pattern(100));
  const int32_t page = t.Ref(r).PageNo;
  // The entry claims nearly the whole page, the index still 122 bytes.
  std::vector<uint8_t> len(8, 0);
  PutLE32(len.data(), uint32_t(t.D() - 2 - 22 - 10));
  t.Patch(page, 2 + 6, len);
  auto next = t.NewRecord();
  const auto value = Pattern(100, 9);
  TABSBLOBDescriptor d{};
  d.UncompressedSize = int64_t(value.size());
  uint8_t* p = static_cast<uint8_t*>(EngineMemoryManager().AllocMem(int64_t(value.size())));
  std::memcpy(p, value.data(), value.size());
  t.BM->SetDirectBlobInfoFromRecordBuffer(next.data(), kBlob, d, p);
  EngineMemoryManager().FreeAndNillMem(p);
  EXPECT_EQ(NativeErrorOf([&] { t.BM->WriteBlob(S, next.data(), kBlob); }), 20290);
  EXPECT_EQ(t.BM->BlobPageIndex()->GetBlobPageAllocatedSpace(S, page), 22 + 100);
  t.BM->FreeBlobCache(next.data(), kBlob, false);
}

TEST(DiskBlobManager, AnEmptyValueDeletesTheStoredOne) {
  TBlobTable t;
  auto rec = t.NewRecord();
  t.Store(rec, Pattern(50));
  const int32_t page = t.Ref(rec).PageNo;
  t.Store(rec, {}, 0);
  EXPECT_EQ(t.Ref(rec), (TABSPageItemID{-1, 0xFFFF}));
  EXPECT_TRUE(IsFieldNull(rec.data(), kBlob));
  EXPECT_EQ(t.BM->BlobPageIndex()->GetBlobPageAllocatedSpace(S, page), -1);
  EXPECT_TRUE(t.Load(rec).empty());
}

TEST(DiskBlobManager, ItemNumber255IsReadInEitherForm) {
  TBlobTable t;
  auto small = t.NewRecord();
  t.Store(small, Pattern(40));
  t.Patch(t.Ref(small).PageNo, 2, {255, 0});  // an entry numbered 255
  t.BM->SetBlobRef(small.data(), kBlob, {t.Ref(small).PageNo, 255});
  EXPECT_EQ(t.Load(small), Pattern(40));
  auto big = t.NewRecord();
  t.Store(big, Pattern(9000));
  t.BM->SetBlobRef(big.data(), kBlob, {t.Ref(big).PageNo, 255});  // an older engine's reference
  EXPECT_EQ(t.Load(big), Pattern(9000));
  t.BM->DeleteBlob(S, big.data(), kBlob);
  t.BM->DeleteBlob(S, small.data(), kBlob);
  EXPECT_EQ(t.BM->BlobPageIndex()->GetBlobPageAllocatedSpace(S, t.Ref(small).PageNo), -1);
}

TEST(DiskBlobManager, DamagedValuesAreErrorsAndLeaveNoCache) {
  TBlobTable t;
  auto rec = t.NewRecord();
  t.Store(rec, Pattern(10000));
  struct {
    int32_t Offset;
    std::vector<uint8_t> Bytes;
  } damage[] = {
      {28, {0xFF, 0xFF, 0xFF, 0x7F}},    // page count
      {6, {0, 0, 0, 0, 0, 0, 0, 0x80}},  // negative data size
      {22, {0xFF, 0xFF, 0xFF, 0x7F}},    // list page beyond the file
  };
  for (auto& c : damage) {
    TBlobTable u;
    auto r = u.NewRecord();
    u.Store(r, Pattern(10000));
    u.Patch(u.Ref(r).PageNo, c.Offset, c.Bytes);
    EXPECT_EQ(NativeErrorOf([&] { u.BM->ReadBlob(S, r.data(), kBlob); }), 20162) << c.Offset;
    EXPECT_EQ(u.BM->CacheCount(), 0);
  }
  // A small-BLOB page whose entry claims more bytes than the page holds.
  auto s = t.NewRecord();
  t.Store(s, Pattern(10));
  t.Patch(t.Ref(s).PageNo, 2 + 6, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(NativeErrorOf([&] { t.BM->ReadBlob(S, s.data(), kBlob); }), 20171);
  EXPECT_EQ(t.Load(rec), Pattern(10000));
}

TEST(DiskBlobManager, CompressedStreamsRoundTripThroughTheRecord) {
  TBlobTable t;
  auto rec = t.NewRecord();
  std::string text(50000, 'x');
  for (size_t i = 0; i < text.size(); i += 7) text[i] = char('a' + i % 26);
  TABSBLOBDescriptor d{};
  d.BlockSize = 4096;
  d.CompressionAlgorithm = uint8_t(acaZLIB);
  d.CompressionMode = 1;
  {
    TABSMemoryStream under;
    TABSCompressedBLOBStream w(&under, d, true, false);
    w.Write(text.data(), int64_t(text.size()));
    w.SetModified(true);
    t.BM->CopyBlobFromStreamToRecordBuffer(rec.data(), kBlob, &w);
    d = w.BLOBDescriptor();
  }
  EXPECT_FALSE(IsFieldNull(rec.data(), kBlob));
  t.BM->WriteBlobs(S, rec.data());
  EXPECT_EQ(t.BM->CacheCount(), 0);
  TABSMemoryStream out;
  TABSBLOBDescriptor got{};
  t.BM->CopyBlobFromRecordBufferToStream(S, rec.data(), kBlob, got, out);
  t.BM->ClearBlobInRecordBuffer(rec.data(), kBlob, false);
  EXPECT_EQ(int64_t(got.UncompressedSize), int64_t(text.size()));
  EXPECT_EQ(int64_t(got.NumBlocks), int64_t(d.NumBlocks));
  got.BlockSize = d.BlockSize;
  got.CompressionAlgorithm = d.CompressionAlgorithm;
  got.CompressionMode = d.CompressionMode;
  out.Seek(0, soBeginning);
  TABSCompressedBLOBStream r(&out, got, false, false);
  std::string back(text.size(), '\0');
  EXPECT_EQ(r.Read(back.data(), int64_t(back.size())), int64_t(text.size()));
  EXPECT_EQ(back, text);
}

// Reads for a stream keep no cache entry (the record buffer moves on to
// other records and would strand it), give each value exactly its own
// bytes whatever was read before it, and take a changed value not yet
// stored from its entry.
TEST(DiskBlobManager, StreamReadsKeepNoEntryAndGiveEachValueItsOwnBytes) {
  TBlobTable t;
  const int64_t sizes[] = {70000, 10, 9000, 0, 300, 20000};
  std::vector<std::vector<uint8_t>> recs;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    recs.push_back(t.NewRecord());
    if (sizes[i] > 0) t.Store(recs.back(), Pattern(sizes[i], uint8_t(i + 1)));
  }
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < recs.size(); ++i) {
      TABSMemoryStream out;
      TABSBLOBDescriptor got{};
      t.BM->CopyBlobFromRecordBufferToStream(S, recs[i].data(), kBlob, got, out);
      EXPECT_EQ(t.BM->CacheCount(), 0);
      EXPECT_EQ(int64_t(got.UncompressedSize), sizes[i]);
      std::vector<uint8_t> back(out.Buffer(), out.Buffer() + out.Size());
      EXPECT_EQ(back, sizes[i] > 0 ? Pattern(sizes[i], uint8_t(i + 1)) : std::vector<uint8_t>{}) << i;
    }
  }
  // A changed value, not yet stored, comes from its entry.
  TABSBLOBDescriptor d{};
  d.UncompressedSize = 5;
  const std::vector<uint8_t> changed = {9, 8, 7, 6, 5};
  uint8_t* p = static_cast<uint8_t*>(EngineMemoryManager().AllocMem(5));
  std::memcpy(p, changed.data(), 5);
  t.BM->SetDirectBlobInfoFromRecordBuffer(recs[0].data(), kBlob, d, p);
  EngineMemoryManager().FreeAndNillMem(p);
  TABSMemoryStream out;
  TABSBLOBDescriptor got{};
  t.BM->CopyBlobFromRecordBufferToStream(S, recs[0].data(), kBlob, got, out);
  EXPECT_EQ(std::vector<uint8_t>(out.Buffer(), out.Buffer() + out.Size()), changed);
  EXPECT_EQ(t.BM->CacheCount(), 1);
  t.BM->ClearBlobInRecordBuffer(recs[0].data(), kBlob, true);
  EXPECT_EQ(t.BM->CacheCount(), 0);
}

TEST(DiskBlobManager, EmptyDeletesTheValuesOfEveryRecordAndLeftCachesAreRefused) {
  TBlobTable t;
  std::vector<int32_t> pages;
  for (int i = 0; i < 5; ++i) {
    auto rec = t.NewRecord();
    t.Store(rec, Pattern(i % 2 ? 6000 : 300, uint8_t(i)));
    pages.push_back(t.Ref(rec).PageNo);
    TABSPageItemID id;
    ASSERT_TRUE(t.RM->AddRecord(S, rec.data(), id));
  }
  t.Db.PM->ApplyChanges(S);
  t.BM->Empty(S);
  t.RM->Empty(S);
  t.Db.PM->ApplyChanges(S);
  int32_t no;
  EXPECT_FALSE(t.BM->BlobPageIndex()->FindPageForNewBlob(S, 10, no));
  auto* fs = t.Db.PM->FreeSpaceManager();
  for (int32_t p : pages) EXPECT_FALSE(p < t.Db.PM->GetPageCount() && fs->GetPageUsageFromPFS(p)) << p;
  auto rec = t.NewRecord();
  t.Store(rec, Pattern(10));
  t.BM->ReadBlob(S, rec.data(), kBlob);
  EXPECT_EQ(NativeErrorOf([&] { t.BM->CheckBlobCacheReleased(); }), 20150);
  t.BM->ClearBlobInRecordBuffer(rec.data(), kBlob, false);
  t.BM->CheckBlobCacheReleased();
}

}  // namespace
}  // namespace qd4
