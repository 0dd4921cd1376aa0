// The client dataset's data packet: a dataset with every field type, nulls
// and BLOBs goes through it byte for byte; damaged packets (every prefix,
// seeded mutations, hostile counts) give an error or the data, never a crash
// or a huge allocation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "platform/data/ClientDataSet.h"
#include "platform/data/DataPacket.h"
#include "platform/data/FieldClasses.h"
#include "platform/data/fuzz/PacketFuzz.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"

namespace qd4 {
namespace {

// One column of the test dataset. Name, Type and Size define the field; A is its value in the
// first record and B in the third. The middle record stays null except for the integer column,
// which takes B there too.
struct TTypeCase {
  const char16_t* Name;
  TFieldType Type;
  // Passed to the field definition as it stands, such as 38 for the GUID, the length of its text
  // with dashes and braces.
  int Size;
  Variant A, B;  // two values of the type
};

std::vector<TTypeCase> AllTypes() {
  AnsiString bin;
  for (int i = 0; i < 256; ++i) bin += char(i);  // every byte value, the zero included
  // Byte strings that contain a zero are given with their length, since a C string would end at
  // the first zero: the four bytes 00 01 FE FF would otherwise come out empty.
  return {
      {u"S", ftString, 10, Variant(U8("Жёлтый")), Variant(UnicodeString(u"x"))},
      {u"FC", ftFixedChar, 5, Variant(UnicodeString(u"ab")), Variant(UnicodeString(u"abcde"))},
      {u"WS", ftWideString, 8, Variant(U8("Ωmega")), Variant(UnicodeString(u""))},
      {u"FWC", ftFixedWideChar, 4, Variant(UnicodeString(u"wxyz")), Variant(U8("я"))},
      {u"G", ftGuid, 38, Variant(UnicodeString(u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}")),
       Variant(UnicodeString(u""))},
      {u"SI", ftSmallint, 0, Variant(-32768), Variant(123)},
      {u"SH", ftShortint, 0, Variant(-128), Variant(127)},
      {u"I", ftInteger, 0, Variant(int(INT32_MIN)), Variant(7)},
      {u"W", ftWord, 0, Variant(65535), Variant(0)},
      {u"BY", ftByte, 0, Variant(255), Variant(1)},
      {u"AI", ftAutoInc, 0, Variant(1), Variant(2)},
      {u"LW", ftLongWord, 0, Variant(4294967295u), Variant(5u)},
      {u"LI", ftLargeint, 0, Variant(static_cast<long long>(INT64_MAX)), Variant(static_cast<long long>(-5))},
      {u"F", ftFloat, 0, Variant(3.25), Variant(-1e300)},
      {u"C", ftCurrency, 0, Variant(12.5), Variant(-0.01)},
      {u"SG", ftSingle, 0, Variant(1.5f), Variant(-2.0f)},
      {u"E", ftExtended, 0, Variant(1.0 / 3), Variant(2.5e10)},
      {u"BCD", ftBCD, 4, Variant(Currency{-1234567}), Variant(Currency{922337203685477})},
      {u"L", ftBoolean, 0, Variant(true), Variant(false)},
      {u"D", ftDate, 0, Variant::FromDate(EncodeDate(2024, 2, 29)), Variant::FromDate(EncodeDate(1, 1, 1))},
      {u"T", ftTime, 0, Variant::FromDate(EncodeTime(23, 59, 59, 999)), Variant::FromDate(0.0)},
      {u"DT", ftDateTime, 0, Variant::FromDate(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0)),
       Variant::FromDate(EncodeDateTime(9999, 12, 31, 12, 30, 0, 5))},
      {u"TS", ftTimeStamp, 0, Variant::FromDate(EncodeDateTime(2001, 9, 9, 1, 46, 40, 250)), Variant::FromDate(0.0)},
      {u"BS", ftBytes, 4, Variant(AnsiString("\x00\x01\xFE\xFF", 4)), Variant(AnsiString("z"))},
      {u"VB", ftVarBytes, 6, Variant(AnsiString("\x00\x00", 2)), Variant(AnsiString("abcdef"))},
      {u"BL", ftBlob, 0, Variant(bin), Variant(AnsiString("\x00", 1))},
      {u"M", ftMemo, 0, Variant(U8("строка\r\nдве")), Variant(UnicodeString(u"m"))},
      {u"FM", ftFmtMemo, 0, Variant(UnicodeString(u"{\\rtf1}")), Variant(UnicodeString(u"f"))},
      {u"GR", ftGraphic, 0, Variant(AnsiString("GIF89a")), Variant(bin)},
      {u"PO", ftParadoxOle, 0, Variant(AnsiString("po")), Variant(AnsiString("q"))},
      {u"DO", ftDBaseOle, 0, Variant(AnsiString("do")), Variant(AnsiString("r"))},
      {u"TB", ftTypedBinary, 0, Variant(AnsiString("tb")), Variant(AnsiString("s"))},
      {u"OB", ftOraBlob, 0, Variant(AnsiString("ob")), Variant(AnsiString("t"))},
      {u"OC", ftOraClob, 0, Variant(UnicodeString(u"oc")), Variant(UnicodeString(u"u"))},
      {u"WM", ftWideMemo, 0, Variant(U8("широкий 𝄞")), Variant(UnicodeString(u"v"))},
  };
}

// The pin is declared before the dataset, so it is made first and destroyed last, and the dataset
// lives wholly within its span. Each test gets its own dataset with three records: values A,
// nulls, values B.
struct DataPacketTest : ::testing::Test {
  TFormatSettingsPin pin{TFormatSettings::Russian()};
  TClientDataSet cds;

  void SetUp() override {
    // The last argument makes the integer column the only required field, which is why the null
    // record below must still give it a value.
    for (const TTypeCase& c : AllTypes()) cds.FieldDefs()->Add(c.Name, c.Type, c.Size, c.Type == ftInteger);
    cds.AddIndex(u"BYNAME", u"S;I", ixCaseInsensitive, u"I");
    cds.CreateDataSet();
    const auto types = AllTypes();
    for (int row = 0; row < 3; ++row) {
      cds.Append();
      for (size_t i = 0; i < types.size(); ++i) {
        TField* f = cds.Fields()->Fields(int(i));
        if (row == 1 && types[i].Type != ftInteger) continue;  // nulls (the required field keeps a value)
        const Variant& v = row == 0 ? types[i].A : types[i].B;
        // The table holds both byte types as AnsiString, and they are written in that form; the
        // other types, BLOBs included, go in through the variant.
        if (f->DataType() == ftBytes || f->DataType() == ftVarBytes) f->SetAsAnsiString(v.AsAnsiString());
        else f->SetAsVariant(v);
      }
      cds.Post();
    }
  }

  // Turns the visible records into text, with a null written as "<null>" so that it differs from
  // an empty text. It moves the dataset and leaves it at Eof, so a caller that needs a certain
  // record has to go there again.
  std::vector<std::vector<UnicodeString>> Texts(TClientDataSet& d) {
    std::vector<std::vector<UnicodeString>> r;
    for (d.First(); !d.Eof(); d.Next()) {
      r.emplace_back();
      for (TField* f : *d.Fields()) r.back().push_back(f->IsNull() ? u"<null>" : f->AsString());
    }
    return r;
  }
};

// Saving the loaded copy has to give the very same bytes, which covers definitions, index and
// values in one comparison. The checks after it look at single parts, so that a failure shows
// which one was lost.
TEST_F(DataPacketTest, EveryTypeNullsAndBlobsRoundTripByteForByte) {
  const std::vector<uint8_t> p1 = cds.SavePacket();
  ASSERT_GE(p1.size(), kPacketHeaderSize);
  TClientDataSet back;
  back.LoadPacket(p1.data(), p1.size());
  EXPECT_EQ(back.SavePacket(), p1);
  EXPECT_EQ(Texts(back), Texts(cds));
  // Stops the test on a different count, as the loop below uses the copy's field numbers on the
  // source dataset as well.
  ASSERT_EQ(back.FieldCount(), int(AllTypes().size()));
  for (int i = 0; i < back.FieldCount(); ++i) {
    EXPECT_EQ(back.Fields()->Fields(i)->DataType(), cds.Fields()->Fields(i)->DataType());
    EXPECT_EQ(back.Fields()->Fields(i)->Size(), cds.Fields()->Fields(i)->Size());
  }
  EXPECT_TRUE(back.FieldByName(u"I")->Required());
  ASSERT_EQ(back.IndexDefs()->Count(), 1);
  EXPECT_EQ(back.IndexDefs()->Items(0)->DescFields(), u"I");
  // Comparing the texts left the copy at its end, so the walk through the three records starts
  // over here.
  back.First();
  // The first record's BLOB holds each byte value once, so a length of 256 shows that the zero
  // byte did not cut it short.
  EXPECT_EQ(back.FieldByName(u"BL")->AsAnsiString().size(), 256u);
  EXPECT_EQ(back.FieldByName(u"WM")->AsString(), U8("широкий 𝄞"));
  EXPECT_EQ(back.FieldByName(u"BCD")->AsCurrency(), Currency{-1234567});
  EXPECT_EQ(back.FieldByName(u"DT")->AsDateTime(), EncodeDateTime(1899, 12, 29, 6, 0, 0, 0));
  back.Next();
  for (TField* f : *back.Fields())
    if (f->FieldName() != u"I") {
      EXPECT_TRUE(f->IsNull()) << UnicodeToUtf8(f->FieldName());
    }
  // Empty texts are values, not nulls.
  back.Next();
  // The third record holds value B, which is an empty text for this column.
  EXPECT_FALSE(back.FieldByName(u"WS")->IsNull());
  EXPECT_EQ(back.FieldByName(u"WS")->AsString(), u"");
}

// The same packet travels three ways: inside a stream with other bytes around it, as a variant
// through Data and SetData, and appended to records already there.
TEST_F(DataPacketTest, StreamsFilesAndTheDataProperty) {
  TMemoryStream s;
  s.WriteBuffer("head", 4);
  cds.SaveToStream(s);
  // Saving leaves the position just after the packet, so this is 4 bytes of "head" plus the
  // packet's length.
  const int64_t end = s.Position();
  s.WriteBuffer("tail", 4);
  // Loading starts at the current position, not at the start of the stream, so "head" has to be
  // skipped first.
  s.SetPosition(4);
  TClientDataSet back;
  back.LoadFromStream(s);
  EXPECT_EQ(s.Position(), end);  // the packet only; what follows stays
  EXPECT_EQ(back.RecordCount(), 3);

  const Variant data = cds.Data();
  ASSERT_TRUE(data.IsArray());
  TClientDataSet viaData;
  viaData.SetData(data);
  EXPECT_EQ(Texts(viaData), Texts(cds));
  // The three records of the packet come on top of the three already loaded, which makes 6.
  viaData.AppendData(data, true);
  EXPECT_EQ(viaData.RecordCount(), 6);
  // A null closes the dataset, and a closed dataset in turn gives a null as its data.
  viaData.SetData(Null());
  EXPECT_FALSE(viaData.Active());
  EXPECT_TRUE(viaData.Data().IsNull());

  TClientDataSet other;
  // A single integer column cannot match the packet's columns, so the append is refused.
  other.FieldDefs()->Add(u"X", ftInteger);
  other.CreateDataSet();
  try {
    other.AppendData(data, true);
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Data packet does not match the dataset's fields");
  }
}

// Each case damages a fresh copy of a good packet in one place, so the message belongs to one
// check. The offsets used are 4 for the version, 6 for the flags, 8 to 15 for the size with its
// lowest byte first, and 16 for the start of what follows the header.
TEST_F(DataPacketTest, DamagedHeadersRaiseClearErrors) {
  std::vector<uint8_t> p = cds.SavePacket();
  struct Case {
    const char* Name;
    std::function<void(std::vector<uint8_t>&)> Damage;
    const char16_t* Message;
  };
  // In the field type cases the offset 16 + 2 + 2 + 2 = 22 is where the first field's type is
  // stored. The value 22 written there in one of them is a type code that only happens to equal
  // the offset.
  const Case cases[] = {
      {"empty", [](std::vector<uint8_t>& b) { b.clear(); }, u"Not a data packet"},
      {"magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }, u"Not a data packet"},
      {"version", [](std::vector<uint8_t>& b) { b[4] = 2; }, u"Unsupported data packet version 2"},
      {"flags", [](std::vector<uint8_t>& b) { b[6] = 1; }, u"Data packet is damaged: unknown header flags"},
      {"size beyond the bytes", [](std::vector<uint8_t>& b) { b[15] = 0x7F; }, u"Data packet is truncated"},
      {"cut", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }, u"Data packet is truncated"},
      {"field type", [](std::vector<uint8_t>& b) { b[16 + 2 + 2 + 2] = 22; }, u"Data packet is damaged: field type"},
      // A packet has no form for a variant column.
      {"variant type", [](std::vector<uint8_t>& b) { b[16 + 2 + 2 + 2] = ftVariant; },
       u"Data packet is damaged: field type"},
      {"short size", [](std::vector<uint8_t>& b) { b[8] = uint8_t(b[8] - 1); }, u"Data packet is truncated"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = p;
    c.Damage(b);
    TClientDataSet d;
    try {
      // For the emptied vector data() may be a null pointer, so the loader has to look at the size
      // before it reads.
      d.LoadPacket(b.data(), b.size());
      ADD_FAILURE() << c.Name;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), c.Message) << c.Name;
    }
    // The dataset was never open, and a failed load must not leave it half opened.
    EXPECT_FALSE(d.Active());
  }
  // A failed load leaves an open dataset as it was.
  std::vector<uint8_t> bad = p;
  // Any version the loader does not know will do here; the point is an error while the dataset is
  // open with three records.
  bad[4] = 9;
  EXPECT_THROW(cds.LoadPacket(bad.data(), bad.size()), EDatabaseError);
  EXPECT_TRUE(cds.Active());
  EXPECT_EQ(cds.RecordCount(), 3);
}

// FuzzPacketLoad gives true when the packet loads and false on an error. The loop stops one byte
// short of the whole packet, and the full length is then tried too, which shows that the failures
// come from the cut and not from the packet itself.
TEST_F(DataPacketTest, EveryPrefixIsAnError) {
  const std::vector<uint8_t> p = cds.SavePacket();
  for (size_t n = 0; n < p.size(); ++n) EXPECT_FALSE(FuzzPacketLoad(p.data(), n)) << n;
  EXPECT_TRUE(FuzzPacketLoad(p.data(), p.size()));
}

TEST_F(DataPacketTest, SeededMutationsGiveAnErrorOrTheData) {
  const std::vector<uint8_t> p = cds.SavePacket();
  // QD4_PACKET_MUTATIONS and QD4_PACKET_SEED make a longer run.
  const char* env = std::getenv("QD4_PACKET_MUTATIONS");
  const char* seed = std::getenv("QD4_PACKET_SEED");
  // At least 2 rounds are needed: with 1 round the loaded count is 0 or 1, and one of the two
  // bounds at the end fails. Text that is not a number gives 0 rounds and fails as well.
  const int rounds = env ? std::atoi(env) : 3000;
  // The same seed gives the same mutations, since the standard fixes what mt19937 produces and no
  // statement below draws more than once. A failing run can therefore be repeated from its seed
  // and round count.
  std::mt19937 rng(seed ? unsigned(std::atol(seed)) : 20240229u);
  int loaded = 0;
  for (int round = 0; round < rounds; ++round) {
    std::vector<uint8_t> b = p;
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // The position is always inside the vector, so a byte is inserted before an existing one and
      // never at the very end. The vector must not be empty here, or the remainder would divide by
      // zero.
      const size_t at = rng() % b.size();
      switch (rng() % 4) {
        case 0: b[at] = uint8_t(rng()); break;                         // a random byte
        case 1: b[at] ^= uint8_t(1u << (rng() % 8)); break;            // a flipped bit
        case 2: b.erase(b.begin() + ptrdiff_t(at)); break;             // a byte lost
        default: b.insert(b.begin() + ptrdiff_t(at), uint8_t(rng()));  // a byte more
      }
      // Keeps at least one byte for the next edit to pick a position from.
      if (b.empty()) b.push_back(0);
    }
    if (FuzzPacketLoad(b.data(), b.size())) ++loaded;
  }
  // Some mutations land in values and still load; most do not.
  EXPECT_GT(loaded, 0);
  EXPECT_LT(loaded, rounds);
}

// The packet of an empty dataset ends with its four-byte record count, so the test can write a
// count of its own there and add record bytes after it. The count alone must not decide how much
// memory is taken.
TEST(DataPacketLimits, HostileCountsAllocateNothingTheyCannotHold) {
  TClientDataSet cds;
  cds.FieldDefs()->Add(u"T", ftString, 8192);
  cds.CreateDataSet();
  std::vector<uint8_t> p = cds.SavePacket();
  // Claim four billion records, then give 200 bytes of all-null bitmaps.
  const size_t countAt = p.size() - 4;
  p[countAt] = p[countAt + 1] = p[countAt + 2] = p[countAt + 3] = 0xFF;
  // With a single column, a null record is one bitmap byte and nothing more, so these 200 bytes
  // make 200 records.
  p.insert(p.end(), 200, 0xFF);
  const uint64_t size = p.size();
  // The size in the header must match the longer packet; otherwise the load could stop at the size
  // check and never come to the record count.
  std::memcpy(p.data() + 8, &size, 8);
  TClientDataSet d;
  EXPECT_THROW(d.LoadPacket(p.data(), p.size()), EDatabaseError);  // truncated after 200 records

  // Records of 8 KB each against a limit of 1 MB.
  const int64_t saved = TCustomClientDataSet::MemoryLimit();
  // The limit is static and so holds for every client dataset in the process until it is put back
  // below. At 8192 bytes a record, 1000 records need about 8 million bytes against 1048576.
  TCustomClientDataSet::SetMemoryLimit(1 << 20);
  std::vector<uint8_t> q = cds.SavePacket();
  const uint32_t n = 1000;
  // Done before the record bytes are added, while the count is still the last four bytes.
  std::memcpy(q.data() + q.size() - 4, &n, 4);
  q.insert(q.end(), n, 0x01);
  const uint64_t qsize = q.size();
  std::memcpy(q.data() + 8, &qsize, 8);
  try {
    d.LoadPacket(q.data(), q.size());
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(e.Message().find(u"too large"), UnicodeString::npos);
  }
  TCustomClientDataSet::SetMemoryLimit(saved);
  // The bytes are the same ones that were refused above; only the limit differs. The dataset is
  // the same too, so two failed loads leave it fit for use.
  d.LoadPacket(q.data(), q.size());
  EXPECT_EQ(d.RecordCount(), 1000);
}

// Goes through the type codes one by one. A type without a field class must not be allowed in a
// packet; for the others the field object and the packet code must agree on the size in bytes.
TEST(DataPacketTypes, FieldClassesAgreeWithTheNativeSizes) {
  // The upper bound is the last type code tested, so a type added with a higher code needs it
  // raised.
  for (int t = 0; t <= ftSingle; ++t) {
    const TFieldType type = TFieldType(t);
    TClass c = DefaultFieldClass(type);
    if (!c) {
      EXPECT_FALSE(IsPacketFieldType(type));
      continue;
    }
    TFieldDef def;
    def.SetName(u"X");
    def.SetDataType(type);
    // Created without an owner, so the unique_ptr is the only one to free the field.
    std::unique_ptr<TField> f(def.CreateField(nullptr));
    // A default field is of exactly its type's class (it is made quiet as one).
    EXPECT_EQ(f->ClassType(), c) << t;
    EXPECT_EQ(f->DataType(), type) << t;
    // Uses the size the field took on by itself, since the definition was given none.
    EXPECT_EQ(f->DataSize(), NativeDataSize(type, f->Size())) << t;
    EXPECT_TRUE(PacketFieldSizeValid(type, f->Size())) << t;
  }
}

}  // namespace
}  // namespace qd4
