// Definitions and the table metadata stream: golden bytes, round trips,
// lookups, FindIndex, record layout, and damaged streams.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "db/core/ABSException.h"
#include "db/core/ABSStreams.h"
#include "db/core/tests/ABSNativeCode.h"
#include "db/schema/ABSConstraintDefs.h"
#include "db/schema/ABSFieldDefs.h"
#include "db/schema/ABSIndexDefs.h"
#include "db/schema/fuzz/MetadataFuzz.h"
#include "db/schema/tests/ABSTestFields.h"

namespace qd4 {
namespace {

using Bytes = std::vector<uint8_t>;

// Gives the stored form of a single definition or of a whole list, which the tests compare byte by
// byte.
template <class T>
Bytes Save(const T& Obj) {
  TABSMemoryStream s;
  Obj.SaveToStream(s);
  return Bytes(s.Buffer(), s.Buffer() + s.Size());
}

// Empties the stream first and rewinds it after writing, so that reading starts at the first byte
// of b.
void Load(TABSStream& s, const Bytes& b) {
  s.SetSize(0);
  s.Write(b.data(), int64_t(b.size()));
  s.Seek(0, soBeginning);
}

// Bytes left unread after the load raise nothing here; the round trips catch them by saving Obj
// again and comparing.
template <class T>
void LoadInto(T& Obj, const Bytes& b) {
  TABSMemoryStream s;
  Load(s, b);
  Obj.LoadFromStream(s);
}

void Append(Bytes& b, std::initializer_list<uint8_t> x) { b.insert(b.end(), x); }
// Builds the integer by hand instead of calling WriteInt32, so the expected bytes do not depend on
// the code under test. 20 becomes 14 00 00 00 in hex.
void AppendI32(Bytes& b, int32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
void AppendI64(Bytes& b, int64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(uint8_t(uint64_t(v) >> (8 * i)));
}

TEST(ABSFieldDef, GoldenBytesOfAnIntegerFieldAndRoundTrip) {
  TABSFieldDef f;
  f.SetName(u"ID");
  f.ObjectID = 5;
  f.SetFieldDefDataType(aftInteger, 0);
  Bytes expected;
  Append(expected, {2, 'I', 'D'});
  AppendI32(expected, 5);
  Append(expected, {bftSignedInt32, aftInteger});
  AppendI32(expected, 0);
  // The four 64-bit values are increment 1, initial 0, minimum 0 and the largest maximum, followed
  // by the cycled byte.
  AppendI64(expected, 1);
  AppendI64(expected, 0);
  AppendI64(expected, 0);
  AppendI64(expected, INT64_MAX);
  Append(expected, {0});
  // A null default is only its type and the flag 255; no size or data follows.
  Append(expected, {bftUnknown, 255});  // null default
  EXPECT_EQ(Save(f), expected);

  TABSFieldDef g;
  LoadInto(g, expected);
  EXPECT_EQ(g.Name(), u"ID");
  EXPECT_EQ(g.ObjectID, 5);
  EXPECT_EQ(g.BaseFieldType, bftSignedInt32);
  // The memory size is not in the record, so a 4 here shows that loading works it out again from
  // the stored type.
  EXPECT_EQ(g.MemoryDataSize, 4);
  EXPECT_TRUE(g.DefaultValue.IsNull());
  EXPECT_EQ(Save(g), expected);
}

TEST(ABSFieldDef, BLOBRecordCarriesItsSettingsAndTakesSixDiskBytes) {
  TABSFieldDef f;
  f.SetName(u"Doc");
  f.SetFieldDefDataType(aftBlob, 0);
  f.BLOBCompressionAlgorithm = acaZLIB;
  f.BLOBCompressionMode = 6;
  f.BLOBBlockSize = 4096;
  f.DefaultValue.SetAsWideString(u"x");
  // A BLOB column takes 6 bytes in a disk record but 10 in a memory record; the offset test below
  // counts on both numbers.
  EXPECT_EQ(f.DiskDataSize, 6);
  EXPECT_EQ(f.MemoryDataSize, 10);
  const Bytes b = Save(f);
  // Name 4, ObjectID 4, types 2, size 4, then the three BLOB settings.
  EXPECT_EQ(b[14], acaZLIB);
  EXPECT_EQ(b[15], 6);
  // 4096 is 1000 in hex, so its little-endian bytes are 00 10 00 00, beginning at offset 16 after
  // the two one-byte settings.
  EXPECT_EQ(b[16], 0x00);
  EXPECT_EQ(b[17], 0x10);
  TABSFieldDef g;
  LoadInto(g, b);
  EXPECT_EQ(g.BLOBBlockSize, 4096);
  EXPECT_EQ(g.DefaultValue.AsWideString(), u"x");
  EXPECT_EQ(Save(g), b);

  // Name and default are the same as in f, so the sizes differ only by the settings: 1 + 1 + 4
  // bytes.
  TABSFieldDef n;  // a number column has no BLOB settings: 6 bytes shorter
  n.SetName(u"Doc");
  n.SetFieldDefDataType(aftInteger, 0);
  n.DefaultValue.SetAsWideString(u"x");
  EXPECT_EQ(Save(n).size() + 6, b.size());
}

// An unknown advanced type and an unknown base type raise different codes, and both are pinned.
TEST(ABSFieldDef, UnsupportedTypesRaise) {
  TABSFieldDef f;
  EXPECT_EQ(NativeCode([&] { f.SetFieldDefDataType(aftUnknown, 0); }), 30007);
  EXPECT_EQ(NativeCode([&] { f.SetFieldDefDataType(bftUnknown, 0); }), 30008);
}

TEST(ABSFieldDefs, NullBitmapAndOffsets) {
  // One bit per field, rounded up to whole bytes. The cases sit on both sides of each step: 8
  // fields need 1 byte, 9 need 2, 17 need 3.
  struct Case {
    int Fields;
    int Bitmap;
  } cases[] = {{0, 0}, {1, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 3}};
  for (const auto& c : cases) {
    TABSFieldDefs defs;
    for (int i = 0; i < c.Fields; ++i) {
      auto* f = defs.AddCreated();
      f->SetName(u"F" + UnicodeString(1, char16_t(u'a' + i)));
      // Even positions are integers of 4 bytes, odd ones BLOBs, so the memory and disk offsets
      // drift apart from the third field on.
      f->SetFieldDefDataType(i % 2 ? aftBlob : aftInteger, 0);
    }
    defs.RecalcFieldOffsets();
    EXPECT_EQ(defs.NullBitmapSize(), c.Bitmap) << c.Fields;
    if (c.Fields) {
      EXPECT_EQ(defs[0]->MemoryOffset, c.Bitmap);
      EXPECT_EQ(defs[0]->DiskOffset, c.Bitmap);
    }
    // The third field follows one integer and one BLOB. With 8 fields and a 1-byte bitmap that is
    // 1 + 4 + 10 = 15 in memory and 1 + 4 + 6 = 11 on disk.
    if (c.Fields > 2) {
      EXPECT_EQ(defs[2]->MemoryOffset, c.Bitmap + 4 + 10);
      EXPECT_EQ(defs[2]->DiskOffset, c.Bitmap + 4 + 6);
    }
    // An odd count gives the extra field to the integers: 17 fields are 9 integers and 8 BLOBs, so
    // 3 + 36 + 80 = 119 bytes in memory and 3 + 36 + 48 = 87 on disk.
    const int blobs = c.Fields / 2, ints = c.Fields - blobs;
    EXPECT_EQ(defs.GetMemoryRecordBufferSize(), c.Bitmap + 4 * ints + 10 * blobs);
    EXPECT_EQ(defs.GetDiskRecordBufferSize(), c.Bitmap + 4 * ints + 6 * blobs);
  }
}

TEST(ABSMetaObjectDefs, LookupsCopiesAndDuplicates) {
  TABSFieldDefs defs;
  defs.AddCreated()->SetName(U8("Сумма"));
  defs.AddCreated()->SetName(u"Name");
  defs.GetFieldDef(1)->ObjectID = 42;
  // Cyrillic names cannot be settled by the ASCII comparison, so this lookup goes through the
  // locale's upper-casing.
  EXPECT_EQ(defs.GetDefNumberByName(U8("СУММА")), 0);
  // Passes the Cyrillic name first, which needs the full case mapping, and then matches by the
  // ASCII path.
  EXPECT_EQ(defs.GetDefNumberByName(u"nAmE"), 1);
  EXPECT_EQ(defs.GetDefNumberByName(u"Other"), -1);
  EXPECT_EQ(defs.GetDefByObjectId(42), defs.GetDef(1));
  EXPECT_EQ(defs.GetDefByObjectId(7), nullptr);

  TABSFieldDefs copy;
  copy.Assign(defs);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy[1]->ObjectID, 42);

  // SetName does not look for duplicates, so the list accepts the name; the clash shows only when
  // Assign copies it after the first one.
  defs.AddCreated()->SetName(U8("сумма"));  // same name by the locale's case rules
  EXPECT_EQ(NativeCode([&] { copy.Assign(defs); }), 10424);

  // The base list does not know which kind of definition to create, so it must raise.
  TABSMetaObjectDefs base;
  EXPECT_EQ(NativeCode([&] { base.InternalAddCreated(); }), 30339);
  // Brings the duplicate to the front, where Delete then frees it and leaves the first two
  // definitions.
  defs.Move(2, 0);
  EXPECT_EQ(defs[0]->Name(), U8("сумма"));
  defs.Delete(0);
  EXPECT_EQ(defs.Count(), 2);
  EXPECT_EQ(TABSFieldDef().Name().size(), 0u);
  TABSFieldDef longName;
  longName.SetName(UnicodeString(300, u'x'));
  EXPECT_EQ(longName.Name().size(), 255u);
}

TEST(ABSIndexDef, GoldenBytesAndTemporaryIndexesAreNotStored) {
  TABSIndexDefs defs;
  auto* i = defs.AddCreated();
  i->SetName(u"PK");
  i->ObjectID = 3;
  i->Unique = i->Primary = true;
  i->RootPageNo = 17;
  i->AssignByNames({u"ID"}, {u"DESC"}, {u"NO_CASE"});
  auto* t = defs.AddCreated();
  t->SetName(u"TMP");
  t->Temporary = true;
  Bytes expected;
  // The count is 1 although the list holds two indexes, because the temporary one is left out of
  // both the count and the records.
  AppendI32(expected, 1);
  Append(expected, {2, 'P', 'K'});
  AppendI32(expected, 3);
  Append(expected, {itBTree, 1, 1});
  // The column count comes before the root page number, and the columns follow them both.
  AppendI32(expected, 1);
  AppendI32(expected, 17);
  // The column is its name as a short string, then the Descending and CaseInsensitive flags, then
  // the key width as an int32.
  Append(expected, {2, 'I', 'D', 1, 1});
  AppendI32(expected, 20);
  EXPECT_EQ(Save(defs), expected);

  TABSIndexDefs back;
  LoadInto(back, expected);
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(back.LoadedCount(), 1);
  // Neither field is in the stream, so a loaded index shows their initial values.
  EXPECT_FALSE(back.GetIndexDef(0)->Temporary);
  EXPECT_EQ(back.GetIndexDef(0)->SessionID, -1);
  EXPECT_EQ(Save(back), expected);
}

TEST(ABSIndexDef, AssignByNamesWords) {
  TABSIndexDef d;
  // The second column uses lower-case words. They raise nothing but set neither flag, as only the
  // exact words count.
  d.AssignByNames({u"A", u"B", u"C"}, {u"DESC", u"desc", u"ASC"}, {u"NO_CASE", u"no_case", u"CASE"});
  EXPECT_TRUE(d.GetIndexColumn(0)->Descending);
  EXPECT_TRUE(d.GetIndexColumn(0)->CaseInsensitive);
  EXPECT_FALSE(d.GetIndexColumn(1)->Descending);
  EXPECT_FALSE(d.GetIndexColumn(1)->CaseInsensitive);
  EXPECT_EQ(d.GetIndexColumn(2)->MaxIndexedSize, 20);
  // The codes tell which list has the wrong length: 10278 the order words, 10279 the case words.
  EXPECT_EQ(NativeCode([&] { d.AssignByNames({u"A"}, {}, {u"CASE"}); }), 10278);
  EXPECT_EQ(NativeCode([&] { d.AssignByNames({u"A"}, {u"ASC"}, {}); }), 10279);
  d.SetColumnCount(1);
  EXPECT_EQ(d.ColumnCount(), 1);
}

TEST(ABSIndexDefs, FindIndex) {
  TABSFieldDefs fields;
  AddFields(fields, {{u"A", aftString, 10}, {u"N", aftInteger, 0}});
  TABSIndexDefs defs;
  // The id becomes the ObjectID, which FindIndex returns; it is not the position in the list.
  auto add = [&](int32_t id, TABSNameList names, TABSNameList ord, TABSNameList cs) {
    auto* d = defs.AddCreated();
    d->ObjectID = id;
    d->AssignByNames(names, ord, cs);
    return d;
  };
  add(1, {u"A", u"N"}, {u"ASC", u"ASC"}, {u"CASE", u"CASE"});
  add(2, {u"A"}, {u"DESC"}, {u"NO_CASE"});
  add(3, {u"N"}, {u"ASC"}, {u"NO_CASE"});
  add(4, {u"A"}, {u"ASC"}, {u"CASE"})->Temporary = true;
  // Position 3 holds the index with ObjectID 4. As a temporary index of session 7 it must stay
  // hidden from session 0.
  defs.GetIndexDef(3)->SessionID = 7;
  // An empty word leaves the order or the case of that column open. The field names in the first
  // case are lower-case to show that names ignore case, and the last case shows that empty lists
  // match no index.
  struct Case {
    TABSNameList Names, Ord, Cs;
    int32_t Session;
    int32_t Expected;
  } cases[] = {
      {{u"a", u"n"}, {u"ASC", u"ASC"}, {u"CASE", u"CASE"}, 0, 1},
      {{u"A"}, {u"DESC"}, {u"NO_CASE"}, 0, 2},
      {{u"A"}, {u"ASC"}, {u""}, 0, -1},  // index 1 is wider; 4 is another session's
      {{u"A"}, {u"ASC"}, {u""}, 7, 4},
      {{u"A"}, {u""}, {u"CASE"}, 0, -1},  // string column 2 is case-insensitive
      {{u"N"}, {u""}, {u"CASE"}, 0, 3},   // CASE does not bind a number column
      {{u"N"}, {u""}, {u"NO_CASE"}, 0, 3},
      {{u"A", u"N"}, {u"", u""}, {u"NO_CASE", u""}, 0, -1},
      {{}, {}, {}, 0, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(defs.FindIndex(&c.Names, &c.Ord, &fields, c.Session, &c.Cs), c.Expected) << c.Names.size();
  // The first three calls each pass one nil list and expect the code for that list. The last two
  // pass an empty list where one entry is due, first for the order words, then for the case words.
  TABSNameList one{u"A"}, none;
  EXPECT_EQ(NativeCode([&] { defs.FindIndex(nullptr, &one, &fields, 0, &one); }), 10389);
  EXPECT_EQ(NativeCode([&] { defs.FindIndex(&one, nullptr, &fields, 0, &one); }), 10390);
  EXPECT_EQ(NativeCode([&] { defs.FindIndex(&one, &one, &fields, 0, nullptr); }), 10391);
  EXPECT_EQ(NativeCode([&] { defs.FindIndex(&one, &none, &fields, 0, &one); }), 10276);
  EXPECT_EQ(NativeCode([&] { defs.FindIndex(&one, &one, &fields, 0, &none); }), 10277);
}

TEST(ABSConstraintDefs, GoldenBytesOfEachKind) {
  TABSConstraintDefs defs;
  auto* nn = defs.AddNotNull();
  nn->SetName(u"N1");
  nn->SetNames(u"c", u"t", u"s");
  nn->ColumnObjectID = 9;
  auto* ch = defs.AddCheck();
  ch->SetName(u"C1");
  ch->SetNames(u"c", u"t", u"");
  // Only the upper bound is set, so the record must show a null lower bound next to a real value.
  ch->MaxValue.SetAsInteger(100);
  auto* pk = defs.AddPK();
  pk->SetName(u"P");
  pk->SetTableName(u"t");
  pk->SetIndexName(u"I");
  pk->IndexObjectID = 2;
  pk->AddColumn(u"c", 9);
  auto* un = defs.AddUnique();
  un->SetName(u"U");

  Bytes e;
  AppendI32(e, 4);
  // not null: type, name, ObjectID 0, ids, counted names (1-byte N)
  Append(e, {ctNotNull, 2, 'N', '1'});
  // The ObjectID is 0 here, while the key records further down start with -1. Schema and table IDs
  // follow, then the column ID 9.
  AppendI32(e, 0);
  AppendI32(e, -1);
  AppendI32(e, -1);
  AppendI32(e, 9);
  // N counts the count byte: an empty name is 1, 0, and the name t is 2, 1, t.
  Append(e, {1, 0, 2, 1, 't', 2, 1, 'c'});
  // check: the same shape, then the two bounds
  Append(e, {ctCheck, 2, 'C', '1'});
  AppendI32(e, 0);
  AppendI32(e, -1);
  AppendI32(e, -1);
  AppendI32(e, -1);
  Append(e, {1, 0, 2, 1, 't', 2, 1, 'c'});
  // The null lower bound takes two bytes. The upper bound has the flag 0, then its size 4 and the
  // value 100.
  Append(e, {bftUnknown, 255, bftSignedInt32, 0});
  AppendI32(e, 4);
  AppendI32(e, 100);
  // primary key: ids, counted names (4-byte N), columns
  Append(e, {ctPK, 1, 'P'});
  AppendI32(e, -1);
  AppendI32(e, -1);
  AppendI32(e, -1);
  AppendI32(e, 2);
  // In key records N takes four bytes, so the empty schema name is 1 as an int32 and then the
  // count byte 0.
  AppendI32(e, 1);
  Append(e, {0});
  AppendI32(e, 2);
  Append(e, {1, 't'});
  AppendI32(e, 2);
  Append(e, {1, 'I'});
  // One column follows: its ID 9, then its name in the same four-byte form.
  AppendI32(e, 1);
  AppendI32(e, 9);
  AppendI32(e, 2);
  Append(e, {1, 'c'});
  // unique, all empty
  Append(e, {ctUnique, 1, 'U'});
  // The four -1 values are the ObjectID and the schema, table and index IDs; the 1 is already N of
  // the empty schema name.
  for (int v : {-1, -1, -1, -1, 1}) AppendI32(e, v);
  Append(e, {0});
  AppendI32(e, 1);
  Append(e, {0});
  AppendI32(e, 1);
  Append(e, {0});
  AppendI32(e, 0);
  EXPECT_EQ(Save(defs), e);

  TABSConstraintDefs back;
  LoadInto(back, e);
  ASSERT_EQ(back.Count(), 4);
  EXPECT_EQ(back.GetConstraintDef(1)->ConstraintType, ctCheck);
  // The casts rely on the order in which the definitions were added: the check is at position 1
  // and the primary key at 2.
  EXPECT_EQ(static_cast<TABSConstraintDefCheck*>(back.GetDef(1))->MaxValue.AsInteger(), 100);
  EXPECT_EQ(static_cast<TABSConstraintDefPrimary*>(back.GetDef(2))->Columns[0].ColumnObjectID, 9);
  EXPECT_EQ(Save(back), e);

  TABSConstraintDefs copy;
  copy.Assign(back);
  // Compares the stored forms, so the copy is checked for each kind of constraint, but only in
  // what the stream holds.
  EXPECT_EQ(Save(copy), e);
}

TEST(ABSConstraintDefs, UnknownTypesAndLongNames) {
  // The stream ends right after the type code. Getting 30316 and not a short-read code shows that
  // the type is judged before its record is read.
  for (uint8_t type : {uint8_t(1), uint8_t(5), uint8_t(255)}) {
    Bytes b;
    AppendI32(b, 1);
    b.push_back(type);
    TABSConstraintDefs defs;
    EXPECT_EQ(NativeCode([&] { LoadInto(defs, b); }), 30316) << int(type);
  }
  TABSConstraintDefNotNull nn;
  // 255 characters and the count byte make 256, which a one-byte N cannot hold. 254 make 255, the
  // longest name that fits, and survive the round trip.
  EXPECT_EQ(NativeCode([&] { nn.SetNames(UnicodeString(255, u'c'), u"t", u""); }), 10505);
  nn.SetNames(UnicodeString(254, u'c'), UnicodeString(254, u't'), u"s");
  TABSConstraintDefNotNull back;
  LoadInto(back, Save(nn));
  EXPECT_EQ(back.ColumnName(), UnicodeString(254, u'c'));
  EXPECT_EQ(back.TableName().size(), 254u);
}

TEST(ABSConstraintDefs, IndexImpliesConstraint) {
  TABSIndexDef i;
  i.SetName(u"IX");
  i.ObjectID = 8;
  // Empty words are allowed here and leave both columns ascending and case-sensitive.
  i.AssignByNames({u"a", u"b"}, {u"", u""}, {u"", u""});
  TABSConstraintDefs defs;
  // An index that is neither primary nor unique implies no constraint.
  EXPECT_EQ(AddConstraintForIndexDef(i, defs), nullptr);
  i.Primary = true;
  auto* c = AddConstraintForIndexDef(i, defs);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ConstraintType, ctPK);
  // The automatic name joins the kind and the column names in index order with dollar signs.
  EXPECT_EQ(c->Name(), u"C_PK$a$b");
  EXPECT_EQ(c->IndexObjectID, 8);
  ASSERT_EQ(c->Columns.size(), 2u);
  i.Primary = false;
  i.Unique = true;
  EXPECT_EQ(AddConstraintForIndexDef(i, defs)->Name(), u"C_Unique$a$b");
}

// A damaged stream raises an engine error, never crashes: every prefix of a
// full metadata stream, and every byte set to a few hostile values.
// A default value is stored as type, null flag, size and data: a value
// shorter than its type needs, a text without its end, or a size past the
// stream's end is refused where it is read, before anything reads it.
TEST(ABSFieldDef, ADefaultValueCutShortIsRefused) {
  TABSFieldDef f;
  f.SetName(u"D");
  f.SetFieldDefDataType(aftString, 10);
  const Bytes head = Save(f);
  // The null default is the type and the flag, two bytes at the end of the record; each case
  // appends its own default in their place.
  const Bytes record(head.begin(), head.end() - 2);  // without the null default
  // Text must end in a zero character within its size: abc with size 4 loads, with size 3 it does
  // not. Wide text needs a two-byte zero and whole characters, so 3 bytes fail. A size past the
  // end of the stream and a negative size have codes of their own.
  struct TCase {
    uint8_t Type;
    int32_t Size;  // as stored
    Bytes Data;
    int32_t Code;  // 0: loads
  } cases[] = {
      {bftVarchar, 4, {'a', 'b', 'c', 0}, 0},
      {bftVarchar, 3, {'a', 'b', 'c'}, 10613},
      {bftVarchar, 1, {'a'}, 10613},
      {bftWideVarchar, 4, {'a', 0, 0, 0}, 0},
      {bftWideVarchar, 3, {'a', 0, 0}, 10613},
      {bftWideVarchar, 4, {'a', 0, 'b', 0}, 10613},
      {bftSignedInt32, 4, {1, 0, 0, 0}, 0},
      {bftSignedInt32, 2, {1, 0}, 10613},
      {bftDouble, 4, {0, 0, 0, 0}, 10613},
      {bftDateTime, 7, {0, 0, 0, 0, 0, 0, 0}, 10613},
      {bftExtended, 8, {0, 0, 0, 0, 0, 0, 0, 0}, 10613},
      {bftVarchar, 1000, {'a', 'b', 'c', 0}, 10186},  // more than is there
      {bftVarchar, INT32_MAX, {'a', 'b', 'c', 0}, 10186},
      {bftVarchar, -1, {}, 10612},
      {bftBlob, 3, {1, 2, 3}, 0},
  };
  for (const TCase& c : cases) {
    Bytes b = record;
    // The flag 0 says the value is not null, so a size and data must follow.
    Append(b, {c.Type, 0});
    AppendI32(b, c.Size);
    b.insert(b.end(), c.Data.begin(), c.Data.end());
    TABSFieldDef g;
    EXPECT_EQ(NativeCode([&] { LoadInto(g, b); }), c.Code) << int(c.Type) << " " << c.Size;
    if (c.Code == 0) {
      // What loads must also save to the same bytes, so no value is changed on the way.
      EXPECT_EQ(Save(g), b) << int(c.Type) << " " << c.Size;
    }
  }
}

TEST(ABSMetadataStream, DamagedStreamsRaiseReadCodes) {
  TABSFieldDefs fields;
  AddFields(fields,
            {{u"Name", aftString, 20}, {u"Pic", aftGraphic, 0}, {u"N", aftInteger, 0}, {u"W", aftWideString, 4}});
  // The casts put both a narrow and a wide text default in the stream, next to an integer one and
  // a null one.
  fields.GetFieldDef(0)->DefaultValue.SetAsWideString(u"abc");
  fields.GetFieldDef(0)->DefaultValue.Cast(bftVarchar);
  fields.GetFieldDef(2)->DefaultValue.SetAsInteger(7);
  fields.GetFieldDef(3)->DefaultValue.SetAsWideString(u"xy");
  fields.GetFieldDef(3)->DefaultValue.Cast(bftWideVarchar);
  TABSIndexDefs indexes;
  indexes.AddCreated()->AssignByNames({u"Name"}, {u"ASC"}, {u"CASE"});
  TABSConstraintDefs cons;
  cons.AddNotNull()->SetNames(u"Name", u"T", u"");
  cons.AddCheck()->SetNames(u"Name", u"T", u"");
  cons.AddPK()->AddColumn(u"Name");
  TABSMemoryStream all;
  fields.SaveToStream(all);
  indexes.SaveToStream(all);
  cons.SaveToStream(all);
  const Bytes good(all.Buffer(), all.Buffer() + all.Size());

  // The undamaged stream must load first; otherwise the failures below could have some other
  // cause.
  EXPECT_TRUE(FuzzMetadataLoad(good.data(), good.size()));
  // The last record ends exactly where the stream ends, so each shorter prefix, the empty one
  // included, must fail to load.
  for (size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(FuzzMetadataLoad(good.data(), n)) << "prefix " << n;
  for (size_t at = 0; at < good.size(); ++at) {
    // 80 or FF in the highest byte of a count or size makes it negative; 00 clears flags, lengths
    // and type codes.
    for (uint8_t v : {uint8_t(0x00), uint8_t(0x80), uint8_t(0xFF)}) {
      Bytes bad = good;
      bad[at] = v;
      // The result is not checked, because some changes, such as another letter in a name, still
      // load. The test fails if anything but an engine error comes out.
      FuzzMetadataLoad(bad.data(), bad.size());
    }
  }
  // A fixed seed gives the same 2000 damaged streams on every run, so a failure can be repeated.
  std::mt19937 rng(20261215);
  for (int round = 0; round < 2000; ++round) {
    Bytes bad = good;
    for (int k = 0; k < 3; ++k) bad[rng() % bad.size()] = uint8_t(rng());
    FuzzMetadataLoad(bad.data(), bad.size());
  }
}

}  // namespace
}  // namespace qd4
