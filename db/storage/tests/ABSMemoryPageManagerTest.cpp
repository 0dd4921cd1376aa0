#include <gtest/gtest.h>

#include <cstring>

#include "db/core/ABSException.h"
#include "db/core/ABSStreams.h"
#include "db/core/tests/ABSNativeCode.h"
#include "db/storage/btree/ABSBTreePageStore.h"
#include "db/storage/pages/ABSMemoryPageManager.h"

namespace qd4 {
namespace {

int32_t AddCommitted(TABSMemoryPageManager& m, uint8_t fill) {
  TABSPage* p = m.AddPage(0, 0);
  std::memset(p->PageData(), fill, size_t(p->PageDataSize()));
  int32_t n = p->PageNo();
  m.PutPage(p);
  m.ApplyChanges(0);
  return n;
}

uint8_t FirstByte(TABSMemoryPageManager& m, int32_t session, int32_t pageNo) {
  TABSPage* p = m.GetPage(session, pageNo, AnyPageType);
  uint8_t b = p->PageData()[0];
  m.PutPage(p);
  return b;
}

TEST(MemoryPageManager, GeometryNumberingAndReuse) {
  TABSMemoryPageManager m;
  EXPECT_EQ(m.PageSize(), 4096);
  EXPECT_EQ(m.PageHeaderSize(), 0);
  EXPECT_EQ(m.PageDataSize(), 4096);
  for (int32_t i = 0; i < 60; ++i) ASSERT_EQ(AddCommitted(m, uint8_t(i)), i);
  EXPECT_EQ(m.GetPageCount(), 60);
  EXPECT_GE(m.AllocatedPageCount(), 60);
  m.RemovePage(0, 7);
  m.ApplyChanges(0);
  EXPECT_EQ(m.GetPageCount(), 59);
  EXPECT_FALSE(m.IsPageAllocated(7));
  // The lowest free number comes back, with the bytes it had.
  TABSPage* p = m.AddPage(0, 0);
  EXPECT_EQ(p->PageNo(), 7);
  EXPECT_EQ(p->PageData()[0], 7);
  m.PutPage(p);
  m.ApplyChanges(0);
  EXPECT_EQ(m.LastAllocatedPageNo(), 59);
}

TEST(MemoryPageManager, UnallocatedPagesAreRefused) {
  TABSMemoryPageManager m;
  AddCommitted(m, 1);
  TABSPage page(&m);
  page.SetPageNo(3);
  EXPECT_EQ(NativeCode([&] { m.InternalReadPage(&page); }), 10392);
  EXPECT_EQ(NativeCode([&] { m.InternalWritePage(&page); }), 10393);
}

TEST(MemoryPageManager, CancelledChangesLeaveTheStoredPageAsItWas) {
  TABSMemoryPageManager m;
  int32_t n = AddCommitted(m, 0x11);
  TABSPage* p = m.GetPage(0, n, AnyPageType);
  p->PageData()[0] = 0x22;
  p->SetIsDirty(true);
  m.PutPage(p);
  TABSPage* added = m.AddPage(0, 0);
  int32_t addedNo = added->PageNo();
  m.PutPage(added);
  m.CancelChanges(0);
  EXPECT_EQ(FirstByte(m, 0, n), 0x11);
  EXPECT_FALSE(m.IsPageAllocated(addedNo));
  // Applied changes stay.
  p = m.GetPage(0, n, AnyPageType);
  p->PageData()[0] = 0x33;
  p->SetIsDirty(true);
  m.PutPage(p);
  m.ApplyChanges(0);
  EXPECT_EQ(FirstByte(m, 1, n), 0x33);
}

// A reader of an index store takes the stored bytes without a page object
// when they are what its session sees; a writer, or a session with its own
// change of the page, goes through the manager.  Both give the same bytes.
TEST(MemoryPageManager, IndexStoreReadersSeeWhatTheirSessionSees) {
  TABSMemoryPageManager m;
  const int32_t n = AddCommitted(m, 0x11);
  TABSPageManagerIndexStore store(&m);
  auto read = [&](int32_t session) {
    TABSPageManagerIndexStore::TReading reading(store);
    const uint8_t* d = store.GetPage(session, n);
    const uint8_t b = d[0];
    store.PutPage(session, n, false);
    return b;
  };
  // A descent's reader gives the same bytes, with no hold left behind.
  auto readInDescent = [&](int32_t session) {
    TABSPageManagerIndexStore::TPageReader pages(store, session);
    return pages.Read(n)[0];
  };
  auto readForChange = [&](int32_t session) {
    const uint8_t b = store.GetPage(session, n)[0];
    store.PutPage(session, n, false);
    return b;
  };
  auto change = [&](int32_t session, uint8_t b) {
    TABSPageManagerIndexStore::TWriting writing(store);
    store.GetPage(session, n)[0] = b;
    store.PutPage(session, n, true);
  };
  EXPECT_EQ(read(0), 0x11);
  TABSPage* p = m.GetPage(0, n, AnyPageType);
  EXPECT_EQ(p->UseCount(), 1);  // the reader held nothing
  m.PutPage(p);
  change(1, 0x22);  // under session 1's transaction
  for (int32_t session : {0, 1}) {
    EXPECT_EQ(read(session), session == 1 ? 0x22 : 0x11) << session;
    EXPECT_EQ(readForChange(session), read(session)) << session;
    EXPECT_EQ(readInDescent(session), read(session)) << session;
  }
  m.CancelChanges(1);  // rolled back
  EXPECT_EQ(read(1), 0x11);
  EXPECT_EQ(readForChange(1), 0x11);
  EXPECT_EQ(readInDescent(1), 0x11);
  change(0, 0x33);
  m.ApplyChanges(0);
  for (int32_t session : {0, 1}) {
    EXPECT_EQ(read(session), 0x33) << session;
    EXPECT_EQ(readInDescent(session), 0x33) << session;
  }
  EXPECT_NO_THROW(m.CheckSessionPagesReleased(0));
  EXPECT_NO_THROW(m.CheckSessionPagesReleased(1));
  // A page not in use fails as before, read either way.
  EXPECT_EQ(NativeCode([&] { TABSPageManagerIndexStore::TPageReader(store, 0).Read(n + 1); }), 10392);
  TABSPageManagerIndexStore::TReading reading(store);
  EXPECT_EQ(NativeCode([&] { store.GetPage(0, n + 1); }), 10392);
}

TEST(MemoryPageManager, StreamRoundTripAndDamagedHeader) {
  TABSMemoryPageManager m;
  for (int32_t i = 0; i < 3; ++i) AddCommitted(m, uint8_t(0xA0 + i));
  m.RemovePage(0, 1);
  m.ApplyChanges(0);
  TABSMemoryStream s;
  m.SaveToStream(&s);
  s.Seek(0, soBeginning);
  TABSMemoryPageManager r;
  r.LoadFromStream(&s);
  EXPECT_EQ(r.GetPageCount(), 2);
  EXPECT_EQ(r.AllocatedPageCount(), m.AllocatedPageCount());
  EXPECT_EQ(r.LastAllocatedPageNo(), 2);
  EXPECT_FALSE(r.IsPageAllocated(1));
  EXPECT_EQ(FirstByte(r, 0, 2), 0xA2);

  // A header promising more pages than the stream holds.
  TABSMemoryStream bad;
  bad.Write(s.Buffer(), 24);
  bad.Seek(0, soBeginning);
  TABSMemoryPageManager b;
  EXPECT_EQ(NativeCode([&] { b.LoadFromStream(&bad); }), 10369);
  TABSMemoryStream shortStream;
  shortStream.Write(s.Buffer(), 6);
  shortStream.Seek(0, soBeginning);
  EXPECT_EQ(NativeCode([&] { b.LoadFromStream(&shortStream); }), 10370);
}

}  // namespace
}  // namespace qd4
