// Damaged database files: pages copied over others, swapped, zeroed and cut
// off, header fields and values overwritten, in plain, encrypted and
// compressed files.  Every reader (the file check, a table walk, index walks,
// key lookups with their BLOB reads, SQL) must either fail with the system's
// own error or read what the undamaged file holds; a damage the engine
// cannot tell from data (a byte changed in a plain record) may read as
// other data, but never crashes or reads outside its buffers (the sanitizer
// build runs the same cases).  QD4_DAMAGE_ROUNDS sets the rounds of random
// byte changes (default 12 per kind), QD4_DAMAGE_SEED their generator's seed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "db/components/ABSDatabase.h"
#include "db/components/ABSLocalEngine.h"
#include "db/components/ABSQuery.h"
#include "db/components/ABSTable.h"
#include "db/core/ABSException.h"
#include "db/storage/btree/ABSBTreeKeyRef.h"
#include "db/storage/btree/ABSBTreePages.h"
#include "db/storage/pages/ABSFileFormat.h"
#include "db/storage/tests/ABSFileCheck.h"
#include "db/storage/tests/DiskFileTestUtil.h"
#include "platform/data/Field.h"

namespace qd4 {
namespace {

using Bytes = std::vector<uint8_t>;
using disktest::ReadAll;
using disktest::WriteAll;

struct TKind {
  const char* Name;
  bool Encrypted;
  bool Compressed;
};
const TKind kKinds[] = {{"Plain", false, false},
                        {"Encrypted", true, false},
                        {"Compressed", false, true},
                        {"EncryptedCompressed", true, true}};

constexpr int32_t kPage = 4096;
constexpr int64_t kFirstPage = 380;
constexpr int32_t kRows = 400;
const char16_t kPassword[] = u"damage";

// What a reader gave: its text, or the system's error it failed with.
struct TOutcome {
  bool Failed = false;
  std::string Text;
};

// A memo text of row Id: most are short, every 40th spans pages, every 7th
// is NULL; letters from a generator so that compression keeps them long.
std::string MemoOf(int32_t Id) {
  if (Id % 7 == 0) return {};
  if (Id % 40 != 0) return "memo of row " + std::to_string(Id);
  std::mt19937 letters{uint32_t(Id)};
  std::string s(9000, ' ');
  for (char& c : s) c = char('a' + letters() % 26);
  return s;
}

// The name of row Id: distinct, and in another order than the ids.
std::string NameOf(int32_t Id) { return "n" + std::to_string((Id * 7919) % 1009) + "-" + std::to_string(Id); }

class TDamagedFile : public ::testing::TestWithParam<TKind> {
 protected:
  void SetUp() override {
    InitLocalEngine();
    FPristine = Dir.Path("pristine.zdb");
    Make(Utf8ToUnicode(FPristine));
    FGood = ReadAll(FPristine);
    ReadPageMap();
    FExpected = Readers(Utf8ToUnicode(FPristine));
    for (const TOutcome& o : FExpected) ASSERT_FALSE(o.Failed) << o.Text;
  }

  // t(id, name, n, memo) with a unique index on id and one on name, and
  // u(id, s) beside it, both on more than one page.
  void Make(const UnicodeString& File) {
    TABSDatabase db;
    db.SetDatabaseName(u"maker");
    db.SetDatabaseFileName(File);
    if (GetParam().Encrypted) db.SetPassword(kPassword);
    db.CreateDatabase();
    db.Open();
    const UnicodeString memo =
        GetParam().Compressed ? u"MEMO BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 5" : u"MEMO";
    Exec(u"maker",
         u"CREATE TABLE t (id INTEGER, name VARCHAR(20), n INTEGER, memo " + memo +
             u", PRIMARY KEY (id)); CREATE INDEX byname ON t (name); CREATE TABLE u (id INTEGER, s VARCHAR(30))");
    TABSTable t, u;
    for (TABSTable* x : {&t, &u}) x->SetDatabaseName(u"maker");
    t.SetTableName(u"t");
    u.SetTableName(u"u");
    t.Open();
    u.Open();
    for (int32_t id = 1; id <= kRows; ++id) {
      t.Append();
      t.FieldByName(u"id")->SetAsInteger(id);
      t.FieldByName(u"name")->SetAsString(Utf8ToUnicode(NameOf(id)));
      t.FieldByName(u"n")->SetAsInteger(id % 11);
      if (!MemoOf(id).empty()) t.FieldByName(u"memo")->SetAsString(Utf8ToUnicode(MemoOf(id)));
      t.Post();
      if (id % 2 == 0) {
        u.Append();
        u.FieldByName(u"id")->SetAsInteger(id);
        u.FieldByName(u"s")->SetAsString(Utf8ToUnicode("u row " + std::to_string(id)));
        u.Post();
      }
    }
  }

  static void Exec(const UnicodeString& Database, const UnicodeString& Sql) {
    TABSQuery q;
    q.SetDatabaseName(Database);
    q.SetSQLText(Sql);
    q.ExecSQL();
  }

  // The pages in use of the undamaged file by type; the record pages of t
  // and u apart (by their table id).
  void ReadPageMap() {
    const int32_t count = int32_t((int64_t(FGood.size()) - kFirstPage) / kPage);
    std::vector<int32_t> recordOwners;
    for (int32_t n = 2; n < count; ++n) {
      const uint8_t* h = FGood.data() + kFirstPage + int64_t(n) * kPage;
      if (int32_t(GetLE32(h + TABSDiskPageHeader::ofsState)) == RemovedPageState) continue;
      const uint16_t type = GetLE16(h + TABSDiskPageHeader::ofsPageType);
      FPages[type].push_back(n);
      if (type == ptTableRecord) recordOwners.push_back(int32_t(GetLE32(h + TABSDiskPageHeader::ofsObjectID)));
    }
    // The table with more record pages is t.
    const std::vector<int32_t>& rec = FPages[ptTableRecord];
    ASSERT_GE(rec.size(), 4u);
    int32_t first = recordOwners[0], firstCount = 0;
    for (int32_t o : recordOwners) firstCount += o == first;
    const int32_t tid = firstCount * 2 > int32_t(recordOwners.size()) ? first : -1;
    for (size_t i = 0; i < rec.size(); ++i)
      ((tid == -1 ? recordOwners[i] != first : recordOwners[i] == first) ? FRecordsT : FRecordsU).push_back(rec[i]);
    ASSERT_GE(FRecordsT.size(), 2u);
    ASSERT_GE(FRecordsU.size(), 1u);
    ASSERT_GE(FPages[ptTableIndex].size(), 4u);
    ASSERT_GE(FPages[ptTableBlob].size(), 4u);
  }

  // ---- the readers ----

  struct TSession {
    TABSDatabase Db;
    TSession(const UnicodeString& File, const UnicodeString& Name, bool Encrypted) {
      Db.SetDatabaseName(Name);
      Db.SetDatabaseFileName(File);
      if (Encrypted) Db.SetPassword(kPassword);
      Db.Open();
    }
  };

  static std::string Row(TDataSet& d) {
    std::string r;
    for (int i = 0; i < d.FieldCount(); ++i) r += (i ? "\t" : "") + UnicodeToUtf8(d.Fields()->Fields(i)->AsString());
    return r + "\n";
  }

  static void OpenT(TABSTable& T, const UnicodeString& Database, const char16_t* Table = u"t") {
    T.SetDatabaseName(Database);
    T.SetTableName(Table);
    T.Open();
  }

  // The rows of t and u in record order.
  static std::string AllRows(const UnicodeString& Database) {
    std::string r;
    for (const char16_t* table : {u"t", u"u"}) {
      TABSTable t;
      OpenT(t, Database, table);
      for (t.First(); !t.Eof(); t.Next()) r += Row(t);
    }
    return r;
  }

  // Every reader over File, in order: check, table walk, index walks, key
  // lookups, SQL.
  std::vector<TOutcome> Readers(const UnicodeString& File) {
    const UnicodeString name = u"r" + Utf8ToUnicode(std::to_string(++FOpened));
    const bool encrypted = GetParam().Encrypted;
    std::vector<std::function<std::string()>> readers = {
        // As zevdb check: the structures, then every field of every record.
        [&] {
          std::string r;
          for (const std::string& p : filecheck::Check(File, encrypted ? kPassword : u"")) r += p + "\n";
          try {
            TSession s(File, name + u"c", encrypted);
            AllRows(name + u"c");
          } catch (const Exception& e) {
            r += "records: " + UnicodeToUtf8(e.Message()) + "\n";
          }
          return r.empty() ? std::string("clean") : r;
        },
        [&] {
          TSession s(File, name, encrypted);
          return AllRows(name);
        },
        [&] {
          TSession s(File, name, encrypted);
          TABSTable t;
          t.SetIndexName(u"byname");
          OpenT(t, name);
          std::string r;
          for (t.First(); !t.Eof(); t.Next())
            r += UnicodeToUtf8(t.FieldByName(u"id")->AsString() + u" " + t.FieldByName(u"name")->AsString()) + "\n";
          for (int no : {1, kRows / 3, kRows}) {
            t.SetRecNo(no);
            r += UnicodeToUtf8(t.FieldByName(u"id")->AsString()) + " at " + std::to_string(t.RecNo()) + "\n";
          }
          t.SetIndexName(u"");
          for (t.Last(); !t.Bof(); t.Prior()) r += UnicodeToUtf8(t.FieldByName(u"id")->AsString()) + " ";
          return r;
        },
        [&] {
          TSession s(File, name, encrypted);
          TABSTable t;
          t.SetIndexFieldNames(u"id");
          OpenT(t, name);
          std::string r;
          for (int32_t id = 1; id <= kRows + 1; id += 13) {
            if (!t.FindKey(std::vector<Variant>{Variant(id)})) {
              r += "none\n";
              continue;
            }
            r += UnicodeToUtf8(t.FieldByName(u"name")->AsString()) + " " +
                 std::to_string(t.FieldByName(u"memo")->AsString().size()) + "\n";
          }
          for (int32_t id = 40; id <= kRows; id += 40) {
            if (!t.FindKey(std::vector<Variant>{Variant(id)})) continue;
            r += UnicodeToUtf8(t.FieldByName(u"memo")->AsString()).substr(0, 64) + "\n";
          }
          return r;
        },
        [&] {
          TSession s(File, name, encrypted);
          std::string r;
          for (const char16_t* sql :
               {u"SELECT id, name, n, memo FROM t WHERE n > 3 ORDER BY name",
                u"SELECT COUNT(*), MIN(name), MAX(id), SUM(n) FROM t",
                u"SELECT t.id, u.s FROM t, u WHERE t.id = u.id AND t.id < 100", u"SELECT name FROM t WHERE id = 123"}) {
            TABSQuery q;
            q.SetDatabaseName(name);
            q.SetSQLText(sql);
            q.Open();
            for (q.First(); !q.Eof(); q.Next()) r += Row(q);
          }
          return r;
        },
    };
    std::vector<TOutcome> out;
    for (auto& read : readers) {
      TOutcome o;
      try {
        o.Text = read();
      } catch (const Exception& e) {
        o.Failed = true;
        o.Text = e.Message().empty() ? std::string("(no message)") : UnicodeToUtf8(e.Message());
      }
      // Any other exception leaves the test: not the system's own error.
      out.push_back(std::move(o));
    }
    return out;
  }

  // ---- damages ----

  uint8_t* PageAt(Bytes& b, int32_t n) { return b.data() + kFirstPage + int64_t(n) * kPage; }
  Bytes Copy(int32_t From, int32_t To) {
    Bytes b = FGood;
    std::memcpy(PageAt(b, To), PageAt(b, From), kPage);
    return b;
  }
  Bytes Swap(int32_t A, int32_t B) {
    Bytes b = FGood;
    std::swap_ranges(PageAt(b, A), PageAt(b, A) + kPage, PageAt(b, B));
    return b;
  }
  Bytes Zero(int32_t N) {
    Bytes b = FGood;
    std::memset(PageAt(b, N), 0, kPage);
    return b;
  }
  Bytes Cut(int64_t Size) {
    Bytes b = FGood;
    b.resize(size_t(Size));
    return b;
  }
  template <class F>
  Bytes Edit(F Change) {
    Bytes b = FGood;
    Change(b);
    return b;
  }

  // The damage of a case: Strict ones are told by the engine, so every
  // reader fails or reads the undamaged file's data; the others only must
  // not crash.
  struct TCase {
    std::string Name;
    Bytes File;
    bool Strict = true;
  };

  std::vector<TCase> Cases() {
    std::vector<TCase> c;
    const std::vector<int32_t>& index = FPages[ptTableIndex];
    const std::vector<int32_t>& blob = FPages[ptTableBlob];
    const int32_t last = int32_t(FGood.size() / kPage);  // past every page
    auto add = [&](std::string Name, Bytes File, bool Strict = true) {
      c.push_back({std::move(Name), std::move(File), Strict});
    };
    // Pages copied whole over others and swapped.
    add("record page copied over another of its table", Copy(FRecordsT[0], FRecordsT[1]));
    add("record pages of a table swapped", Swap(FRecordsT[0], FRecordsT.back()));
    add("record page of another table copied over", Copy(FRecordsU[0], FRecordsT[0]));
    add("record pages of two tables swapped", Swap(FRecordsU.back(), FRecordsT.back()));
    for (const auto& [a, b] :
         {std::pair{size_t(0), size_t(1)}, {size_t(1), index.size() - 1}, {index.size() / 2, index.size() / 2 + 1}}) {
      add("index page " + std::to_string(index[a]) + " copied over " + std::to_string(index[b]),
          Copy(index[a], index[b]));
      add("index pages " + std::to_string(index[a]) + " and " + std::to_string(index[b]) + " swapped",
          Swap(index[a], index[b]));
    }
    for (const auto& [a, b] : {std::pair{size_t(0), size_t(1)},
                               {size_t(1), blob.size() - 1},
                               {blob.size() / 2, blob.size() / 2 + 1},
                               {blob.size() - 2, blob.size() - 1}}) {
      add("BLOB page " + std::to_string(blob[a]) + " copied over " + std::to_string(blob[b]), Copy(blob[a], blob[b]));
      add("BLOB pages " + std::to_string(blob[a]) + " and " + std::to_string(blob[b]) + " swapped",
          Swap(blob[a], blob[b]));
    }
    add("BLOB page copied over an index page", Copy(blob[0], index[0]));
    add("index page copied over a record page", Copy(index.back(), FRecordsT[0]));
    add("record page copied over a BLOB page", Copy(FRecordsT.back(), blob.back()));
    for (uint16_t type :
         {uint16_t(ptTableRecord), uint16_t(ptTableIndex), uint16_t(ptTableBlob), uint16_t(ptTableMetaData),
          uint16_t(ptTableList), uint16_t(ptTableMostUpdated), uint16_t(ptFileSystemDirectory)})
      for (int32_t n : {FPages[type].front(), FPages[type].back()})
        add("page " + std::to_string(n) + " of type " + std::to_string(type) + " zeroed", Zero(n));
    add("metadata page copied over the other table's",
        Copy(FPages[ptTableMetaData].front(), FPages[ptTableMetaData].back()));
    // The file cut short.
    add("file cut before its last page", Cut(kFirstPage + int64_t(last - 1) * kPage));
    add("file cut in the middle of a page", Cut(kFirstPage + int64_t(last / 2) * kPage + 1000));
    add("file cut after its first pages", Cut(kFirstPage + 5 * kPage));
    add("file cut in its header", Cut(200));
    // Header fields.
    add("header: page count past the file", Edit([&](Bytes& b) { PutLE32(b.data() + 30, 0x7FFFFFF0); }));
    add("header: a negative page count", Edit([&](Bytes& b) { PutLE32(b.data() + 30, 0xFFFFFFF0); }));
    add("header: page size 1000", Edit([&](Bytes& b) { PutLE16(b.data() + 26, 1000); }));
    add("header: page size 8192", Edit([&](Bytes& b) { PutLE16(b.data() + 26, 8192); }));
    add("header: marked for repair", Edit([&](Bytes& b) { b[42] = 1; }));
    add("header: encryption flag turned", Edit([&](Bytes& b) { b[43] = b[43] ? 0 : 0xFF; }));
    add("header: signature", Edit([&](Bytes& b) { b[3] ^= 0x20; }));
    // A text of a record without its end: every reader of that row fails.
    add("a name's terminator overwritten", Edit([&](Bytes& b) { OverwriteName(b, 'X', 21); }));
    add("a name's terminator overwritten, the rest of the record too",
        Edit([&](Bytes& b) { OverwriteName(b, 'Y', 40); }));
    // An index entry naming a row another entry further back names: a walk
    // that found its place again by the row's key would go round for ever.
    // Only a plain page: an encrypted one's checksum tells.
    if (!GetParam().Encrypted)
      for (int32_t n : index) {
        const TABSBTreePageBytes leaf{PageAt(FGood, n) + DiskPageHeaderSize};
        const int32_t left = int32_t(GetLE32(leaf.Data + btree_layout::kLeftPageNo));
        if (leaf.IsLeaf() && left == -1)
          add("the first leaf " + std::to_string(n) + " leads back to itself", Edit([&](Bytes& b) {
                PutLE32(PageAt(b, n) + DiskPageHeaderSize + btree_layout::kLeftPageNo, uint32_t(n));
              }));
        if (!leaf.IsLeaf() || left <= 0 || int32_t(GetLE32(leaf.Data + btree_layout::kRightPageNo)) != -1) continue;
        // Eight of them, so that rows the queries' filters show are among them.
        add("the last leaf " + std::to_string(n) + " names rows of the leaf before it", Edit([&](Bytes& b) {
              const TABSBTreePageBytes before{PageAt(b, left) + DiskPageHeaderSize};
              const int32_t size = leaf.EntrySize(kRecordIDSize), beforeSize = before.EntrySize(kRecordIDSize);
              uint8_t* entries = PageAt(b, n) + DiskPageHeaderSize + (leaf.FirstEntry() - leaf.Data);
              for (int32_t i = 0; i < 8 && i < before.EntryCount() && 2 * i < leaf.EntryCount(); ++i)
                std::memcpy(entries + int64_t(leaf.EntryCount() / 2 - i) * size + leaf.KeyPrefixSize(),
                            before.FirstEntry() + int64_t(i) * beforeSize + before.KeyPrefixSize(), kRecordIDSize);
            }),
            false);
        add("the last leaf " + std::to_string(n) + " leads back to the leaf before it", Edit([&](Bytes& b) {
              PutLE32(PageAt(b, n) + DiskPageHeaderSize + btree_layout::kRightPageNo, uint32_t(left));
            }));
      }
    // Random bytes changed: told in an encrypted page's data area, not in a
    // plain page or any page header.
    const char* seed = std::getenv("QD4_DAMAGE_SEED");
    std::mt19937 g(seed ? uint32_t(std::strtoul(seed, nullptr, 10)) : 20261217u);
    const char* env = std::getenv("QD4_DAMAGE_ROUNDS");
    const int rounds = env ? std::atoi(env) : 12;
    std::vector<int32_t> used;
    for (uint16_t type : {uint16_t(ptTableRecord), uint16_t(ptTableIndex), uint16_t(ptTableBlob),
                          uint16_t(ptTableMetaData), uint16_t(ptTableList), uint16_t(ptTableMostUpdated)})
      used.insert(used.end(), FPages[type].begin(), FPages[type].end());
    for (int k = 0; k < rounds; ++k) {
      const int32_t n = used[g() % used.size()];
      const bool inHeader = g() % 4 == 0;
      Bytes b = FGood;
      for (int i = 1 + int(g() % 3); i > 0; --i) {
        const int32_t at = inHeader ? int32_t(g() % DiskPageHeaderSize)
                                    : DiskPageHeaderSize + int32_t(g() % (kPage - DiskPageHeaderSize));
        PageAt(b, n)[at] ^= uint8_t(1 + g() % 255);
      }
      add("random bytes of page " + std::to_string(n) + (inHeader ? "'s header" : "'s data"), std::move(b),
          GetParam().Encrypted && !inHeader);
    }
    return c;
  }

  // The name field of t's first record of its first record page, Count
  // bytes of it on (a plain file only: an encrypted one's page checksum no
  // longer matches either way).
  void OverwriteName(Bytes& B, char C, int Count) {
    uint8_t* p = PageAt(B, FRecordsT[0]);
    if (GetParam().Encrypted) {
      p[DiskPageHeaderSize + 100] ^= 0x55;
      return;
    }
    // Record: null bitmap (1 byte), id (4), name (21), n (4), memo (6).
    const int32_t recordSize = 36, slots = int32_t((kPage - DiskPageHeaderSize - 1) / (recordSize + 0.125));
    const int32_t first = (slots + 7) / 8;
    std::memset(p + DiskPageHeaderSize + first + 5, C, size_t(Count));
  }

  disktest::TTempDir Dir;
  std::string FPristine;
  Bytes FGood;
  std::map<uint16_t, std::vector<int32_t>> FPages;
  std::vector<int32_t> FRecordsT, FRecordsU;
  std::vector<TOutcome> FExpected;
  int FOpened = 0;
};

const char* kReaderNames[] = {"check", "table walk", "index walks", "key lookups and BLOBs", "SQL"};

TEST_P(TDamagedFile, EveryReaderFailsOrReadsTheRightData) {
  int n = 0;
  for (TCase& c : Cases()) {
    const std::string path = Dir.Path("case" + std::to_string(++n) + ".zdb");
    WriteAll(path, c.File);
    std::vector<TOutcome> got;
    ASSERT_NO_THROW(got = Readers(Utf8ToUnicode(path))) << c.Name;
    for (size_t r = 0; r < got.size(); ++r) {
      if (got[r].Failed || !c.Strict) continue;
      if (r == 0) {
        // The check reports the damage or finds none where none is read.
        if (got[0].Text == "clean") {
          for (size_t k = 1; k < got.size(); ++k)
            EXPECT_TRUE(!got[k].Failed && got[k].Text == FExpected[k].Text)
                << c.Name << ": the check is clean but " << kReaderNames[k] << " "
                << (got[k].Failed ? "failed: " + got[k].Text : std::string("read other data"));
        }
        continue;
      }
      EXPECT_EQ(got[r].Text, FExpected[r].Text) << c.Name << ": " << kReaderNames[r] << " read other data";
    }
    std::remove(path.c_str());
  }
}

// The two faults the check and the readers must name.
TEST_P(TDamagedFile, APageSwapAndATextWithoutItsEndAreReported) {
  const std::vector<int32_t>& blob = FPages[ptTableBlob];
  struct {
    Bytes File;
    const char* Needle;
  } cases[] = {{Copy(blob[1], blob.back()), "Native error: 20154"},
               {Edit([&](Bytes& b) { OverwriteName(b, 'X', 21); }),
                GetParam().Encrypted ? "Native error: 30446" : "Native error: 20320"}};
  for (auto& c : cases) {
    const std::string path = Dir.Path("named.zdb");
    WriteAll(path, c.File);
    const std::vector<TOutcome> got = Readers(Utf8ToUnicode(path));
    EXPECT_TRUE(got[0].Failed || got[0].Text != "clean") << "the check found nothing";
    EXPECT_TRUE(got[1].Failed) << "the table walk read the damaged file";
    EXPECT_NE(got[1].Text.find(c.Needle), std::string::npos) << got[1].Text;
    std::remove(path.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TDamagedFile, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<TKind>& i) { return std::string(i.param.Name); });

}  // namespace
}  // namespace qd4
