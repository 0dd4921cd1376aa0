#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "db/core/ABSException.h"
#include "db/core/ABSFieldValue.h"
#include "platform/data/Field.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"

namespace qd4 {
namespace {

// A field over a variant or, for BLOB kinds, a byte string.
class TTestField : public TField {
 public:
  explicit TTestField(TFieldType t) : FType(t) {}
  TFieldType DataType() const override { return FType; }
  // A BLOB is null by its flag, not by its length, so content of zero bytes still counts as
  // present. A plain field treats an empty variant like a null one.
  bool IsNull() const override { return IsBlob() ? !FHasBlob : FValue.IsNull() || FValue.IsEmpty(); }
  Variant AsVariant() const override {
    if (!IsBlob()) return FValue;
    return FHasBlob ? Variant(AnsiString(FBlob.data(), FBlob.size())) : Null();
  }
  void SetAsVariant(const Variant& v) override {
    // Counts the calls made through this setter, a test's own set-up included, so a test must
    // compare with a count taken beforehand. SetBlob and the streams bypass it.
    ++Writes;
    if (!IsBlob()) {
      FValue = v;
      return;
    }
    FHasBlob = !v.IsNull();
    AnsiString a = FHasBlob ? v.AsAnsiString() : AnsiString();
    FBlob.assign(a.data(), a.size());
  }
  UnicodeString AsWideString() const override {
    if (IsBlob() && FType == ftWideMemo && FHasBlob) {
      // Wide memo bytes are UTF-16 code units copied as they lie in memory. Two bytes make one
      // unit and the division drops an odd last byte: 9 bytes give 4 units.
      UnicodeString w(FBlob.size() / 2, u'\0');
      std::memcpy(w.data(), FBlob.data(), w.size() * 2);
      return w;
    }
    return TField::AsWideString();
  }
  void SetAsWideString(const UnicodeString& w) override {
    if (IsBlob() && FType == ftWideMemo) {
      FHasBlob = true;
      // The size is in bytes, twice the number of units, without a terminator: "memo" is stored as
      // 8 bytes.
      FBlob.assign(reinterpret_cast<const char*>(w.data()), w.size() * 2);
      return;
    }
    TField::SetAsWideString(w);
  }
  void Clear() override {
    FHasBlob = false;
    FBlob.clear();
    FValue = Null();
  }
  std::unique_ptr<TStream> CreateBlobStream(TBlobStreamMode Mode) override {
    if (!IsBlob()) throw EInvalidOperation(u"not a BLOB field");
    // The stream holds a reference to this field and writes to it on destruction, so the field
    // must outlive the stream.
    return std::make_unique<TBlob>(*this, Mode);
  }

  void SetBlob(const std::string& b) {
    FBlob = b;
    FHasBlob = true;
  }
  const std::string& Blob() const { return FBlob; }
  int Writes = 0;

 private:
  // Reads the content, or writes it back when freed.
  class TBlob : public TMemoryStream {
   public:
    TBlob(TTestField& f, TBlobStreamMode m) : FField(f), FMode(m) {
      // A bmWrite stream starts empty, so it replaces the old content as a whole. Other modes
      // start with a copy, rewound so that the first read begins at byte 0.
      if (m != bmWrite) {
        WriteBuffer(f.FBlob.data(), int64_t(f.FBlob.size()));
        SetPosition(0);
      }
    }
    ~TBlob() override {
      // A read stream leaves the field alone. Other modes store the whole buffer whatever the
      // position, and set the flag even when nothing was written, which turns a null BLOB into an
      // empty one.
      if (FMode == bmRead) return;
      FField.FBlob.assign(reinterpret_cast<const char*>(Memory()), size_t(Size()));
      FField.FHasBlob = true;
    }

   private:
    TTestField& FField;
    TBlobStreamMode FMode;
  };

  TFieldType FType;
  Variant FValue = Null();
  std::string FBlob;
  bool FHasBlob = false;
};

// Builds 8 bytes: the 16-bit values 1 and 256, then the 32-bit length, in the byte order of the
// machine. The length isn't checked against any data, so a test can state a wrong one.
std::string Header(uint32_t length) {
  std::string h(8, '\0');
  uint16_t a = 1, b = 256;
  std::memcpy(h.data(), &a, 2);
  std::memcpy(h.data() + 2, &b, 2);
  std::memcpy(h.data() + 4, &length, 4);
  return h;
}

TEST(ABSAssignFieldValue, BlobCopyDropsGraphicHeader) {
  // The header goes only if its length equals the bytes that follow. Header(4) before 4 bytes is
  // dropped, Header(5) before 4 bytes stays, 7 bytes are too few for a header, and Header(0) alone
  // leaves an empty BLOB.
  struct Case {
    std::string content, expected;
  } cases[] = {
      {Header(4) + "abcd", "abcd"},
      {Header(5) + "abcd", Header(5) + "abcd"},
      {"1234567", "1234567"},
      {Header(0), ""},
  };
  for (const Case& c : cases) {
    TTestField src(ftBlob), dst(ftGraphic);
    src.SetBlob(c.content);
    AssignFieldValue(src, dst);
    EXPECT_EQ(dst.Blob(), c.expected);
  }
}

TEST(ABSAssignFieldValue, LargeIntegers) {
  TTestField src(ftLargeint), dst(ftLargeint), other(ftFloat);
  // The value needs more than 32 bits, so a copy through a 32-bit integer would change it, while a
  // double still holds it exactly.
  src.SetAsVariant(Variant(static_cast<long long>(5000000000LL)));
  AssignFieldValue(src, dst);
  EXPECT_EQ(dst.AsLargeInt(), 5000000000LL);
  AssignFieldValue(src, other);
  EXPECT_DOUBLE_EQ(other.AsVariant().AsDouble(), 5e9);
  TTestField nul(ftLargeint);
  // The destination still holds 5000000000 here, so the null check proves that the old value was
  // cleared.
  AssignFieldValue(nul, dst);
  EXPECT_TRUE(dst.IsNull());
  TTestField i(ftInteger);
  i.SetAsVariant(Variant(int(-7)));
  AssignFieldValue(i, dst);
  EXPECT_EQ(dst.AsLargeInt(), -7);
  TTestField ni(ftInteger);
  AssignFieldValue(ni, dst);  // a null stays null, not 0
  EXPECT_TRUE(dst.IsNull());
}

TEST(ABSAssignFieldValue, WideTextsAndBlobs) {
  TTestField ws(ftWideString), blob(ftBlob);
  ws.SetAsVariant(Variant(UnicodeString(u"Жук")));
  AssignFieldValue(ws, blob);
  EXPECT_EQ(blob.Blob(), std::string(reinterpret_cast<const char*>(u"Жук"), 6));
  TTestField back(ftWideString);
  AssignFieldValue(blob, back);
  EXPECT_EQ(back.AsWideString(), u"Жук");
  TTestField wm(ftWideMemo), s(ftString);
  wm.SetAsWideString(u"memo");
  AssignFieldValue(wm, s);
  EXPECT_EQ(s.AsWideString(), u"memo");
  TTestField wm2(ftWideMemo), memo(ftMemo);
  // These are 5 single-byte characters. Copied raw they would read back as 2 wide units, so the
  // match shows that the text was converted.
  memo.SetBlob("plain");
  AssignFieldValue(memo, wm2);
  EXPECT_EQ(wm2.AsWideString(), u"plain");
}

TEST(ABSAssignFieldValue, VarBytesOnlyWhenDifferent) {
  TTestField src(ftVarBytes), dst(ftVarBytes);
  src.SetAsVariant(Variant(int(1)));
  dst.SetAsVariant(Variant(int(1)));
  int before = dst.Writes;
  AssignFieldValue(src, dst);
  EXPECT_EQ(dst.Writes, before);
  src.SetAsVariant(Variant(int(2)));
  AssignFieldValue(src, dst);
  EXPECT_EQ(dst.AsVariant().AsInteger(), 2);
}

}  // namespace
}  // namespace qd4
