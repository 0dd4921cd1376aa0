// Record buffers, field manager, constraint manager, storage base classes
// and scan conditions against an in-test table data and index.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "db/core/ABSException.h"
#include "db/core/tests/ABSNativeCode.h"
#include "db/schema/tests/ABSTestFields.h"
#include "db/storage/cursors/ABSConstraintManager.h"
#include "db/storage/cursors/ABSCursor.h"
#include "db/storage/cursors/ABSFieldManager.h"
#include "db/storage/cursors/ABSIndexManager.h"
#include "db/storage/cursors/ABSRecordBitmap.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/cursors/ABSStorage.h"
#include "db/storage/pages/ABSMemoryPageManager.h"
#include "db/storage/records/ABSRecordManager.h"
#include "db/storage/records/ABSScanSearch.h"
#include "db/storage/tests/ABSStubIndex.h"
#include "db/storage/tests/ABSTestCursor.h"
#include "db/storage/tests/ABSTestTableData.h"

namespace qd4 {
namespace {

// Builds small tables in memory and runs the field, constraint and index managers, the table data,
// sessions, scan conditions and the record bitmap through accepted and refused input, refusals
// being compared by native error code. The fixture replaces the global index factory, so that
// CreateTable makes indexes that answer uniqueness from gKeys and log maintenance calls in gCalls.
// The record manager keeps only a count. Tests steer the outcome through gKeys, FRecordCount and
// FTableState, and hand raw record buffers straight to the managers.
class TTestSession : public TABSLocalSession {};

class TTestDatabase : public TABSDatabaseData {
 public:
  TABSTableData* CreateTableData(TABSCursor* Cursor) override;
  // Ids rise from 1 and do not repeat within one database, so an id in the call log points to one
  // index.
  int32_t GetNewObjectId() override { return ++FNextId; }
  // The test passes the address of a local page manager. It has to set null again before that
  // local ends, because the fixture's database lives longer.
  void SetPageManager(TABSPageManager* p) { FPageManager = p; }
  int32_t FNextId = 0;
};

TABSPageManager* gPages = nullptr;  // a rebuild records whether session 3 still had page changes
bool gChangesAtRebuild = false;

// Holds the keys inserted so far; a unique index refuses a second one.
class TTestRecordManager : public TABSBaseRecordManager {
 public:
  void Empty(int32_t) override { FRecordCount = 0; }
  // The comma raises the count and then answers true. Neither the record nor an item id is stored,
  // so nothing can be read back later.
  bool AddRecord(int32_t, uint8_t*, TABSPageItemID&) override { return ++FRecordCount, true; }
  bool UpdateRecord(int32_t, uint8_t*, const TABSPageItemID&) override { return true; }
  bool DeleteRecord(int32_t, TABSPageItemID&) override { return true; }
  // Each read fails, whatever the navigation asks for; the index maintenance test needs a record
  // that cannot be fetched.
  void GetRecordBuffer(int32_t, TABSNavigationInfo& n) override { n.GetRecordResult = grrError; }
  int32_t CompareRecordID(const TABSPageItemID& a, const TABSPageItemID& b) override { return CompareRecordIDs(a, b); }
  int64_t GetApproximateRecNo(int32_t, const TABSPageItemID&) override { return 0; }
};

std::set<int32_t> gKeys;  // first int field value of the records "in the index"
// What the test indexes were asked to do, as "call:index id:session".
std::vector<std::string> gCalls;

class TTestIndex : public TStubIndex {
 public:
  using TStubIndex::TStubIndex;
  void DropIndex(int32_t s) override { Log("drop", s); }
  void EmptyIndex(int32_t s) override { Log("empty", s); }
  void RebuildTemporaryIndex(TABSCursor*) override {
    Log("rebuild", 0);
    // Taken at the moment of the rebuild, because after the rollback has returned the order of
    // discarding pages and rebuilding could no longer be seen.
    if (gPages) gChangesAtRebuild = gPages->HasSessionChanges(3);
  }
  void Log(const char* what, int32_t s) {
    // Gives entries such as "empty:1:-2". Calls that receive a cursor instead of a session number
    // log 0 in the last place.
    gCalls.push_back(std::string(what) + ":" + std::to_string(FIndexDef->ObjectID) + ":" + std::to_string(s));
  }
  void GetRecordBuffer(int32_t, TABSNavigationInfo&, TABSIndexPositionCache*, int32_t) override {}
  void GetClosestRecordBuffer(int32_t, TABSNavigationInfo&, TABSIndexPositionCache*, int32_t) override {}
  int64_t GetRecNoByRecordID(int32_t, const TABSPageItemID&, const uint8_t*) override { return 0; }
  // Looks at the first column only: with 1 in gKeys, the records (1, 2) and (1, 9) both count as
  // duplicates, although the key of the table has two columns.
  bool CanInsertRecord(int32_t, const uint8_t* r) override { return !gKeys.count(Key(r)); }
  // A record may keep its own key although that key is in the set. With gKeys {1, 2}, changing 1
  // to 1 passes and changing 1 to 2 is refused.
  bool CanUpdateRecord(int32_t, const uint8_t* o, const uint8_t* n) override {
    return Key(o) == Key(n) || !gKeys.count(Key(n));
  }
  void DeleteRecord(TABSCursor*) override { Log("delete", 0); }
  static int32_t Key(const uint8_t* r) {
    // The value starts at offset 1 and is not aligned for an int32_t, hence the copy. The NULL
    // flag is not consulted.
    int32_t v;
    std::memcpy(&v, r + 1, 4);  // field 0 follows a one-byte bitmap
    return v;
  }
};

class TTestTable : public TABSTestTableData {
 public:
  using TABSTestTableData::TABSTestTableData;
  void CreateRecordManager() override { FRecordManager = std::make_unique<TTestRecordManager>(); }
  // The order matters: indexes refer to fields by name, and key constraints refer to indexes by
  // name, so each manager needs the one before it filled. The cursor is not used, which lets the
  // tests pass null.
  void CreateTable(TABSCursor*, TABSFieldDefs& f, TABSIndexDefs& i, TABSConstraintDefs& c) override {
    FFieldManager = std::make_unique<TABSBaseFieldManager>(this);
    CreateFieldManager(f);
    FIndexManager = std::make_unique<TABSBaseIndexManager>(this, nullptr);
    CreateIndexManager(i);
    FConstraintManager = std::make_unique<TABSBaseConstraintManager>(this);
    CreateConstraintManager(c);
    CreateRecordManager();
  }
};

// Stands outside its class because TTestTable is complete only from here on. The table registers
// under the cursor's table name, by which later lookups find it.
TABSTableData* TTestDatabase::CreateTableData(TABSCursor* Cursor) {
  auto* t = new TTestTable(this);
  t->SetTableName(Cursor->FTableName);
  return t;
}

// Table t(a INTEGER, b INTEGER, c VARCHAR(5)), primary key on a, index PK.
struct TFixture : ::testing::Test {
  // Frees its table data when it is destroyed, which is why TearDown has no delete for table.
  TTestDatabase db;
  TTestTable* table = nullptr;
  TABSRecordIndexFactory engineIndex;  // the engine's own, back after each test
  void SetUp() override {
    gKeys.clear();
    gCalls.clear();
    // Has to be in place before CreateTable below, which asks the factory for the object behind
    // PK.
    engineIndex = SetRecordIndexFactory([](TABSBaseIndexManager* m) { return std::make_unique<TTestIndex>(m); });
    table = new TTestTable(&db);
    table->SetTableName(u"t");
    TABSFieldDefs f;
    AddFields(f, {{u"a", aftInteger, 0}, {u"b", aftInteger, 0}, {u"c", aftString, 5}});
    TABSIndexDefs i;
    auto* pk = i.AddCreated();
    pk->SetName(u"PK");
    pk->Primary = pk->Unique = true;
    // The key covers both a and b, so a record with only one of them NULL still has a key to
    // compare.
    pk->AssignByNames({u"a", u"b"}, {u"", u""}, {u"", u""});
    TABSConstraintDefs c;
    auto* p = c.AddPK();
    p->SetName(u"PK_t");
    p->SetIndexName(u"PK");
    p->AddColumn(u"a");
    p->AddColumn(u"b");
    // Neither this constraint nor the next is named, so both get automatic names. They are
    // definitions 1 and 2, after the primary key at 0, and the tests fetch them by these
    // positions.
    c.AddNotNull()->SetNames(u"c", u"", u"");
    auto* ch = c.AddCheck();
    ch->SetNames(u"b", u"", u"");
    // Only an upper limit is set, and it is inclusive: 100 passes and 101 gives 30030.
    ch->MaxValue.SetAsInteger(100);
    table->CreateTable(nullptr, f, i, c);
  }
  void TearDown() override { SetRecordIndexFactory(std::move(engineIndex)); }
  // A null pointer makes the field NULL. The buffer starts zeroed, so bytes that no field value
  // fills are the same in any two records and comparisons stay exact.
  std::vector<uint8_t> Record(const int32_t* a, const int32_t* b, const char* c) {
    std::vector<uint8_t> r(size_t(table->GetRecordBufferSize()), 0);
    const TABSFieldDefs& f = table->FieldManager()->FieldDefs();
    SetFieldDataToRecordBuffer(0, f, a, r.data());
    SetFieldDataToRecordBuffer(1, f, b, r.data());
    SetFieldDataToRecordBuffer(2, f, c, r.data());
    return r;
  }
  // Returns the native code of the violation, or 0 when the record passes. The sixth argument asks
  // for an exception rather than a false result, and the last one switches the unique checks.
  int32_t Check(const std::vector<uint8_t>& r, bool unique = true) {
    return NativeCode(
        [&] { table->ConstraintManager()->CheckConstraints(0, r.data(), nullptr, true, {}, true, unique); });
  }
};

TEST_F(TFixture, ConstraintChecks) {
  const int32_t one = 1, two = 2, big = 101, hundred = 100;
  EXPECT_EQ(table->ConstraintManager()->ConstraintDefs().GetDef(1)->Name(), u"$C_NotNull$t$c");
  EXPECT_EQ(table->ConstraintManager()->ConstraintDefs().GetDef(2)->Name(), u"$C_Check$t$b");
  // A null pointer in A, B or C stands for a NULL field. Apart from the rows about uniqueness,
  // each refused row breaks a single constraint, so the code tells which check refused it.
  struct Case {
    const int32_t *A, *B;
    const char* C;
    bool Unique;
    int32_t Code;
  } cases[] = {
      {&one, &two, "x", true, 0},
      {&one, nullptr, "x", true, 0},  // one NULL column of a two-column key passes
      {nullptr, nullptr, "x", true, 30330},
      {nullptr, nullptr, "x", false, 0},  // unique checks off skip the NULL test too
      {&one, &two, nullptr, true, 30026},
      {&one, &hundred, "x", true, 0},  // the maximum itself is allowed
      {&one, &big, "x", true, 30030},
      {&two, &two, "", true, 30026},  // an empty text is NULL
  };
  for (const auto& c : cases) EXPECT_EQ(Check(Record(c.A, c.B, c.C), c.Unique), c.Code);
  UnicodeString message;
  try {
    table->ConstraintManager()->CheckConstraints(0, Record(nullptr, nullptr, "x").data(), nullptr, true, {}, true,
                                                 true);
  } catch (const EABSException& e) {
    message = e.Message();
  }
  // The message for a key that is NULL throughout lists its columns, joined by a comma.
  EXPECT_NE(message.find(u"'a,b'"), UnicodeString::npos);
  // Duplicates only count once the table holds a record.
  gKeys.insert(1);
  EXPECT_EQ(Check(Record(&one, &two, "x")), 0);
  // The key 1 is already in gKeys, but the index is not asked while the count is 0. With a count
  // of 1 the same record is refused with 30319.
  static_cast<TTestRecordManager*>(table->RecordManager())->FRecordCount = 1;
  EXPECT_EQ(Check(Record(&one, &two, "x")), 30319);
  // The same duplicate with the sixth argument false: the refusal comes back as a result instead
  // of an exception.
  EXPECT_FALSE(
      table->ConstraintManager()->CheckConstraints(0, Record(&one, &two, "x").data(), nullptr, true, {}, false, true));
}

// A foreign key as a stream can never carry one; made by hand to reach every refusal.
class TForeignKeyDef : public TABSConstraintDef {
 public:
  TForeignKeyDef() : TABSConstraintDef(ctFK) {}
  void SetTableName(UnicodeStringView) override {}
  // Returns a reference, so the empty name has to be a member that lives as long as the
  // definition.
  const UnicodeString& TableName() const override { return FNone; }
  UnicodeString FNone;
};

// Creating, copying, linking, naming and checking each refuse the foreign key with a code of their
// own, so a failure shows which stage let it through.
TEST_F(TFixture, ForeignKeysAreRefusedEverywhere) {
  TABSConstraintDefs defs;
  defs.InternalAdd(new TForeignKeyDef);
  TTestTable other(&db);
  other.SetTableName(u"o");
  TABSFieldDefs f;
  f.AddCreated()->SetFieldDefDataType(aftInteger, 0);
  TABSIndexDefs i;
  EXPECT_EQ(NativeCode([&] { other.CreateTable(nullptr, f, i, defs); }), 30058);
  TABSConstraintDefs copy;
  EXPECT_EQ(NativeCode([&] { copy.Assign(defs); }), 30035);
  auto* fk = new TForeignKeyDef;
  // Added to the definitions of a table that already exists, past the refusal in CreateTable, so
  // that the later stages meet it too.
  table->ConstraintManager()->ConstraintDefs().InternalAdd(fk);
  EXPECT_EQ(NativeCode([&] { table->ConstraintManager()->LinkObjectId(*fk); }), 30037);
  EXPECT_EQ(NativeCode([&] { table->ConstraintManager()->FillConstraintAutoNames(); }), 30038);
  const int32_t one = 1, two = 2;
  auto r = Record(&one, &two, "x");
  // The record satisfies the other constraints and the sixth argument asks for a plain result, yet
  // the foreign key still raises.
  EXPECT_EQ(
      NativeCode([&] { table->ConstraintManager()->CheckConstraints(0, r.data(), nullptr, true, {}, false, true); }),
      30036);
}

TEST_F(TFixture, UnnamedConstraintsGetDistinctNames) {
  TTestTable other(&db);
  // The table name goes into the automatic constraint names, as $t$ in the one expected below.
  other.SetTableName(u"t");
  TABSFieldDefs f;
  f.AddCreated()->SetName(u"c");
  f.GetFieldDef(0)->SetFieldDefDataType(aftInteger, 0);
  TABSIndexDefs i;
  TABSConstraintDefs c;
  c.AddNotNull()->SetNames(u"c", u"", u"");
  c.AddNotNull()->SetNames(u"c", u"", u"");
  other.CreateTable(nullptr, f, i, c);
  const auto& defs = other.ConstraintManager()->ConstraintDefs();
  const UnicodeString first = defs.GetDef(0)->Name(), second = defs.GetDef(1)->Name();
  EXPECT_EQ(first, u"$C_NotNull$t$c");
  // Tests that the second name begins with the first. What follows has to be at least one
  // character, and digits only.
  EXPECT_EQ(second.rfind(first, 0), 0u);
  EXPECT_GT(second.size(), first.size());
  for (char16_t ch : second.substr(first.size())) EXPECT_TRUE(ch >= u'0' && ch <= u'9');
}

TEST_F(TFixture, ForeignKeysAndUnknownIndexesAreRefused) {
  TABSConstraintDefs c;
  // The index list passed to CreateTable is empty, so linking this constraint finds no such name
  // and creation stops with 30326.
  c.AddUnique()->SetIndexName(u"NOPE");
  TTestTable other(&db);
  TABSFieldDefs f;
  f.AddCreated()->SetFieldDefDataType(aftInteger, 0);
  TABSIndexDefs i;
  EXPECT_EQ(NativeCode([&] { other.CreateTable(nullptr, f, i, c); }), 30326);
}

TEST_F(TFixture, AutoIncrementCounters) {
  TABSFieldDefs& defs = table->FieldManager()->FieldDefs();
  auto* f = defs.GetFieldDef(0);
  f->AdvancedFieldType = aftAutoIncInteger;
  f->AutoincIncrement = 0;
  // The minimum is not where counting starts; it is where a cycled counter goes on after the
  // maximum.
  f->AutoincMinValue = 5;
  f->AutoincMaxValue = 100;
  f->AutoincInitialValue = 98;
  table->FieldManager()->InitLastAutoIncValues();
  EXPECT_EQ(table->FieldManager()->IncrementLastAutoinc(0), 99);  // increment 0 counts by 1
  EXPECT_EQ(table->FieldManager()->IncrementLastAutoinc(0), 100);
  // Asked twice to show that a refused increment does not wrap the counter or let the next call
  // through.
  EXPECT_EQ(NativeCode([&] { table->FieldManager()->IncrementLastAutoinc(0); }), 20160);
  EXPECT_EQ(NativeCode([&] { table->FieldManager()->IncrementLastAutoinc(0); }), 20160);
  f->AutoincCycled = true;
  // Back to 98, then 99 and 100; the third increment passes the maximum and, now that the field
  // cycles, gives the minimum 5.
  table->FieldManager()->InitLastAutoIncValues();
  table->FieldManager()->IncrementLastAutoinc(0);
  table->FieldManager()->IncrementLastAutoinc(0);
  EXPECT_EQ(table->FieldManager()->IncrementLastAutoinc(0), 5);
  // The table has fields 0 to 2, so 3 is the first number out of range.
  EXPECT_EQ(NativeCode([&] { table->FieldManager()->IncrementLastAutoinc(3); }), 30402);

  TTestSession s;
  // A maximum of 0 means no limit, which the values of 1000 and more below depend on.
  f->AutoincMaxValue = 0;
  table->FieldManager()->InitLastAutoIncValues();  // 98
  auto r = Record(nullptr, nullptr, "x");
  // Field 0 is NULL in this record, so it receives the next counter value, 98 + 1 = 99, and the
  // counter keeps it.
  table->FieldManager()->ApplyAutoincsToRecordBuffer(&s, r.data());
  EXPECT_EQ(TTestIndex::Key(r.data()), 99);
  EXPECT_EQ(table->FieldManager()->GetLastAutoinc(&s, 0), 99);
  const int32_t thousand = 1000, minus = -1;
  // A given value moves the counter only upwards: 1000 raises it, 999 leaves it at 1000. The -1 is
  // read as an unsigned 32-bit number, 4294967295, and so counts as higher. The rows depend on
  // each other and on their order.
  for (const auto& [given, last] :
       {std::pair{thousand, 1000LL}, std::pair{thousand - 1, 1000LL}, std::pair{minus, 4294967295LL}}) {
    auto g = Record(&given, nullptr, "x");
    table->FieldManager()->ApplyAutoincsToRecordBuffer(&s, g.data());
    EXPECT_EQ(table->FieldManager()->LastAutoIncValues()[0], last) << given;
  }
  TTestSession multi;
  multi.FMultiUser = true;
  // In multi-user mode the manager does not answer from its own counters but refuses with 30012.
  EXPECT_EQ(NativeCode([&] { table->FieldManager()->GetLastAutoinc(&multi, 0); }), 30012);

  uint8_t buf[64];
  int32_t off = 0;
  table->FieldManager()->SaveMostUpdated(buf, off);
  // Each field takes 8 bytes, whether it counts or not, behind 4 leading bytes: 28 in all.
  // LoadMostUpdated has to read the same layout.
  EXPECT_EQ(off, 4 + 8 * 3);
  // Puts the counter back to 98, so that the large value found after loading can only come from
  // the buffer.
  table->FieldManager()->InitLastAutoIncValues();
  off = 0;
  table->FieldManager()->LoadMostUpdated(buf, off);
  EXPECT_EQ(table->FieldManager()->LastAutoIncValues()[0], 4294967295LL);
}

TEST_F(TFixture, DefaultsAndBufferForms) {
  TABSFieldDefs& defs = table->FieldManager()->FieldDefs();
  defs.GetFieldDef(1)->DefaultValue.SetAsInteger(7);
  defs.GetFieldDef(2)->DefaultValue.SetAsAnsiString("toolong");
  // Bytes of 0xFF set all the NULL flags, so each field is open to its default.
  std::vector<uint8_t> r(size_t(table->GetRecordBufferSize()), 0xFF);
  // The default has 7 characters for a field of 5. It is accepted when set and refused with 20056
  // only when applied to a record.
  EXPECT_EQ(NativeCode([&] { table->FieldManager()->ApplyDefaultValuesToRecordBuffer(nullptr, r.data()); }), 20056);
  defs.GetFieldDef(2)->DefaultValue.SetAsAnsiString("ok");
  table->FieldManager()->ApplyDefaultValuesToRecordBuffer(nullptr, r.data());
  int32_t b = 0;
  EXPECT_TRUE(GetFieldDataFromRecordBuffer(1, defs, &b, r.data()));
  EXPECT_EQ(b, 7);
  EXPECT_TRUE(IsFieldNull(r.data(), 0));  // no default: untouched
  auto r1 = Record(nullptr, &b, "x"), r2 = r1;
  EXPECT_TRUE(table->FieldManager()->CompareRecordBuffers(r1.data(), r2.data()));
  // The integer 7 lies in memory as 07 00 00 00, and this changes the third byte. A comparison
  // that stopped at a zero byte, as one for texts does, would miss it.
  r2[defs[1]->MemoryOffset + 2] = 1;  // behind a zero byte of the integer
  EXPECT_FALSE(table->FieldManager()->CompareRecordBuffers(r1.data(), r2.data()));
  // Field 3 is one past the last. Reading and writing refuse it with different codes.
  EXPECT_EQ(NativeCode([&] { GetFieldDataFromRecordBuffer(3, defs, &b, r.data()); }), 10000);
  EXPECT_EQ(NativeCode([&] { SetFieldDataToRecordBuffer(3, defs, &b, r.data()); }), 10004);
  EXPECT_EQ(NativeCode([&] { BuffersEqual(nullptr, r.data(), 1); }), 10122);
  EXPECT_EQ(NativeCode([&] { BuffersEqual(r.data(), nullptr, 1); }), 10123);
  SetFieldDataToRecordBuffer(2, defs, "", r.data());  // an empty text is NULL
  // With no place to put the value the call only tells whether there is one.
  EXPECT_FALSE(GetFieldDataFromRecordBuffer(2, defs, nullptr, r.data()));
  // The field holds 5 characters, so "abcdefghij" is stored as "abcde" with its end behind it.
  char text[16] = "abcdefghij";  // longer than the field: cut and terminated
  SetFieldDataToRecordBuffer(2, defs, text, r.data());
  char out[16] = {};
  GetFieldDataFromRecordBuffer(2, defs, out, r.data());
  EXPECT_STREQ(out, "abcde");
}

TEST(ABSFieldManager, BLOBKeepsItsSixByteReferenceOnDisk) {
  TTestDatabase db;
  TTestTable t(&db);
  TABSBaseFieldManager m(&t);
  m.FieldDefs().AddCreated()->SetFieldDefDataType(aftBlob, 0);
  m.RecalcFieldOffsets();
  // One flag byte and 10 bytes of BLOB field in memory, against one flag byte and 6 bytes on disk.
  uint8_t mem[11], disk[7], back[11];
  for (int i = 0; i < 11; ++i) mem[i] = uint8_t(i + 1);
  // Clears the flag byte, so that the field is not NULL.
  mem[0] = 0;
  m.MemRecordBufferToDiskRecordBuffer(mem, disk);
  m.DiskRecordBufferToMemRecordBuffer(disk, back);
  EXPECT_EQ(std::memcmp(back, mem, 7), 0);
  // The four bytes that the disk form does not carry were 8 to 11 and have to come back as zeros,
  // not as whatever the buffer held.
  EXPECT_EQ(back[7] | back[8] | back[9] | back[10], 0);
  m.FieldDefs().GetFieldDef(0)->BLOBBlockSize = 0;
  // The block size is checked when the manager looks for BLOB fields, and 0 is refused with 10421.
  EXPECT_EQ(NativeCode([&] { m.BlobFieldsPresent(); }), 10421);
}

// Records of integers, BLOB references and texts read back field by field:
// every field's disk bytes, and zeros where memory holds more than the disk,
// with few fields and with more runs than the converter keeps at once.
TEST(ABSFieldManager, DiskRecordsConvertBackFieldByField) {
  for (int32_t fields : {5, 41}) {
    TTestDatabase db;
    TTestTable t(&db);
    TABSBaseFieldManager m(&t);
    for (int32_t i = 0; i < fields; ++i) {
      static const TABSAdvancedFieldType kTypes[] = {aftInteger, aftBlob, aftString, aftBlob, aftDouble};
      // Five types take turns, and each third of five is a text of 13 characters. With 41 fields
      // that makes eight full rounds and one more integer.
      m.FieldDefs().AddCreated()->SetFieldDefDataType(kTypes[i % 5], i % 5 == 2 ? 13 : 0);
    }
    m.RecalcFieldOffsets();
    const TABSFieldDefs& defs = m.FieldDefs();
    std::vector<uint8_t> mem(size_t(defs.GetMemoryRecordBufferSize())), disk(size_t(defs.GetDiskRecordBufferSize()));
    for (size_t i = 0; i < mem.size(); ++i) mem[i] = uint8_t(i * 7 + 1);
    // The pattern would leave a text without an end, and the way back from disk refuses such a
    // record. The last byte of each text field is therefore zero.
    for (int32_t i = 2; i < fields; i += 5) mem[size_t(defs[i]->MemoryOffset + defs[i]->MemoryDataSize - 1)] = 0;
    m.MemRecordBufferToDiskRecordBuffer(mem.data(), disk.data());
    // back starts with 0xEE, so a byte that the converter forgets to write shows up against the
    // zeros in want.
    std::vector<uint8_t> back(mem.size(), 0xEE), want(mem.size(), 0);
    std::memcpy(want.data(), mem.data(), size_t(defs.NullBitmapSize()));
    // Copies only as many bytes as the disk keeps. The rest of a BLOB field stays zero in want, as
    // it must in back.
    for (int32_t i = 0; i < fields; ++i)
      std::memcpy(want.data() + defs[i]->MemoryOffset, mem.data() + defs[i]->MemoryOffset,
                  size_t(defs[i]->DiskDataSize));
    m.DiskRecordBufferToMemRecordBuffer(disk.data(), back.data());
    EXPECT_EQ(back, want) << fields;
  }
}

// A text read from a file ends within its field, else the record is
// refused before any reader looks for the end; a NULL field's bytes do not
// matter.
TEST(ABSFieldManager, ADiskRecordWithATextThatDoesNotEndIsRefused) {
  TTestDatabase db;
  TTestTable t(&db);
  TABSBaseFieldManager m(&t);
  // Each text has room for its end: s takes 5 + 1 = 6 bytes, and w takes (3 + 1) * 2 = 8.
  AddFields(m.FieldDefs(), {{u"n", aftInteger, 0}, {u"s", aftString, 5}, {u"w", aftWideString, 3}});
  m.RecalcFieldOffsets();
  const TABSFieldDefs& defs = m.FieldDefs();
  const TABSFieldDef &s = *defs[1], &w = *defs[2];
  struct TCase {
    // For s, 5 bytes leave the sixth as its end and 6 leave none. For w, 6 bytes leave the last
    // character zero, while 7 make it 0x0078, which is no end although its second byte is zero.
    int32_t Field, Filled;  // bytes of the field overwritten from its start
    bool Null;
    int32_t Code;
  } cases[] = {{1, 5, false, 0},
               {1, 6, false, 20320},
               {1, 6, true, 0},
               // a zero byte inside the last character is not its end
               {2, 6, false, 0},
               {2, 7, false, 20320},
               {2, 8, false, 20320},
               {2, 8, true, 0}};
  for (const TCase& c : cases) {
    // The disk record starts zeroed, so the bytes behind the filled ones are the end of the text,
    // and the field not under test is an empty text.
    std::vector<uint8_t> disk(size_t(defs.GetDiskRecordBufferSize()), 0), mem(size_t(defs.GetMemoryRecordBufferSize()));
    const TABSFieldDef& f = c.Field == 1 ? s : w;
    std::memset(disk.data() + f.DiskOffset, 'x', size_t(c.Filled));
    SetFieldNull(disk.data(), c.Field, c.Null);
    EXPECT_EQ(NativeCode([&] { m.DiskRecordBufferToMemRecordBuffer(disk.data(), mem.data()); }), c.Code)
        << c.Field << " " << c.Filled;
  }
}

TEST_F(TFixture, TableDataSeams) {
  TABSIndexDefs none;
  EXPECT_EQ(db.TableExists(u"T"), true);
  TTestTable empty(&db);
  // CreateTable was not called on this table, so it has no fields to take a record size from.
  EXPECT_EQ(NativeCode([&] { empty.GetRecordBufferSize(); }), 10131);
  table->OpenTable(reinterpret_cast<TABSCursor*>(&none));
  // An open cursor blocks both renaming and a plain delete, each with its own code. The true in
  // the next delete gets past that check.
  EXPECT_EQ(NativeCode([&] { table->RenameTable(u"u", nullptr); }), 10150);
  EXPECT_EQ(NativeCode([&] { table->DeleteTable(nullptr, false); }), 20017);
  table->DeleteTable(nullptr, true);
  // Takes the same pointer as OpenTable did, since the table recognises its cursors by address.
  // With none left, the rename below goes through.
  table->CloseTable(reinterpret_cast<TABSCursor*>(&none));
  table->RenameTable(u"u", nullptr);
  EXPECT_FALSE(db.TableExists(u"t"));
  EXPECT_EQ(NativeCode([&] { table->RenameField(u"zz", u"y"); }), 30343);
  // The new name B clashes with the existing field b, as field names are compared without regard
  // to case.
  EXPECT_EQ(NativeCode([&] { table->RenameField(u"a", u"B"); }), 30344);
  table->RenameField(u"A", u"x");
  // Index columns keep the field's name, so a rename has to reach them as well, or PK would refer
  // to a field that is gone.
  EXPECT_EQ(table->IndexManager()->IndexDefs().GetIndexDef(0)->GetIndexColumn(0)->FieldName, u"x");
}

TEST(ABSSession, NamedObjectsAndTransactions) {
  TTestSession s;
  s.SetObject(new TABSSessionNamedObject(U8("Счётчик")));
  // The name differs from the one before only in case, also outside ASCII, so it replaces that
  // object and the count stays 1.
  s.SetObject(new TABSSessionNamedObject(U8("СЧЁТЧИК")));
  EXPECT_EQ(s.NamedObjectCount(), 1);
  s.SetObject(new TABSSessionNamedObjectSequenceValue(4, 10));
  // A sequence value with the same id replaces the earlier one, so 11 is found and not 10.
  s.SetObject(new TABSSessionNamedObjectSequenceValue(4, 11));
  EXPECT_EQ(static_cast<TABSSessionNamedObjectSequenceValue*>(s.GetObjectByID(4))->FValue, 11);
  s.DeleteObject(4);
  EXPECT_EQ(s.GetObjectByID(4), nullptr);
  EXPECT_EQ(NativeCode([&] { s.Commit(false); }), 20229);
  EXPECT_EQ(NativeCode([&] { s.Rollback(); }), 20229);
  s.StartTransaction();
  s.Commit(false);
  EXPECT_FALSE(s.InTransaction());
  // The session was not connected to a database, and both calls are expected to return without
  // raising.
  s.DeleteDatabase();
  s.RenameDatabase(u"x");
}

TEST(ABSScanSearch, ConditionsAndRenumbering) {
  TABSScanSearchConditionArray a;
  TABSScanSearchCondition c(true);
  // The condition has no key buffer yet, and adding it is refused with 10388.
  EXPECT_EQ(NativeCode([&] { a.AddCondition(c); }), 10388);
  uint8_t key[4] = {1, 2, 3, 4};
  c.KeyRecordBuffer = key;
  c.KeyRecordBufferSize = 4;
  c.IndexID = 1;
  for (int i = 0; i < 5; ++i) {
    c.CreatedFromExpression = i == 0 || i == 3;
    a.AddCondition(c);
  }
  // Adding copies the key bytes, so the caller may reuse or free its buffer; this loop adds the
  // same condition object five times.
  EXPECT_NE(a[0]->KeyRecordBuffer, key);
  EXPECT_EQ(std::memcmp(a[0]->KeyRecordBuffer, key, 4), 0);
  int32_t start = 2, end = 4;
  // Conditions 0 and 3 go, and the old 1, 2 and 4 become 0, 1 and 2. The range passed by reference
  // follows: start moves from 2 to 1, end from 4 to 2.
  a.RemoveUnusedConditionsCreatedFromExpressions(start, end);
  EXPECT_EQ(a.Count(), 3);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 2);
  EXPECT_EQ(NativeCode([&] { a.Delete(5); }), 10413);
}

TEST_F(TFixture, IndexManagerTemporaryIndexesAndMaintenance) {
  TTestSession session;
  // The same number as in the page change and the rollback further down, which is how the rollback
  // finds this session's cursor.
  session.FSessionID = 3;
  TTestCursor cursor;
  cursor.FSession = &session;
  cursor.FFieldDefs->Assign(table->FieldManager()->FieldDefs());
  bool created = false;
  const UnicodeString name = table->FindOrCreateIndex(&cursor, {u"c"}, {u"ASC"}, {u"CASE"}, created);
  EXPECT_TRUE(created);
  EXPECT_EQ(name.rfind(u"TEMPORARY_INDEX_{", 0), 0u);
  // The same columns, directions and case rule find the index just made, even with the column in
  // another case, so no second one is built.
  EXPECT_EQ(table->FindOrCreateIndex(&cursor, {u"C"}, {u"ASC"}, {u"CASE"}, created), name);
  EXPECT_FALSE(created);
  EXPECT_TRUE(table->IndexExists(&cursor, {u"c"}, {u"ASC"}, {u"CASE"}));
  const auto* temp = table->IndexManager()->IndexDefs().GetIndexDefByName(name);
  ASSERT_NE(temp, nullptr);
  EXPECT_TRUE(temp->Temporary);
  EXPECT_EQ(temp->SessionID, 3);
  // Temporary indexes get no constraint; a unique one does.
  EXPECT_EQ(table->ConstraintManager()->ConstraintDefs().Count(), 3);
  TABSIndexDef unique;
  unique.SetName(u"UX");
  unique.Unique = true;
  unique.AssignByNames({u"c"}, {u""}, {u""});
  table->AddIndex(unique, &cursor);
  EXPECT_EQ(table->ConstraintManager()->ConstraintDefs().Count(), 4);
  // AddIndex leaves the new id in the definition it was given; without it the index could not be
  // named here. Its constraint goes together with the index.
  table->DeleteIndex(unique.ObjectID, &cursor);
  EXPECT_EQ(table->ConstraintManager()->ConstraintDefs().Count(), 3);

  // A rollback rebuilds the temporary indexes of the session's cursors
  // once the table has changed since they were built.
  table->OpenTable(&cursor);
  gCalls.clear();
  db.Rollback(3);
  EXPECT_TRUE(gCalls.empty());
  // Makes the table look changed since the temporary index was built, which is the condition for a
  // rebuild.
  static_cast<TTestRecordManager*>(table->RecordManager())->FTableState = 9;
  db.Rollback(4);
  EXPECT_TRUE(gCalls.empty());  // another session's
  // The page changes are discarded before the indexes are rebuilt.
  TABSMemoryPageManager pages;
  db.SetPageManager(&pages);
  gPages = &pages;
  pages.PutPage(pages.AddPage(3, 1));
  // Starts as true, so that the false expected below proves the rebuild has run and has looked.
  gChangesAtRebuild = true;
  db.Rollback(3);
  // One call only: the temporary index is rebuilt and the primary key is left alone.
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].rfind("rebuild:", 0), 0u);
  EXPECT_FALSE(gChangesAtRebuild);
  EXPECT_FALSE(pages.HasSessionChanges(3));
  db.SetPageManager(nullptr);
  gPages = nullptr;
  table->CloseTable(&cursor);

  // A record that can no longer be read leaves every index untouched.
  gCalls.clear();
  table->IndexManager()->DeleteRecord(&cursor);
  EXPECT_TRUE(gCalls.empty());

  gCalls.clear();
  table->EmptyTable(nullptr);
  // The two are PK and the temporary index; UX was deleted above. With no cursor given, both are
  // emptied under session -2.
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0].substr(gCalls[0].size() - 3), ":-2");
}

TEST_F(TFixture, DatabaseFreesItsTablesAndFindsNamesByLocaleCase) {
  // On the heap, so that the test decides when the database goes while the cursor still exists.
  auto* db2 = new TTestDatabase;
  TTestCursor cursor;
  cursor.FTableName = U8("Клиенты");
  TABSTableData* t = db2->FindOrCreateTableData(&cursor);
  t->OpenTable(&cursor);
  cursor.FTableName = U8("КЛИЕНТЫ");
  EXPECT_EQ(db2->FindTableData(&cursor), t);
  EXPECT_EQ(db2->FindOrCreateTableData(&cursor), t);
  EXPECT_TRUE(db2->TableExists(U8("клиенты")));
  // The lookups in another case added nothing: there is still the one table.
  EXPECT_EQ(db2->TableDataList().size(), 1u);
  delete db2;  // the table data goes with it, cursor and all
}

TEST_F(TFixture, RecordBitmap) {
  EXPECT_EQ(NativeCode([] { TABSRecordBitmap b(nullptr); }), 10425);
  TABSRecordBitmap b(table);
  // A new bitmap has the state -1, which does not match the table's, so it counts as outdated
  // until it is given the current state.
  EXPECT_EQ(b.TableState(), -1);
  EXPECT_TRUE(b.Outdated());
  b.SetTableState(table->RecordManager()->TableState());
  EXPECT_FALSE(b.Outdated());
  for (int32_t p : {2, 5, 9}) b.ShowRecord({p, 0});
  b.HideRecord({5, 0});
  // The size follows the highest page shown, 9 + 1 = 10, and hiding page 5 does not shrink it. The
  // record count covers visible ones only, pages 2 and 9.
  EXPECT_EQ(b.Size(), 10);
  EXPECT_EQ(b.GetRecordCount(), 2);
  // Record numbers count visible records from 1, so page 9 is number 2. A page beyond the size
  // gives -1 instead of an error.
  EXPECT_EQ(b.GetRecNoByRecordID({9, 0}), 2);
  EXPECT_EQ(b.GetRecNoByRecordID({40, 0}), -1);
  EXPECT_EQ(b.GetRecordIDByRecNo(1).PageNo, 2);
  EXPECT_TRUE(b.IsRecordVisible({2, 0}));
  EXPECT_FALSE(b.IsRecordVisible({5, 0}));
  TABSPageItemID found{};
  // Searches onward from page 2 without counting it, and skips the hidden page 5. From page 9
  // there is nothing further.
  ASSERT_TRUE(b.FindRecord(false, true, {2, 0}, found));
  EXPECT_EQ(found.PageNo, 9);
  EXPECT_FALSE(b.FindRecord(false, true, {9, 0}, found));
  b.SetActive(true);
  b.SetIndexBased(true);
  // In index-based mode showing a single record drops the whole bitmap: it turns inactive and its
  // size falls to 0.
  b.ShowRecord({1, 0});
  EXPECT_FALSE(b.Active());
  EXPECT_EQ(b.Size(), 0);
}

}  // namespace
}  // namespace qd4
