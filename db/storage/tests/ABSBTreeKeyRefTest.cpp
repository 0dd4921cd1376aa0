/*
 * Checks how table records turn into index keys and how those keys compare. A test describes
 * fields and key columns to TKeys, fills records through its Table, lets KeyRef build keys from
 * the raw record bytes, and compares two of them for a result of -1, 0 or 1. A short key may hold
 * just the start of a string, so KeyRef can go back to the Table's records by record id when the
 * stored bytes leave the order open. Page keys and plain references, which need no table, are
 * tested at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "db/core/ABSCompare.h"
#include "db/core/ABSException.h"
#include "db/core/tests/ABSNativeCode.h"
#include "db/storage/tests/BTreeTestTable.h"

namespace qd4::btree_test {
namespace {

// Table is declared before KeyRef because KeyRef is assigned its address: it is built first and
// destroyed last.
struct TKeys {
  TTestTable Table;
  TABSRecordKeyRef KeyRef;
  TKeys(std::vector<TField> Fields, std::vector<TABSKeyColumnDef> Columns) : Table(std::move(Fields)) {
    KeyRef.Assign(Columns, &Table);
    KeyRef.SetReferenceSize(kRecordIDSize);
  }
  // The buffer is zeroed first, so bytes the key maker might leave alone are the same in two keys
  // and whole buffers can be compared.
  std::vector<uint8_t> Short(const std::vector<uint8_t>& r) {
    std::vector<uint8_t> k(size_t(KeyRef.ShortKeySize()), 0);
    KeyRef.MakeShortKeyFromRecordBuffer(r.data(), k.data());
    return k;
  }
};

TEST(BTreeKeyRef, LayoutOfPartsAndTruncation) {
  // The integer part takes a flag byte and 4 value bytes, so s starts at offset 5 in the key and
  // in the record. The totals follow: 5 + 13 = 18 bytes for the short key and 5 + 22 = 27 for the
  // full one.
  TKeys k({{u"n", bftSignedInt32, 0}, {u"s", bftChar, 20}}, {{u"n", 0, false, false}, {u"s", 10, true, true}});
  ASSERT_EQ(k.KeyRef.PartCount(), 2);
  const TABSKeyPart& n = k.KeyRef.Parts[0];
  const TABSKeyPart& s = k.KeyRef.Parts[1];
  EXPECT_EQ(n.ShortSize, 5);
  EXPECT_EQ(n.AddedSize, 0);
  EXPECT_EQ(s.OffsetInShortKeyBuffer, 5);
  EXPECT_EQ(s.OffsetInRecordBuffer, 5);
  EXPECT_EQ(s.FieldNo, 1);
  EXPECT_EQ(s.ShortSize, 13);  // 10 indexed bytes + flag + 2 added
  EXPECT_EQ(s.AddedSize, 2);
  EXPECT_EQ(s.FullSize, 22);
  EXPECT_TRUE(s.Descending);
  EXPECT_TRUE(s.CaseInsensitive);
  EXPECT_EQ(k.KeyRef.ShortKeySize(), 18);
  EXPECT_EQ(k.KeyRef.FullKeySize(), 27);
  EXPECT_EQ(k.KeyRef.CompareFieldCount(), 2);
}

TEST(BTreeKeyRef, LayoutErrors) {
  TTestTable table({{u"b", bftBlob, 0}, {u"n", bftSignedInt32, 0}});
  TABSRecordKeyRef keyRef;
  // One list names a column the table lacks, the other a column that exists but has a type no key
  // can hold. Each failure has its own code, and a null table is reported as such even though the
  // column is missing too.
  std::vector<TABSKeyColumnDef> missing{{u"x", 0, false, false}}, blob{{u"b", 0, false, false}};
  EXPECT_EQ(NativeCode([&] { keyRef.Assign(missing, &table); }), 20043);
  EXPECT_EQ(NativeCode([&] { keyRef.Assign(blob, &table); }), 20295);
  EXPECT_EQ(NativeCode([&] { keyRef.Assign(missing, nullptr); }), 20044);
}

TEST(BTreeKeyRef, NullsAndDescendingParts) {
  TKeys asc({{u"a", bftSignedInt32, 0}, {u"b", bftSignedInt32, 0}}, {{u"a", 0, false, false}, {u"b", 0, false, false}});
  TKeys desc({{u"a", bftSignedInt32, 0}}, {{u"a", 0, true, false}});
  struct TRow {
    bool Null1;
    int32_t A1, B1;
    bool Null2;
    int32_t A2, B2;
    int Ascending;   // two-part ascending key over (a, b)
    int Descending;  // one descending part over a
  };
  const TRow rows[] = {
      {true, 0, 5, false, 1, 0, -1, 1},   // NULL sorts first, last when descending
      {true, 7, 3, true, 9, 3, 0, 0},     // NULL equals NULL whatever the value bytes
      {true, 0, 3, true, 0, 4, -1, 0},    // then the next part decides
      {false, 2, 0, false, 1, 9, 1, -1},  // descending reverses values
      {false, 1, 1, false, 1, 1, 0, 0},
  };
  for (const TRow& r : rows) {
    // SetInt runs after SetNull so that a NULL field still carries value bytes. In the second row
    // these are 7 and 9 under two NULLs, and the keys must compare equal all the same.
    auto make = [](TKeys& k, bool null, int32_t a, int32_t b, bool twoParts) {
      auto rec = k.Table.NewRecord();
      if (null) k.Table.SetNull(rec, 0);
      k.Table.SetInt(rec, 0, a);
      if (twoParts) k.Table.SetInt(rec, 1, b);
      return k.Short(rec);
    };
    auto a1 = make(asc, r.Null1, r.A1, r.B1, true), a2 = make(asc, r.Null2, r.A2, r.B2, true);
    EXPECT_EQ(asc.KeyRef.CompareShortKeys(a1.data(), a2.data(), false, 0, nullptr, nullptr), r.Ascending);
    // The descending table has a single field, so b is passed as 0 and not written.
    auto d1 = make(desc, r.Null1, r.A1, 0, false), d2 = make(desc, r.Null2, r.A2, 0, false);
    EXPECT_EQ(desc.KeyRef.CompareShortKeys(d1.data(), d2.data(), false, 0, nullptr, nullptr), r.Descending);
  }
}

TEST(BTreeKeyRef, TruncatedPartsDecideOnFullKeys) {
  TKeys k({{u"s", bftChar, 20}}, {{u"s", 10, false, false}});
  TRecordID id1(1, 1), id2(1, 2);
  auto r1 = k.Table.NewRecord(), r2 = k.Table.NewRecord();
  // Both texts start with the same 10 indexed bytes, "abcdefghij", and differ from the eleventh
  // on, which just the stored records can show.
  k.Table.SetText(r1, 0, "abcdefghijXY");
  k.Table.SetText(r2, 0, "abcdefghijAB");
  k.Table.Store(id1.Bytes, r1);
  k.Table.Store(id2.Bytes, r2);
  auto k2 = k.Short(r2);
  auto k1 = k.Short(r1);  // the last key made: its record buffer stands for a nil Reference1
  EXPECT_EQ(k1, k2);
  // With the third argument false the comparison stops at the short keys and calls them equal.
  // With true it reads on: "XY" sorts after "AB", which gives 1.
  EXPECT_EQ(k.KeyRef.CompareShortKeys(k1.data(), k2.data(), false, 0, nullptr, id2.Bytes), 0);
  EXPECT_EQ(k.KeyRef.CompareShortKeys(k1.data(), k2.data(), true, 0, nullptr, id2.Bytes), 1);
  // Both record ids are passed here, so the result does not depend on which key was made last.
  EXPECT_EQ(k.KeyRef.CompareShortKeys(k2.data(), k1.data(), true, 0, id2.Bytes, id1.Bytes), -1);
  // Without the right record id nothing can be read: the part counts as equal.
  EXPECT_EQ(k.KeyRef.CompareShortKeys(k1.data(), k2.data(), true, 0, nullptr, nullptr), 0);

  // Values shorter than the indexed size decide on the stored bytes.
  auto r3 = k.Table.NewRecord(), r4 = k.Table.NewRecord();
  k.Table.SetText(r3, 0, "abc");
  k.Table.SetText(r4, 0, "abc");
  // k3 is made last because the comparison below passes no first reference for it.
  auto k4 = k.Short(r4), k3 = k.Short(r3);
  // The read counter restarts here to prove that the records are not touched. A read would also
  // change the result, since id1 belongs to "abcdefghijXY" and not to "abc".
  k.Table.Reads = 0;
  EXPECT_EQ(k.KeyRef.CompareShortKeys(k3.data(), k4.data(), true, 0, nullptr, id1.Bytes), 0);
  EXPECT_EQ(k.Table.Reads, 0);

  // No record was stored under this id, so reading the full value for the first key has to raise
  // an error instead of counting the part as equal.
  TRecordID gone(9, 9);
  EXPECT_EQ(NativeCode([&] { k.KeyRef.CompareShortKeys(k1.data(), k2.data(), true, 0, gone.Bytes, id2.Bytes); }),
            20170);
}

TEST(BTreeKeyRef, PartialCompareMatchesPrefixes) {
  TKeys k({{u"s", bftChar, 20}}, {{u"s", 0, false, false}});
  auto search = k.Table.NewRecord(), stored = k.Table.NewRecord();
  k.Table.SetText(search, 0, "AB");
  k.Table.SetText(stored, 0, "ABC");
  auto ks = k.Short(stored), kq = k.Short(search);
  EXPECT_EQ(k.KeyRef.CompareShortKeys(kq.data(), ks.data(), false, 0, nullptr, nullptr), -1);
  // The search value "AB" now matches any stored value that begins with it, so "ABC" compares
  // equal. Switching the mode off must bring back the plain order, in which "AB" comes before
  // "ABC".
  k.KeyRef.SetPartialCompare(search.data(), true);
  EXPECT_EQ(k.KeyRef.CompareShortKeys(kq.data(), ks.data(), false, 0, nullptr, nullptr), 0);
  k.KeyRef.SetPartialCompare(search.data(), false);
  EXPECT_EQ(k.KeyRef.CompareShortKeys(kq.data(), ks.data(), false, 0, nullptr, nullptr), -1);
}

// Keys order their values exactly as the engine's value comparison does,
// whether compared as full keys or straight from the record buffers.
TEST(BTreeKeyRef, PartsOrderAsTheValueComparison) {
  auto bytes = [](const auto& v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
  // Text values are stored with their terminating zero, which the record copy below has to
  // include.
  auto text = [](const char* t) { return std::string(t) + std::string(1, '\0'); };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct TCase {
    TABSBaseFieldType Type;
    int32_t Size;
    bool CaseInsensitive;
    std::vector<std::string> Values;
  } cases[] = {
      {bftSignedInt16,
       0,
       false,
       {bytes(int16_t(-2)), bytes(int16_t(5)), bytes(int16_t(32767)), bytes(int16_t(-32768))}},
      {bftSignedInt32, 0, false, {bytes(int32_t(-1)), bytes(int32_t(0)), bytes(INT32_MIN), bytes(INT32_MAX)}},
      {bftDate, 0, false, {bytes(int32_t(730000)), bytes(int32_t(-5)), bytes(int32_t(1))}},
      {bftSignedInt64, 0, false, {bytes(int64_t(-1)), bytes(int64_t(1) << 40), bytes(INT64_MIN), bytes(INT64_MAX)}},
      {bftUnsignedInt32,
       0,
       false,
       {bytes(uint32_t(0)), bytes(uint32_t(1)), bytes(uint32_t(0x80000000u)), bytes(UINT32_MAX)}},
      {bftDouble, 0, false, {bytes(-0.5), bytes(0.0), bytes(-0.0), bytes(1e300), bytes(nan)}},
      {bftChar,
       20,
       false,
       {text("abc"), text("ABC"), text("abd"), text(""), text("ab"), text("\xE0\xE1"), text("\xC0")}},
      {bftChar, 20, true, {text("abc"), text("ABC"), text("abd"), text("\xE0"), text("\xC0")}},
      {bftVarchar, 20, false, {text("b"), text("a b"), text("a-b")}},
  };
  for (const TCase& c : cases) {
    TKeys k({{u"v", c.Type, c.Size}}, {{u"v", 0, false, c.CaseInsensitive}});
    std::vector<std::vector<uint8_t>> records;
    for (const std::string& v : c.Values) {
      records.push_back(k.Table.NewRecord());
      // Byte 0 of the record is the NULL flag of the only field, so the value starts at offset 1.
      std::memcpy(records.back().data() + 1, v.data(), v.size());
    }
    // A NULL record joins the values of each case: four int16 values make 5 records and 25 ordered
    // pairs.
    records.push_back(k.Table.NewRecord());
    k.Table.SetNull(records.back(), 0);
    std::vector<uint8_t> f1(size_t(k.KeyRef.FullKeySize())), f2(f1.size());
    // Pairs run in both orders and include a record with itself, so asymmetric results and a value
    // unequal to itself, such as a mishandled NaN, would show up.
    for (size_t i = 0; i < records.size(); ++i)
      for (size_t j = 0; j < records.size(); ++j) {
        const uint8_t *r1 = records[i].data(), *r2 = records[j].data();
        // The expected result comes from the engine's own value comparison, not from a written
        // table, so keys and values cannot drift apart unnoticed.
        const int expect =
            CompareValuesAsInt(r1 + 1, r2 + 1, c.Type, c.Type, r1[0] != 0, r2[0] != 0, -1, c.CaseInsensitive);
        k.KeyRef.MakeFullKeyFromRecordBuffer(r1, f1.data());
        k.KeyRef.MakeFullKeyFromRecordBuffer(r2, f2.data());
        EXPECT_EQ(k.KeyRef.CompareFullKeys(f1.data(), f2.data()), expect) << int(c.Type) << ": " << i << " " << j;
        EXPECT_EQ(k.KeyRef.CompareRecordBuffers(r1, r2), expect) << int(c.Type) << ": " << i << " " << j;
      }
  }
}

TEST(BTreeKeyRef, PageKeysAndReferences) {
  TABSPageKeyRef pageKeys;
  // Page keys are signed: read as unsigned, -1 would be 0xFFFFFFFF and sort after 5.
  int32_t minus1 = -1, five = 5;
  EXPECT_EQ(pageKeys.CompareShortKeys(reinterpret_cast<uint8_t*>(&minus1), reinterpret_cast<uint8_t*>(&five), true, 0,
                                      nullptr, nullptr),
            -1);
  EXPECT_EQ(pageKeys.ShortKeySize(), 4);
  EXPECT_EQ(pageKeys.ReferenceSize(), 2);
  struct TCase {
    TRecordID A, B;
    int Expect;
  };
  // Six-byte references order by signed page number, then by unsigned item number: page -1
  // precedes page 0, and item 65535 follows item 2 on the same page.
  const TCase cases[] = {{{3, 2}, {3, 65535}, -1}, {{-1, 0}, {0, 0}, -1}, {{4, 0}, {3, 65535}, 1}, {{7, 7}, {7, 7}, 0}};
  for (const TCase& c : cases) EXPECT_EQ(TABSBTreeKeyRef::CompareReferences(c.A.Bytes, c.B.Bytes, 6), c.Expect);
  // Read as a little-endian number x would be 0xFF01 and the larger one; comparing from the first
  // byte, 0x01 against 0x80, puts it first.
  uint8_t x[2] = {0x01, 0xFF}, y[2] = {0x80, 0x00};
  EXPECT_EQ(TABSBTreeKeyRef::CompareReferences(x, y, 2), -1);  // byte by byte from the first
}

}  // namespace
}  // namespace qd4::btree_test
