/*
 * Tests the scripts' versions of string lists, collections, streams and XML trees, mixing script
 * code with direct C++ access. Objects cross the border in both ways: AddObject lends a C++ object
 * to a script, and ObjectOf turns the handle in a script variable back into a pointer. An object
 * that a script creates and does not free stays alive after the script body ends, so the C++ side
 * frees it. Stale handles, bad indexes and broken input have to end in exceptions.
 */
#include "scriptlib/standard/fs_iclassesrtti.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "LibScript.h"
#include "platform/classes/Collection.h"
#include "platform/classes/Streams.h"
#include "platform/classes/Strings.h"
#include "platform/rtl/Collation.h"
#include "scriptlib/standard/fs_iscriptxml.h"

namespace qd4::test {
namespace {

template <class T>
T* ObjectOf(TfsScript& s, const char16_t* name) {
  // A script variable holds an object as a numeric handle, which is looked up here as a T.
  return ObjectFromHandle<T>(s.GetVariables(name).AsInteger());
}

// A sorted list filled by a script is in collation order, and Find answers
// every line (and the place of every missing one) as a binary search of
// that order must.
TEST(ClassesLibrary, SortedListsAndFind) {
  // The first round gives k = 7 * 37 + 11 = 270, so the line is w, 270 mod 250 = 20, and letter 1,
  // as 270 mod 9 is 0. The sequence of k repeats after at most 504 steps, so the 600 lines contain
  // equal ones, which dupAccept has to keep.
  auto s = RunScript(R"(
var l: TStringList; i, k: Integer;
begin
  l := TStringList.Create;
  l.Duplicates := dupAccept;
  l.Sorted := True;
  k := 7;
  for i := 1 to 600 do begin
    k := (k * 37 + 11) mod 1009;
    l.Add('w' + IntToStr(k mod 250) + Copy('абвгдеёжз', k mod 9 + 1, 1));
  end;
end.)");
  TStringList* l = ObjectOf<TStringList>(*s, u"l");
  ASSERT_EQ(l->Count(), 600);
  for (int i = 1; i < l->Count(); ++i) EXPECT_LE(AnsiCompareText(l->Strings(i - 1), l->Strings(i)), 0) << i;
  // With dupAccept, Find gives the first of equal lines (a sample of the lines).
  for (int i = 0; i < l->Count(); i += 37) {
    // The line is pasted between apostrophes into the script text, which works because the
    // generated lines contain none.
    auto r =
        RunScript("var f: Boolean; i: Integer;\nbegin f := l.Find('" + UnicodeToUtf8(l->Strings(i)) + "', i); end.",
                  u"PascalScript", [&](TfsScript& t) { t.AddObject(u"l", l); });
    EXPECT_TRUE(r->GetVariables(u"f").AsBoolean());
    const int first = r->GetVariables(u"i").AsInteger();
    EXPECT_TRUE(AnsiSameText(l->Strings(first), l->Strings(i)));
    // The line before the answer must differ, otherwise Find stopped somewhere inside a run of
    // equal lines.
    EXPECT_TRUE(first == 0 || !AnsiSameText(l->Strings(first - 1), l->Strings(i)));
  }
  struct TMiss {
    const char* Text;
    // Where the text would be inserted: a sorts before every line starting with w, and zzz after
    // all 600.
    int Index;
  } misses[] = {{"a", 0}, {"zzz", 600}};
  for (const TMiss& m : misses) {
    auto r = RunScript(std::string("var f: Boolean; i: Integer;\nbegin f := l.Find('") + m.Text + "', i); end.",
                       u"PascalScript", [&](TfsScript& t) { t.AddObject(u"l", l); });
    EXPECT_FALSE(r->GetVariables(u"f").AsBoolean()) << m.Text;
    EXPECT_EQ(r->GetVariables(u"i").AsInteger(), m.Index) << m.Text;
  }
  l->Free();
}

TEST(ClassesLibrary, CollectionsFromTheHost) {
  TCollection coll(TCollectionItem::StaticClass());
  coll.Add();
  coll.Add();
  auto s = RunScript(R"(
var n: Integer; s, e: String; first: TCollectionItem;
begin
  n := c.Count;
  first := c[0];
  s := c.Items[1].ClassName;
  try c[2]; except e := ExceptionClassName + ': ' + ExceptionMessage; end;
  c.Clear;
  n := n * 10 + c.Count;
  try first.ClassName; except e := e + ' / ' + Copy(ExceptionMessage, 1, 21); end;
end.)",
                     u"PascalScript", [&](TfsScript& t) { t.AddObject(u"c", &coll); });
  // Two items before Clear and none after it: 2 * 10 + 0.
  EXPECT_EQ(s->GetVariables(u"n").AsInteger(), 20);
  EXPECT_EQ(Str(s->GetVariables(u"s")), "TCollectionItem");
  // Clear frees the item that first still refers to. Its use afterwards is caught by the handle
  // check, whose message is cut to 21 characters, the length of the words expected here.
  EXPECT_EQ(Str(s->GetVariables(u"e")), "EListError: List index out of bounds (2) / Invalid object handle");
  EXPECT_EQ(coll.Count(), 0);
}

TEST(ClassesLibrary, StreamCountsBeyondTheData) {
  auto s = RunScript(R"(
var m: TMemoryStream; buf: String; r, w, p: Integer;
begin
  m := TMemoryStream.Create;
  w := m.Write('abcde', 3) * 10 + m.Write('xy', -1) + m.Write('', 5);
  m.Position := 1;
  r := m.Read(buf, 2147483647);
  p := m.Position;
  r := r * 10 + m.Read(buf, 0);
end.)");
  // The first write stores 3 of 5 characters; the negative count and the empty text store nothing:
  // 3 * 10 + 0 + 0.
  EXPECT_EQ(s->GetVariables(u"w").AsInteger(), 30);
  // From position 1 two bytes are left, however many are asked for, and a count of 0 reads none: 2
  // * 10 + 0. That second read also empties buf.
  EXPECT_EQ(s->GetVariables(u"r").AsInteger(), 20);
  EXPECT_EQ(s->GetVariables(u"p").AsInteger(), 3);
  EXPECT_EQ(Str(s->GetVariables(u"buf")), "");
  TMemoryStream* m = ObjectOf<TMemoryStream>(*s, u"m");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m->Memory()), 3), "abc");
  m->Free();
}

// Bytes of a stream become characters of the ANSI code page and back, all 256 of them.
TEST(ClassesLibrary, StreamTextKeepsEveryByte) {
  TMemoryStream m;
  for (int b = 0; b < 256; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    m.Write(&byte, 1);
  }
  auto s = RunScript(R"(
var copy: TMemoryStream; buf: String; n: Integer;
begin
  m.Position := 0;
  n := m.Read(buf, 1000);
  copy := TMemoryStream.Create;
  copy.Write(buf, Length(buf));
end.)",
                     u"PascalScript", [&](TfsScript& t) { t.AddObject(u"m", &m); });
  // The script asks for 1000 bytes and gets the 256 there are. It rewinds first, because the
  // writes above left the position at the end.
  EXPECT_EQ(s->GetVariables(u"n").AsInteger(), 256);
  TMemoryStream* copy = ObjectOf<TMemoryStream>(*s, u"copy");
  ASSERT_EQ(copy->Size(), 256);
  EXPECT_EQ(std::memcmp(copy->Memory(), m.Memory(), 256), 0);
  copy->Free();
}

TEST(ClassesLibrary, XmlTreesOfObjects) {
  // A deep tree goes without a deep recursion, and so does its copy to the engine's form.
  auto* root = new TfsScriptXMLItem;
  TfsScriptXMLItem* at = root;
  // Each item becomes the child of the one before, 100000 levels deep, so a walk with one call per
  // level could exhaust the stack.
  for (int i = 0; i < 100000; ++i) at = at->Add();
  at->Name() = u"leaf";
  TfsXMLItem native;
  root->ToNative(native);
  TfsScriptXMLItem back;
  back.FromNative(native);
  EXPECT_EQ(back.Count(), 1);
  // The handle is taken now because the leaf is destroyed together with the root; afterwards the
  // number can still be looked up, but the pointer cannot be used.
  const TObjectHandle leaf = at->Handle();
  delete root;
  EXPECT_FALSE(IsLiveHandle(leaf));

  // InsertItem clamps its index; a child freed on its own leaves its parent.
  TfsScriptXMLItem p;
  auto* a = new TfsScriptXMLItem;
  auto* b = new TfsScriptXMLItem;
  a->Name() = u"a";
  b->Name() = u"b";
  // Index 9 in an empty list becomes 0, and -3 becomes 0 as well, which puts b in front of a.
  p.InsertItem(9, a);
  p.InsertItem(-3, b);
  EXPECT_EQ(p.Items(0), b);
  EXPECT_EQ(p.Items(1), a);
  delete b;
  EXPECT_EQ(p.Count(), 1);
  EXPECT_THROW(p.Items(1), EListError);
  // An item can be added neither to its own descendant nor to itself, as either would close the
  // tree into a ring.
  EXPECT_THROW(a->AddItem(&p), EInvalidOperation);
  EXPECT_THROW(a->AddItem(a), EInvalidOperation);

  // A document saves through the engine's writer: what the engine reads back is the tree.
  TfsScriptXMLDocument doc;
  doc.Root()->Name() = u"cfg";
  TfsScriptXMLItem* item = doc.Root()->Add();
  item->Name() = u"item";
  // These characters have a meaning in XML, so they come back unchanged only if the writer escapes
  // them.
  item->SetProp(u"v", u"<&\">");
  TMemoryStream m;
  doc.SaveToStream(m);
  m.SetPosition(0);
  TfsXMLDocument engine;
  engine.LoadFromStream(m);
  EXPECT_EQ(engine.Root()->Name, u"cfg");
  EXPECT_EQ(engine.Root()->Items(0)->Prop(u"v"), u"<&\">");
  TMemoryStream bad;
  bad.Write("<?xml", 5);
  bad.SetPosition(0);
  // The input breaks off inside the declaration. The failed load leaves an empty root and not the
  // tree held before.
  EXPECT_THROW(doc.LoadFromStream(bad), Exception);
  EXPECT_EQ(doc.Root()->Count(), 0);
}

TEST(ClassesLibrary, FreedRootIsMadeAgain) {
  auto s = RunScript(R"(
var d: TfsXMLDocument; r: TfsXMLItem; n: Integer;
begin
  d := TfsXMLDocument.Create;
  r := d.Root;
  r.Add;
  r.Free;
  n := d.Root.Count;
  d.Free;
end.)");
  // The old root had one child, so a count of 0 shows that asking for Root after the Free gave a
  // new, empty item.
  EXPECT_EQ(s->GetVariables(u"n").AsInteger(), 0);
}

}  // namespace
}  // namespace qd4::test
