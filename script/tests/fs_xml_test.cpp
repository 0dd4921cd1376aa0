/*
 * Checks the XML element tree and its document class by feeding byte strings through in-memory
 * streams and comparing the saved bytes, the tree or the raised exception. Load, Save and
 * RoundTrip carry most of the reader and writer tests, while the others work on elements directly.
 * The later tests concern memory: who owns an element, when a document's pool is reused after
 * Clear, and what happens to elements that leave their document. Those compare addresses as well
 * as contents, so the order of adding, moving and clearing in them matters.
 */
#include "script/fs_xml.h"

#include <gtest/gtest.h>

#include <utility>

#include "platform/classes/Streams.h"
#include "platform/rtl/Exceptions.h"

namespace qd4 {

// GoogleTest finds this through the argument's type when an expectation fails, so it stands
// outside the unnamed namespace below. A failed comparison then shows readable UTF-8.
void PrintTo(const TfsXMLString& s, std::ostream* os) { *os << UnicodeToUtf8(s); }

namespace {

// The length is passed along with the pointer, so the bytes reach the reader unchanged, byte order
// marks and multi-byte characters included.
void Load(TfsXMLDocument& doc, const std::string& bytes) {
  TStringStream s(AnsiString(bytes.data(), bytes.size()));
  doc.LoadFromStream(s);
}

std::string Save(const TfsXMLDocument& doc) {
  TStringStream s;
  doc.SaveToStream(s);
  AnsiString a = s.DataString();
  return std::string(a.data(), a.size());
}

// Gives the writer's normal form of the input, not the input itself: whatever the header looked
// like, it comes back as <?xml version="1.0"?>, and text between tags is lost.
std::string RoundTrip(const std::string& bytes) {
  TfsXMLDocument doc;
  Load(doc, bytes);
  return Save(doc);
}

// Escaping covers quotes, angle brackets and line breaks as decimal references, but leaves a bare
// "&" alone. A value that already looks like a reference is therefore decoded on reading.
TEST(FsXml, EscapeAndUnescape) {
  struct Case {
    const char* Plain;
    const char* Escaped;
  } cases[] = {
      {"abc", "abc"}, {"a\"b", "a&#34;b"},      {"<x>", "&#60;x&#62;"}, {"l1\r\nl2", "l1&#13;&#10;l2"},
      {"a&b", "a&b"}, {"\tтекст€", "\tтекст€"},  // tabs and characters above 255 pass raw
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeXMLText(U8(c.Plain)), U8(c.Escaped)) << c.Plain;
    EXPECT_EQ(UnescapeXMLText(U8(c.Escaped)), U8(c.Plain)) << c.Escaped;
  }
  // An existing &quot; is rewritten to the numeric form rather than kept, so this input is not in
  // the two-way table above.
  EXPECT_EQ(EscapeXMLText(u"x&quot;y"), u"x&#34;y");
  // Decoding knows &quot;, decimal numbers and hexadecimal ones after "$", where $41 is 65, the
  // letter A. &amp; stays as it is, and so does a reference with no closing semicolon.
  struct Decode {
    const char* In;
    const char* Out;
  } decodes[] = {
      {"&quot;", "\""}, {"&#65;", "A"}, {"&#$41;", "A"}, {"&amp;", "&amp;"},
      {"&#65", "&#65"}, {"a&", "a&"},   {"&#6", "&#6"},  {"x&quot;y&#66;z", "x\"yBz"},
  };
  for (const auto& d : decodes) EXPECT_EQ(UnescapeXMLText(U8(d.In)), U8(d.Out)) << d.In;
  // A reference that is closed but holds no number raises an error, unlike the unclosed ones in
  // the table, which pass through as text.
  EXPECT_THROW(UnescapeXMLText(u"&#zz;"), EConvertError);
}

// Find reports a missing name with -1 and leaves the tree alone, while FindItem appends an element
// of that name. Names match without regard to case, so "X" returns the element made for "x".
TEST(FsXml, FindItemAppendsOnce) {
  TfsXMLItem root;
  EXPECT_EQ(root.Count(), 0);
  EXPECT_EQ(root.Find(u"x"), -1);
  TfsXMLItem* x = root.FindItem(u"x");
  EXPECT_EQ(root.Count(), 1);
  EXPECT_EQ(x->Name, u"x");
  EXPECT_EQ(root.FindItem(u"X"), x);
  EXPECT_EQ(root.Count(), 1);
  EXPECT_EQ(x->Parent(), &root);
  EXPECT_EQ(x->Root(), &root);
  // An index equal to Count is already out of range: root has one child, and x has none.
  EXPECT_THROW(root.Items(1), EListError);
  EXPECT_THROW(x->Items(0), EListError);
}

// Attributes are kept as one string in Text, and Prop and SetProp search and edit that string.
// Names match in any case, but SetProp writes the name as given, so text= becomes Text= here.
TEST(FsXml, PropsAreFoundAfterABlankAndDecoded) {
  TfsXMLItem item;
  item.Text = u"text=\"abc\" pos=\"3:7\"";
  item.SetProp(u"Text", u"a\"b");
  EXPECT_EQ(item.Text, u"Text=\"a&#34;b\" pos=\"3:7\"");
  EXPECT_EQ(item.Prop(u"text"), u"a\"b");
  EXPECT_EQ(item.Prop(u"POS"), u"3:7");
  item.SetProp(u"new", u"1");
  EXPECT_EQ(item.Text, u"Text=\"a&#34;b\" pos=\"3:7\" new=\"1\"");
  EXPECT_TRUE(item.PropExists(u"new"));
  EXPECT_FALSE(item.PropExists(u"os"));  // only after a blank
  // A missing attribute reads as an empty string, so PropExists is what tells it from an empty
  // one.
  EXPECT_EQ(item.Prop(u"missing"), u"");

  // A value without its closing quote runs to the end of the text. Setting it replaces that whole
  // rest and writes the quote.
  TfsXMLItem unclosed;
  unclosed.Text = u"a=\"1\" b=\"2";
  unclosed.SetProp(u"b", u"3");
  EXPECT_EQ(unclosed.Text, u"a=\"1\" b=\"3\"");

  TfsXMLItem glued;
  glued.Text = u"a=\"1\"";
  glued.SetProp(u"b", u"2");
  EXPECT_EQ(glued.Text, u"a=\"1\" b=\"2\"");
}

// The numeric position goes with the element's copy, is dropped with its
// "pos" text and is kept only where both numbers fit.
TEST(FsXml, NumericPositionsFollowTheirText) {
  // The largest line and column that are kept. One more on either side is refused in the loop
  // below.
  TfsXMLItem e;
  e.Text = u"text=\"x\" pos=\"1048575:4095\"";
  e.SetPos(1048575, 4095);
  EXPECT_EQ(e.PosLine(), 1048575);
  EXPECT_EQ(e.PosColumn(), 4095);
  TfsXMLItem copy;
  copy.Assign(&e);
  EXPECT_EQ(copy.PosLine(), 1048575);
  EXPECT_EQ(copy.PosColumn(), 4095);
  // Changing another attribute keeps the numeric position. Changing pos, in any letter case,
  // resets it to 0, since the numbers would no longer agree with the text.
  copy.SetProp(u"text", u"y");
  EXPECT_EQ(copy.PosLine(), 1048575);
  copy.SetProp(u"POS", u"2:3");
  EXPECT_EQ(copy.PosLine(), 0);
  EXPECT_EQ(copy.Prop(u"pos"), u"2:3");
  // Each pair breaks one bound while its other number is valid. Since e still holds 1048575:4095
  // at the start, the first pair also shows that a refused position clears the earlier one.
  for (auto [line, column] : {std::pair{1048576, 1}, {1, 4096}, {0, 1}, {1, 0}}) {
    e.SetPos(line, column);
    EXPECT_EQ(e.PosLine(), 0) << line << ":" << column;
  }
}

// Values holding references do not come back unchanged. SetProp leaves "&#65;" as it is, so it is
// stored that way and read as "A", whereas "&amp;" survives because the reader does not decode it.
TEST(FsXml, AttributeValuesSurviveSaveAndLoad) {
  struct Case {
    const char* Value;
    const char* Stored;  // attribute text as written
    const char* Read;
  } cases[] = {
      {"&amp;", "v=\"&amp;\"", "&amp;"},
      {"&#65;", "v=\"&#65;\"", "A"},
      {"&quot;", "v=\"&#34;\"", "\""},
      {"ж€\tz", "v=\"ж€\tz\"", "ж€\tz"},
  };
  for (const auto& c : cases) {
    TfsXMLDocument doc;
    doc.Root()->Name = u"a";
    doc.Root()->SetProp(u"v", U8(c.Value));
    std::string bytes = Save(doc);
    EXPECT_EQ(bytes, std::string("<?xml version=\"1.0\"?><a ") + c.Stored + "/>");
    TfsXMLDocument back;
    Load(back, bytes);
    EXPECT_EQ(back.Root()->Prop(u"v"), U8(c.Read)) << c.Value;
  }
}

// The reader is lenient in several ways: closing tags match in any case, an element still open
// when the data ends is closed, text and comments are dropped, and what follows the root element
// is ignored. "--->" does not end a comment.
TEST(FsXml, ReadsWhatTheReaderAccepts) {
  struct Case {
    const char* In;
    const char* Out;
  } cases[] = {
      {"<?xml version=\"1.0\"?><a></a>", "<?xml version=\"1.0\"?><a/>"},
      {"<?xml version=\"1.0\"?><a/>", "<?xml version=\"1.0\"?><a/>"},
      {"<?xml version=\"1.0\"?><a x=\"1\"/>", "<?xml version=\"1.0\"?><a x=\"1\"/>"},
      // Only the blank at the tag's very end is dropped, not one before the "/".
      {"<?xml version=\"1.0\"?><a x=\"1\" />", "<?xml version=\"1.0\"?><a x=\"1\" />"},
      {"<?xml version=\"1.0\"?><a x=\"1\" ></a>", "<?xml version=\"1.0\"?><a x=\"1\"/>"},
      {"<?xml version=\"1.0\"?><a><b/></A>", "<?xml version=\"1.0\"?><a><b/></a>"},
      {"<?xml version=\"1.0\"?><a><b/>", "<?xml version=\"1.0\"?><a><b/></a>"},
      {"<!-- x < y --><?xml?>\r\n<a>text<!-- c --><b/>more</a><c/>", "<?xml version=\"1.0\"?><a><b/></a>"},
      {"<?xml?><a><!-- x ---> still comment --><b/></a>", "<?xml version=\"1.0\"?><a><b/></a>"},
      {"\xEF\xBB\xBF<?xml?><a/>", "<?xml version=\"1.0\"?><a/>"},
      {"<?xml?><a><b><c/></b><d k=\"v\"></d></a>", "<?xml version=\"1.0\"?><a><b><c/></b><d k=\"v\"/></a>"},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundTrip(c.In), c.Out) << c.In;
}

// The reader takes the data 4096 bytes at a time; a tag whose first bytes
// lie on either side of a refill reads as one that does not.
TEST(FsXml, TagsReadTheSameWhereverTheBufferEnds) {
  const char* bodies[] = {
      "<b/>",
      "<bc x=\"1\"/><d></d>",
      "<!-- c --><d/>",
      "<!--->x--><e/>",
      "<!-><f/></!->",
      "<!--><g/>-->",
      "<a<b>",
      "<ab",
      "<!--",
      "<!-- unended",
      "<ab cd=\"\xD0\xB9\"/>",
  };
  // Turns an error into a string, so a body that fails must fail with the same message at each
  // offset, just as a good one must give the same output.
  auto outcome = [](const std::string& bytes) {
    try {
      return RoundTrip(bytes);
    } catch (const Exception& e) {
      return "error: " + UnicodeToUtf8(e.Message());
    }
  };
  const std::string head = "<?xml?><r>";
  for (const char* body : bodies) {
    const std::string expected = outcome(head + body + "</r>");
    // The variable at is the offset where the body starts. The head takes 10 bytes, so the first
    // pass pads with 4088 - 10 = 4078 blanks, and the eleven passes move the body from 4088 to
    // 4098, across the refill at 4096. The blanks are text between tags and do not show in the
    // result.
    for (size_t at = 4096 - 8; at <= 4096 + 2; ++at) {
      const std::string pad(at - head.size(), ' ');
      EXPECT_EQ(outcome(head + pad + body + "</r>"), expected) << body << " at " << at;
    }
  }
}

TEST(FsXml, MalformedInputRaisesInvalidFileFormat) {
  const char* cases[] = {
      "",                     // no header
      "<a/>",                 // header missing
      "<?xml?><a><b/></c>",   // closing tag of another element
      "<?xml?><a x=\"<\"/>",  // '<' inside a tag
      "<?xml?><a><b",         // data ends inside a tag
  };
  for (const char* c : cases) {
    TfsXMLDocument doc;
    // Seeds a child so that the check in the handler can tell an emptied document from one that
    // kept its earlier tree after the failed load.
    doc.Root()->Add()->Name = u"old";
    try {
      Load(doc, c);
      ADD_FAILURE() << "no error for " << c;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), u"Invalid file format") << c;
      EXPECT_EQ(doc.Root()->Find(u"old"), -1) << c;  // previous content is gone
    }
  }
}

// With AutoIndent the header and each tag line end in CR LF, and each level adds two blanks.
// Reading that output drops the white space again, so the compact form returns.
TEST(FsXml, AutoIndentWritesOneElementPerLine) {
  TfsXMLDocument doc;
  Load(doc, "<?xml?><a><b x=\"1\"><c/></b><d/></a>");
  doc.AutoIndent = true;
  EXPECT_EQ(Save(doc), "<?xml version=\"1.0\"?>\r\n<a>\r\n  <b x=\"1\">\r\n    <c/>\r\n  </b>\r\n  <d/>\r\n</a>\r\n");
  TfsXMLDocument back;
  Load(back, Save(doc));
  back.AutoIndent = false;
  EXPECT_EQ(Save(back), "<?xml version=\"1.0\"?><a><b x=\"1\"><c/></b><d/></a>");
}

TEST(FsXml, ReaderLeavesStreamBehindLastConsumedByte) {
  std::string bytes = "<?xml?><a/>tail";
  TStringStream s(AnsiString(bytes.data(), bytes.size()));
  TfsXMLDocument doc;
  doc.LoadFromStream(s);
  // The header takes 7 bytes and <a/> takes 4, which makes 11. The reader buffers far more than
  // that, so it has to set the stream back for a caller that goes on reading at "tail".
  EXPECT_EQ(s.Position(), 11);

  std::string withBom = "\xEF\xBB\xBF<?xml?><r/>";
  TStringStream b(AnsiString(withBom.data(), withBom.size()));
  // Starts behind the byte order mark, so loading must begin at the stream's current position and
  // not at its start.
  b.SetPosition(3);
  doc.LoadFromStream(b);
  EXPECT_EQ(doc.Root()->Name, u"r");
}

TEST(FsXml, LongTagsAndDeepTrees) {
  // Longer than two 4096-byte reads, so the single tag spans three of them.
  std::string value(10000, 'v');
  std::string deep = "<?xml?>";
  for (int i = 0; i < 5000; ++i) deep += "<n>";
  for (int i = 0; i < 5000; ++i) deep += "</n>";
  std::string expected = "<?xml version=\"1.0\"?>";
  // The innermost of the 5000 elements has no children and is written as <n/>, which leaves 4999
  // opening and 4999 closing tags.
  for (int i = 0; i < 4999; ++i) expected += "<n>";
  expected += "<n/>";
  for (int i = 0; i < 4999; ++i) expected += "</n>";
  TfsXMLDocument doc;
  Load(doc, "<?xml?><a v=\"" + value + "\"/>");
  EXPECT_EQ(doc.Root()->Prop(u"v").size(), 10000u);
  // Compared as a plain condition, so a failure does not print two strings of some 35000
  // characters.
  EXPECT_TRUE(RoundTrip(deep) == expected);
}

// An element belongs to one parent at a time. AddItem and InsertItem take it over, adding it
// elsewhere unlinks it first, and deleting it removes it from its parent's list.
TEST(FsXml, OwnershipAndMoves) {
  TfsXMLItem a, b;
  TfsXMLItem* x = a.Add();
  x->Name = u"x";
  TfsXMLItem* y = a.Add();
  y->Name = u"y";
  a.AddItem(x);  // re-adding moves to the end
  EXPECT_EQ(a.Items(0), y);
  EXPECT_EQ(a.Items(1), x);
  b.AddItem(x);  // moving to another parent unlinks it
  EXPECT_EQ(a.Count(), 1);
  EXPECT_EQ(x->Parent(), &b);
  auto* z = new TfsXMLItem;
  z->Name = u"z";
  a.InsertItem(0, z);
  EXPECT_EQ(a.Items(0), z);
  EXPECT_EQ(a.IndexOf(y), 1);
  // The address is saved as a number before the delete, because the pointer itself must not be
  // used afterwards.
  const auto gone = reinterpret_cast<uintptr_t>(z);
  delete z;  // unlinks itself
  EXPECT_EQ(a.Count(), 1);
  for (int i = 0; i < a.Count(); ++i) EXPECT_NE(reinterpret_cast<uintptr_t>(a.Items(i)), gone);

  x->Add()->Name = u"child";
  // Assign copies Data as a bare pointer, but clones the children: the copy has its own child with
  // the same name, and the source keeps its child.
  x->Data = &a;
  TfsXMLItem copy;
  copy.Assign(x);
  EXPECT_EQ(copy.Name, u"x");
  EXPECT_EQ(copy.Data, &a);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_NE(copy.Items(0), x->Items(0));
  EXPECT_EQ(copy.Items(0)->Name, u"child");
  EXPECT_EQ(x->Count(), 1);
  copy.Assign(nullptr);
  EXPECT_EQ(copy.Count(), 0);
}

TEST(FsXml, PooledElementsOutliveTheirDocument) {
  // These three holders are declared outside the block so that they outlive the document whose
  // pool their elements come from.
  TfsXMLItem keeper;  // a heap tree
  std::unique_ptr<TfsXMLItem> released;
  std::unique_ptr<TfsXMLItem> loose;
  {
    TfsXMLDocument doc;
    TfsXMLItem* moved = doc.Root()->Add();
    moved->Name = u"moved";
    moved->Text = u"text=\"a long enough attribute text\"";
    for (int i = 0; i < 100; ++i) moved->Add()->Name = u"kid";
    keeper.AddItem(moved);  // leaves the document's tree, keeps its pool
    loose.reset(doc.NewItem());
    loose->Name = u"loose";
    doc.Root()->Add()->Name = u"stays";
    // Hands the root over to the caller. The document goes on with a new, empty root and can be
    // filled again.
    released = doc.ReleaseRoot();
    EXPECT_EQ(doc.Root()->Count(), 0);
    doc.Root()->Add()->Name = u"new";
  }
  ASSERT_EQ(keeper.Count(), 1);
  TfsXMLItem* moved = keeper.Items(0);
  EXPECT_EQ(moved->Text, u"text=\"a long enough attribute text\"");
  ASSERT_EQ(moved->Count(), 100);
  EXPECT_EQ(moved->Items(99)->Name, u"kid");
  moved->Add()->Name = u"later";  // from the old pool, still alive
  EXPECT_EQ(moved->Count(), 101);
  EXPECT_EQ(loose->Name, u"loose");
  // Moves one kid between two elements of the vanished document, which takes the count from 101
  // back to 100.
  loose->AddItem(moved->Items(0));
  EXPECT_EQ(moved->Count(), 100);
  ASSERT_EQ(released->Count(), 1);
  EXPECT_EQ(released->Items(0)->Name, u"stays");
  delete released->Items(0);
  EXPECT_EQ(released->Count(), 0);
  released.reset();
  // Frees loose and the kid it took over while keeper still holds elements of the same pool. Those
  // go last, with keeper.Clear().
  loose.reset();
  keeper.Clear();
}

TEST(FsXml, ClearedDocumentReusesItsPoolUnlessAnElementLivesOn) {
  TfsXMLDocument doc;
  // Adds n children with numbered texts and returns the address of the first. Getting the same
  // address after Clear shows that the pool started over.
  auto fill = [&](int n) {
    for (int i = 0; i < n; ++i) doc.Root()->Add()->Text = u"pos=\"" + AsciiToUnicode(std::to_string(i)) + u"\"";
    return doc.Root()->Items(0);
  };
  const TfsXMLItem* first = fill(1000);
  doc.Clear();
  EXPECT_EQ(fill(1000), first);  // memory handed out again
  // An element from the pool that hangs in no tree. As long as it lives, Clear must not hand out
  // its memory, which the three rounds below check through its address and text.
  std::unique_ptr<TfsXMLItem> kept(doc.NewItem());
  kept->Text = u"kept=\"its own text\"";
  for (int round = 0; round < 3; ++round) {
    doc.Clear();
    const TfsXMLItem* again = fill(1000);
    EXPECT_NE(again, kept.get());
    EXPECT_EQ(doc.Root()->Items(999)->Text, u"pos=\"999\"");
  }
  EXPECT_EQ(kept->Text, u"kept=\"its own text\"");
}

// A cleared document frees its tree in one sweep only when nothing in it
// needs freeing apart: an element from another pool or the heap, or a text
// held outside the pool, is freed on its own (the leak checker sees a miss).
TEST(FsXml, ClearFreesElementsFromElsewhereOnTheirOwn) {
  // Kind 0 puts an element from a's pool into b's tree, kind 1 a heap element, and kind 2 a text
  // too long for the pool.
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    TfsXMLDocument a, b;
    const TfsXMLItem* first = a.Root()->Add();
    for (int i = 0; i < 10; ++i) b.Root()->Add()->Add()->Name = u"own";
    // An element of b's pool outside its tree, as many as come from elsewhere.
    std::unique_ptr<TfsXMLItem> loose(b.NewItem());
    loose->Name = u"loose";
    // In kinds 0 and 1 b's tree holds 10 + 10 + 1 = 21 elements below the root, and b's pool also
    // has 21 alive, counting loose. Comparing the two numbers would therefore not reveal the
    // foreign element.
    if (kind == 0) {
      TfsXMLItem* visitor = a.Root()->Add();
      visitor->Text = u"from=\"a\"";
      b.Root()->Items(3)->AddItem(visitor);
    } else if (kind == 1) {
      auto* heap = new TfsXMLItem;
      heap->Text = u"x=\"1\"";
      b.Root()->Items(3)->AddItem(heap);
    } else {
      // Without loose the pool has no element outside the tree, so the long text is the one thing
      // that needs freeing apart.
      loose.reset();
      b.Root()->Items(3)->Add()->Text = u"long=\"" + UnicodeString(600, u'y') + u"\"";
    }
    b.Clear();
    EXPECT_EQ(b.Root()->Count(), 0);
    for (int i = 0; i < 30; ++i) b.Root()->Add()->Name = u"again";
    for (int i = 0; i < 30; ++i) EXPECT_NE(b.Root()->Items(i), loose.get());
    if (loose) EXPECT_EQ(loose->Name, u"loose");
    // A visitor is gone with b's tree, so a's pool is its own again.
    ASSERT_EQ(a.Root()->Count(), 1);
    // The first address comes back only if no element of a's pool is still alive, so this shows
    // that b.Clear() really freed the visitor.
    a.Clear();
    EXPECT_EQ(a.Root()->Add(), first);
  }
}

// Name and Text live in the pool for pooled elements and on the heap for the
// root and for elements made with new; edits work the same on each.
TEST(FsXml, NamesAndTextsEditTheSameWhereverTheyLive) {
  TfsXMLDocument doc;
  TfsXMLItem plain;
  TfsXMLItem* pooled = doc.Root()->Add();
  TfsXMLItem* kinds[] = {pooled, doc.Root(), &plain};
  const UnicodeString longText = u"text=\"" + UnicodeString(600, u'x') + u"\"";
  for (TfsXMLItem* e : kinds) {
    SCOPED_TRACE(e == pooled ? "pooled" : e == &plain ? "new" : "root");
    e->Name = u"node";
    for (char16_t c : UnicodeString(u"text=\"abc\" pos=\"3:7\"")) e->Text += c;  // grows step by step
    EXPECT_EQ(e->Text, u"text=\"abc\" pos=\"3:7\"");
    EXPECT_EQ(e->Prop(u"POS"), u"3:7");
    e->Text.append(u" x=\"&#60;\"");
    EXPECT_EQ(e->Prop(u"x"), u"<");
    // Cuts off text="abc" and its blank, 11 characters. The source is a view into the string being
    // assigned, so the assignment has to cope with overlapping memory.
    e->Text = e->Text.view().substr(11);  // from its own memory
    EXPECT_EQ(e->Text, u"pos=\"3:7\" x=\"&#60;\"");
    e->SetProp(u"pos", u"a\"b");
    EXPECT_EQ(e->Text, u"pos=\"a&#34;b\" x=\"&#60;\"");
    e->Text = longText;  // beyond what the pool keeps
    EXPECT_EQ(e->Prop(u"text"), UnicodeString(600, u'x'));
    // Removes the closing quote, which the next line puts back before adding another attribute, so
    // the text stays well formed while it is edited at its long size.
    e->Text.pop_back();
    e->Text += u"\" more=\"1\"";
    EXPECT_EQ(e->Prop(u"more"), u"1");
    e->Text = u"";
    EXPECT_TRUE(e->Text.empty());
    EXPECT_FALSE(e->PropExists(u"text"));
    e->Text = u"a=\"1\"";
    EXPECT_EQ(u"<" + e->Name + u" " + e->Text + u">", u"<node a=\"1\">");
  }
  // Freed texts' memory is handed out again without touching live ones.
  std::vector<TfsXMLItem*> kept;
  for (int round = 0; round < 50; ++round) {
    TfsXMLItem* e = doc.Root()->Add();
    e->Text = u"n=\"" + AsciiToUnicode(std::to_string(round)) + u"\"";
    // Odd rounds are deleted and even ones kept, so kept[i] carries the number i * 2. Memory freed
    // in one round can be reused in the next, next to texts that must stay intact.
    if (round % 2) delete e;
    else kept.push_back(e);
  }
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i]->Prop(u"n"), AsciiToUnicode(std::to_string(i * 2)));
  // Copies from a heap element to a pooled one, and the name back the other way below, so strings
  // cross between the two kinds of storage in both directions.
  pooled->Assign(&plain);
  EXPECT_EQ(pooled->Text, u"a=\"1\"");
  plain.Name = pooled->Name;
  EXPECT_EQ(plain.Name, u"node");
}

// The Cyrillic value must survive the trip through a file on disk. Once the file is removed,
// loading the same name raises EFOpenError.
TEST(FsXml, Files) {
  std::string name = ::testing::TempDir() + "fs_xml_test.xml";
  TfsXMLDocument doc;
  doc.Root()->Name = u"root";
  doc.Root()->Add()->SetProp(u"k", u"значение");
  doc.Root()->Items(0)->Name = u"item";
  doc.SaveToFile(Utf8ToUnicode(name));
  TfsXMLDocument back;
  back.LoadFromFile(Utf8ToUnicode(name));
  EXPECT_EQ(back.Root()->Items(0)->Prop(u"k"), U8("значение"));
  std::remove(name.c_str());
  EXPECT_THROW(back.LoadFromFile(Utf8ToUnicode(name)), EFOpenError);
}

}  // namespace
}  // namespace qd4
