#include <gtest/gtest.h>

#include "db/core/ABSException.h"
#include "db/core/tests/ABSNativeCode.h"
#include "db/storage/tests/BTreeTestTable.h"

namespace qd4::btree_test {
namespace {

struct TKeys {
  TTestTable Table;
  TABSRecordKeyRef KeyRef;
  TKeys(std::vector<TField> Fields, std::vector<TABSKeyColumnDef> Columns) : Table(std::move(Fields)) {
    KeyRef.Assign(Columns, &Table);
    KeyRef.SetReferenceSize(kRecordIDSize);
  }
  std::vector<uint8_t> Short(const std::vector<uint8_t>& r) {
    std::vector<uint8_t> k(size_t(KeyRef.ShortKeySize()), 0);
    KeyRef.MakeShortKeyFromRecordBuffer(r.data(), k.data());
    return k;
  }
};

TEST(BTreeKeyRef, LayoutOfPartsAndTruncation) {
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
    auto make = [](TKeys& k, bool null, int32_t a, int32_t b, bool twoParts) {
      auto rec = k.Table.NewRecord();
      if (null) k.Table.SetNull(rec, 0);
      k.Table.SetInt(rec, 0, a);
      if (twoParts) k.Table.SetInt(rec, 1, b);
      return k.Short(rec);
    };
    auto a1 = make(asc, r.Null1, r.A1, r.B1, true), a2 = make(asc, r.Null2, r.A2, r.B2, true);
    EXPECT_EQ(asc.KeyRef.CompareShortKeys(a1.data(), a2.data(), false, 0, nullptr, nullptr), r.Ascending);
    auto d1 = make(desc, r.Null1, r.A1, 0, false), d2 = make(desc, r.Null2, r.A2, 0, false);
    EXPECT_EQ(desc.KeyRef.CompareShortKeys(d1.data(), d2.data(), false, 0, nullptr, nullptr), r.Descending);
  }
}

TEST(BTreeKeyRef, TruncatedPartsDecideOnFullKeys) {
  TKeys k({{u"s", bftChar, 20}}, {{u"s", 10, false, false}});
  TRecordID id1(1, 1), id2(1, 2);
  auto r1 = k.Table.NewRecord(), r2 = k.Table.NewRecord();
  k.Table.SetText(r1, 0, "abcdefghijXY");
  k.Table.SetText(r2, 0, "abcdefghijAB");
  k.Table.Store(id1.Bytes, r1);
  k.Table.Store(id2.Bytes, r2);
  auto k2 = k.Short(r2);
  auto k1 = k.Short(r1);  // the last key made: its record buffer stands for a nil Reference1
  EXPECT_EQ(k1, k2);
  EXPECT_EQ(k.KeyRef.CompareShortKeys(k1.data(), k2.data(), false, 0, nullptr, id2.Bytes), 0);
  EXPECT_EQ(k.KeyRef.CompareShortKeys(k1.data(), k2.data(), true, 0, nullptr, id2.Bytes), 1);
  EXPECT_EQ(k.KeyRef.CompareShortKeys(k2.data(), k1.data(), true, 0, id2.Bytes, id1.Bytes), -1);
  // Without the right record id nothing can be read: the part counts as equal.
  EXPECT_EQ(k.KeyRef.CompareShortKeys(k1.data(), k2.data(), true, 0, nullptr, nullptr), 0);

  // Values shorter than the indexed size decide on the stored bytes.
  auto r3 = k.Table.NewRecord(), r4 = k.Table.NewRecord();
  k.Table.SetText(r3, 0, "abc");
  k.Table.SetText(r4, 0, "abc");
  auto k4 = k.Short(r4), k3 = k.Short(r3);
  k.Table.Reads = 0;
  EXPECT_EQ(k.KeyRef.CompareShortKeys(k3.data(), k4.data(), true, 0, nullptr, id1.Bytes), 0);
  EXPECT_EQ(k.Table.Reads, 0);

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
  k.KeyRef.SetPartialCompare(search.data(), true);
  EXPECT_EQ(k.KeyRef.CompareShortKeys(kq.data(), ks.data(), false, 0, nullptr, nullptr), 0);
  k.KeyRef.SetPartialCompare(search.data(), false);
  EXPECT_EQ(k.KeyRef.CompareShortKeys(kq.data(), ks.data(), false, 0, nullptr, nullptr), -1);
}

TEST(BTreeKeyRef, PageKeysAndReferences) {
  TABSPageKeyRef pageKeys;
  int32_t minus1 = -1, five = 5;
  EXPECT_EQ(pageKeys.CompareShortKeys(reinterpret_cast<uint8_t*>(&minus1), reinterpret_cast<uint8_t*>(&five), true,
                                      0, nullptr, nullptr),
            -1);
  EXPECT_EQ(pageKeys.ShortKeySize(), 4);
  EXPECT_EQ(pageKeys.ReferenceSize(), 2);
  struct TCase {
    TRecordID A, B;
    int Expect;
  };
  const TCase cases[] = {
      {{3, 2}, {3, 65535}, -1}, {{-1, 0}, {0, 0}, -1}, {{4, 0}, {3, 65535}, 1}, {{7, 7}, {7, 7}, 0}};
  for (const TCase& c : cases) EXPECT_EQ(TABSBTreeKeyRef::CompareReferences(c.A.Bytes, c.B.Bytes, 6), c.Expect);
  uint8_t x[2] = {0x01, 0xFF}, y[2] = {0x80, 0x00};
  EXPECT_EQ(TABSBTreeKeyRef::CompareReferences(x, y, 2), -1);  // byte by byte from the first
}

}  // namespace
}  // namespace qd4::btree_test
