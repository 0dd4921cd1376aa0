// A whole key's exact descent (TABSBTreeRecordIndex::FindFirstOfKey over the
// pages' bytes) against the general search it stands for, on memory and
// file tables through their sessions: keys present and missing, both ends,
// NULLs, runs of equal keys across pages, after splits, merges and keys put
// back, under a transaction, from another session, after a rollback and a
// commit.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/schema/ABSConstraintDefs.h"
#include "db/schema/ABSFieldDefs.h"
#include "db/schema/ABSIndexDefs.h"
#include "db/schema/tests/ABSTestFields.h"
#include "db/storage/cursors/ABSBTreeRecordIndex.h"
#include "db/storage/cursors/ABSIndexManager.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/cursors/ABSStorage.h"
#include "db/storage/cursors/ABSTableScan.h"
#include "db/storage/engines/ABSDiskDatabaseData.h"
#include "db/storage/engines/ABSLocalCursor.h"
#include "db/storage/engines/ABSStorageEngine.h"
#include "db/storage/records/ABSScanSearch.h"
#include "db/storage/tests/ABSCursorRows.h"
#include "db/storage/tests/DiskFileTestUtil.h"

namespace qd4 {
namespace {

// A row of t(id INTEGER, name VARCHAR(60), code VARCHAR(6), n INTEGER).
struct TRow {
  std::optional<int32_t> Id;
  std::optional<std::string> Name, Code;
  int32_t N = 0;
};

// Row I: ids three apart, long names in runs of 25 (runs cross leaves, and
// the keys fill three levels of pages), a few NULLs in each index.
TRow RowOf(int32_t I) {
  TRow r;
  r.Id = 3 * I;
  if (I % 97 != 5) r.Name = "name-" + std::to_string(1000 + I / 25) + std::string(40, 'x');
  if (I % 89 != 7) r.Code = "c" + std::to_string(I % 7);
  r.N = I % 50;
  return r;
}

// The engines: memory, a file one process has to itself (cached pages read
// without a hold), a file opened for several (each page read through the
// page manager, checked against the file: slower, so fewer rows probed).
// Rows are probed ProbeStep apart from -2: the even ones, every key put back
// among them.
struct TEngine {
  const char* Name;
  bool File;
  bool MultiUser;
  int32_t ProbeStep;
};

// Two sessions with a cursor each on t, indexed byid (unique), byname,
// bycode (code, n), bycase (code DESC NO_CASE, n DESC) and byprefix (name
// truncated to 8 characters, which the descent leaves to the general
// search).
class WholeKeyDescent : public ::testing::TestWithParam<TEngine> {
 protected:
  void SetUp() override {
    InitStorageEngine();
    InitDiskEngine();
    if (GetParam().File) {
      TABSLocalSession s;
      s.FDatabaseName = u"db";
      s.FDatabaseFileName = File;
      s.FMaxSessionCount = 4;
      s.CreateDatabase();
    }
    for (auto& s : Sessions) {
      s = std::make_unique<TABSLocalSession>();
      s->FDatabaseName = GetParam().File ? u"db" : u"MEMORY";
      s->FDatabaseFileName = File;
      s->FMultiUser = GetParam().MultiUser;
      s->SetConnected(true);
    }
    for (size_t k = 0; k < 2; ++k) {
      Cursors[k].FSession = Sessions[k].get();
      Cursors[k].FTableName = u"t";
      Cursors[k].FDisableTempFiles = true;
    }
    TABSFieldDefs f;
    AddFields(f, {{u"id", aftInteger, 0}, {u"name", aftString, 60}, {u"code", aftString, 6}, {u"n", aftInteger, 0}});
    TABSIndexDefs i;
    auto index = [&](const char16_t* Name, TABSNameList Columns, bool Unique, int32_t MaxIndexedSize,
                     TABSNameList Order = {}, TABSNameList Case = {}) {
      auto* x = static_cast<TABSIndexDef*>(i.InternalAddCreated());
      x->SetName(Name);
      x->Unique = Unique;
      Order.resize(Columns.size());
      Case.resize(Columns.size());
      x->AssignByNames(Columns, Order, Case);
      for (int32_t c = 0; c < x->ColumnCount(); ++c) x->GetIndexColumn(c)->MaxIndexedSize = MaxIndexedSize;
    };
    index(u"byid", {u"id"}, true, 0);
    index(u"byname", {u"name"}, false, 0);
    index(u"bycode", {u"code", u"n"}, false, 0);
    index(u"bycase", {u"code", u"n"}, false, 0, {u"DESC", u"DESC"}, {u"NO_CASE", u""});
    index(u"byprefix", {u"name"}, false, 8);  // truncated: the general search
    TABSConstraintDefs c;
    Cursors[0].CreateTable(f, i, c);
    for (size_t k = 0; k < 2; ++k) CursorOpen(Cursors[k], Bufs[k]);
  }
  void TearDown() override {
    for (size_t k = 0; k < 2; ++k) CursorClose(Cursors[k], Bufs[k]);
  }

  void Fill(TABSLocalCursor& C, uint8_t* Buf, const TRow& R) {
    C.InternalInitRecord(Buf, true);
    const int32_t* id = R.Id ? &*R.Id : nullptr;
    C.SetFieldData(0, id, Buf);
    C.SetFieldData(1, R.Name ? R.Name->c_str() : nullptr, Buf);
    C.SetFieldData(2, R.Code ? R.Code->c_str() : nullptr, Buf);
    C.SetFieldData(3, &R.N, Buf);
  }
  void Insert(const TRow& R) {
    Fill(Cursors[0], Bufs[0], R);
    Cursors[0].InternalPost(true);
    ASSERT_EQ(Cursors[0].FErrorCode, 0);
  }
  // Deletes (or moves by Shift the id of) every row whose id Pick takes.
  template <class TPick>
  void Change(TPick Pick, int32_t Shift = 0) {
    TABSLocalCursor& c = Cursors[0];
    std::vector<TABSPageItemID> records;
    c.InternalFirst();
    while (c.GetRecordBuffer(grmNext) == grrOK)
      if (int32_t id = CursorId(c, Bufs[0]); id >= 0 && Pick(id)) records.push_back(c.CurrentRecordID);
    for (const TABSPageItemID& r : records) {
      c.CurrentRecordID = r;
      c.FirstPosition = c.LastPosition = false;
      ASSERT_EQ(c.GetRecordBuffer(grmCurrent), grrOK);
      std::memcpy(Bufs[0] + c.FBookmarkOffset, &r, 6);
      const int32_t id = CursorId(c, Bufs[0]);
      if (Shift == 0) {
        c.InternalDelete();
      } else {
        c.InternalEdit();
        const int32_t to = id + Shift;
        c.SetFieldData(0, &to, Bufs[0]);
        c.InternalPost(false);
      }
      ASSERT_EQ(c.FErrorCode, 0) << id;
    }
  }

  // Every probe on every index of the table, both ways, by each session.
  void ExpectSameAsSearch(const char* Step) {
    std::vector<TRow> probes;
    for (int32_t i = -2; i < Rows + 3; i += GetParam().ProbeStep) {
      TRow r = RowOf(i);
      probes.push_back(r);
      r.Id = *r.Id + 1;  // between two ids
      r.N += 100;
      if (r.Name) r.Name = *r.Name + "y";
      if (r.Code) (*r.Code)[0] = 'C';  // equal to the stored code ignoring case
      probes.push_back(r);
    }
    probes.push_back({std::nullopt, std::nullopt, std::nullopt, 0});
    probes.push_back({INT32_MIN, std::string(""), std::string(""), INT32_MIN});
    probes.push_back({INT32_MAX, std::string(60, 'z'), std::string("zzzzzz"), INT32_MAX});
    for (size_t k = 0; k < 2; ++k) {
      TABSLocalCursor& c = Cursors[k];
      TABSTableData* data = c.TableData();
      const int32_t session = CursorSessionID(&c);
      TABSIndexDefs& defs = data->IndexManager()->IndexDefs();
      for (int32_t d = 0; d < defs.Count(); ++d) {
        const auto* def = static_cast<const TABSIndexDef*>(defs.GetDef(d));
        auto* index = dynamic_cast<TABSBTreeRecordIndex*>(data->IndexManager()->OpenIndex(def->ObjectID));
        ASSERT_NE(index, nullptr);
        for (int32_t fields = 1; fields <= def->ColumnCount(); ++fields)
          for (const TRow& p : probes) {
            Fill(c, Bufs[k], p);
            TABSScanSearchCondition key(true);  // the key buffer is the cursor's
            key.Condition = scEqual;
            key.IndexID = def->ObjectID;
            key.KeyRecordBuffer = Bufs[k];
            key.KeyFieldCount = fields;
            EXPECT_EQ(index->TakesWholeKeyDescent(key), fields == def->ColumnCount() && def->Name() != u"byprefix");
            TABSPageItemID exact{}, general{};
            const bool found = index->TABSIndex::FindFirstOfKey(session, key, general);
            ASSERT_EQ(index->FindFirstOfKey(session, key, exact), found)
                << Step << " session " << k << " index " << d << " fields " << fields << " id " << (p.Id ? *p.Id : -1)
                << " n " << p.N;
            if (found) {
              EXPECT_TRUE(exact == general)
                  << Step << " session " << k << " index " << d << " id " << (p.Id ? *p.Id : -1);
            }
            ++Found[found];
          }
      }
    }
  }

  static constexpr int32_t Rows = 3000;
  disktest::TTempDir Dir;
  UnicodeString File = Dir.UPath("w.zdb");
  std::unique_ptr<TABSLocalSession> Sessions[2];
  TABSLocalCursor Cursors[2];
  uint8_t* Bufs[2] = {nullptr, nullptr};
  int64_t Found[2] = {0, 0};
};

TEST_P(WholeKeyDescent, FindsWhatTheSearchFindsFirst) {
  ExpectSameAsSearch("empty");
  for (int32_t i = 0; i < Rows; ++i) Insert(RowOf(i));
  Insert({std::nullopt, std::string("name-null-id"), std::string("cn"), 1});
  ExpectSameAsSearch("filled");
  // Every other row of a stretch goes (its leaves merge), then back with
  // the same keys: a key equal to a separator it left may now lie in the
  // child before it.
  Change([](int32_t id) { return id >= 3000 && id < 6000 && id % 2 == 0; });
  ExpectSameAsSearch("deleted");
  for (int32_t i = 1000; i < 2000; i += 2) Insert(RowOf(i));
  ExpectSameAsSearch("put back");
  // Inserts, deletes and moved keys under a transaction (each session
  // compared on the pages it sees), then after its rollback; then a
  // committed change.
  Sessions[0]->StartTransaction();
  for (int32_t i = Rows; i < Rows + 400; ++i) Insert(RowOf(i));
  Change([](int32_t id) { return id % 5 == 0 && id < 1500; });
  Change([](int32_t id) { return id % 7 == 1 && id > 6000; }, 1);
  ExpectSameAsSearch("in a transaction");
  Sessions[0]->Rollback();
  ExpectSameAsSearch("rolled back");
  Sessions[0]->StartTransaction();
  Change([](int32_t id) { return id % 11 == 0; });
  Sessions[0]->Commit(false);
  ExpectSameAsSearch("committed");
  EXPECT_GT(Found[true], 10000 / GetParam().ProbeStep);
  EXPECT_GT(Found[false], 10000 / GetParam().ProbeStep);
}

INSTANTIATE_TEST_SUITE_P(Engines, WholeKeyDescent,
                         ::testing::Values(TEngine{"Memory", false, false, 2}, TEngine{"File", true, false, 2},
                                           TEngine{"SharedFile", true, true, 6}),
                         [](const ::testing::TestParamInfo<TEngine>& I) { return std::string(I.param.Name); });

}  // namespace
}  // namespace qd4
