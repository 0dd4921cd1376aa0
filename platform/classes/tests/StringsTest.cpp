/*
 * Tests TStringList: index checks, ordering and search, name and value pairs, the text and comma
 * formats, object ownership, change events, and loading and saving. Most checks fill a list, act
 * on it and compare all its lines, so a misplaced or lost line shows up as well as a wrong result.
 * Settings such as sorting, case sensitivity, duplicates and delimiters stay with the list and
 * change what later calls do, so the order of the setters within a test matters. The last test
 * looks classes up by name and creates them through their class records.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "platform/classes/ClassesLibrary.h"
#include "platform/classes/Strings.h"
#include "platform/classes/tests/LinesOf.h"
#include "platform/classes/tests/TempDir.h"
#include "platform/rtl/CodePage.h"

using namespace qd4;

namespace {

void SetLines(TStrings& s, std::initializer_list<const char*> lines) {
  s.Clear();
  for (const char* l : lines) s.Add(U8(l));
}

// Counts destructions, so tests can see who frees an object.
class TCounted : public TObject {
 public:
  explicit TCounted(int& freed) : FFreed(freed) {}
  ~TCounted() override { ++FFreed; }

 private:
  // A reference, so the counter has to outlive the objects that report to it.
  int& FFreed;
};

}  // namespace

TEST(StringList, IndexErrors) {
  // The list holds two lines, so 2 is the first bad index for reading or writing. Insert also
  // accepts Count itself, which appends, so its first bad index is 3. The error text must name the
  // offending index, such as 9 for Exchange(0, 9).
  struct {
    const char* what;
    void (*run)(TStringList&);
    int index;
  } cases[] = {
      {"read -1", [](TStringList& l) { l.Strings(-1); }, -1},
      {"read Count", [](TStringList& l) { l.Strings(2); }, 2},
      {"write Count", [](TStringList& l) { l.SetStrings(2, u"x"); }, 2},
      {"object", [](TStringList& l) { l.Objects(7); }, 7},
      {"delete", [](TStringList& l) { l.Delete(5); }, 5},
      {"insert past Count", [](TStringList& l) { l.Insert(3, u"x"); }, 3},
      {"exchange", [](TStringList& l) { l.Exchange(0, 9); }, 9},
      {"move", [](TStringList& l) { l.Move(4, 0); }, 4},
      {"names", [](TStringList& l) { l.Names(-3); }, -3},
  };
  for (auto& c : cases) {
    TStringList l;
    SetLines(l, {"a", "b"});
    try {
      c.run(l);
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const EStringListError& e) {
      EXPECT_EQ(e.Message(), u"List index out of bounds (" + AsciiToUnicode(std::to_string(c.index)) + u")") << c.what;
    }
    EXPECT_EQ(Lines(l), U({"a", "b"})) << c.what;
  }
}

TEST(StringList, AddInsertDeleteExchangeMove) {
  TStringList l;
  EXPECT_EQ(l.Add(u"b"), 0);
  EXPECT_EQ(l.Add(u"d"), 1);
  l.Insert(0, u"a");
  l.Insert(2, u"c");
  l.Insert(4, u"e");
  EXPECT_EQ(Lines(l), U({"a", "b", "c", "d", "e"}));
  l.Delete(1);
  l.Exchange(0, 3);
  EXPECT_EQ(Lines(l), U({"e", "c", "d", "a"}));
  // Move's target is the index after the line has been taken out: e c d a becomes a e c d, and
  // moving 1 to 3 then gives a c d e.
  l.Move(3, 0);
  l.Move(1, 3);
  EXPECT_EQ(Lines(l), U({"a", "c", "d", "e"}));
  l.SetStrings(1, u"C");
  EXPECT_EQ(l.Strings(1), u"C");
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
}

TEST(StringList, IndexOfIgnoresCaseUnlessCaseSensitive) {
  TStringList l;
  SetLines(l, {"Alpha", "Привет", "ёлка"});
  // Ignoring case covers Cyrillic too, but "е" and "ё" remain different letters, so "елка" is not
  // found in either mode.
  struct {
    const char* find;
    int plain, sensitive;
  } cases[] = {
      {"alpha", 0, -1}, {"Alpha", 0, 0}, {"ПРИВЕТ", 1, -1}, {"ЁЛКА", 2, -1}, {"елка", -1, -1}, {"beta", -1, -1},
  };
  for (auto& c : cases) EXPECT_EQ(l.IndexOf(U8(c.find)), c.plain) << c.find;
  l.SetCaseSensitive(true);
  for (auto& c : cases) EXPECT_EQ(l.IndexOf(U8(c.find)), c.sensitive) << c.find;
}

TEST(StringList, SortedAndDuplicates) {
  // "b" equals the stored "B" when case is ignored. With dupIgnore, Add changes nothing and
  // returns the index of the line already there, 1. With dupAccept the new line goes in at 1,
  // ahead of its equal.
  struct {
    TDuplicates dup;
    std::vector<UnicodeString> lines;
    int addResult;
  } cases[] = {
      {dupIgnore, U({"a", "B", "c"}), 1},
      {dupAccept, U({"a", "b", "B", "c"}), 1},
  };
  for (auto& c : cases) {
    TStringList l;
    SetLines(l, {"c", "a", "B"});
    l.SetSorted(true);
    EXPECT_EQ(Lines(l), U({"a", "B", "c"})) << "sorting at once, ignoring case";
    l.SetDuplicates(c.dup);
    EXPECT_EQ(l.Add(u"b"), c.addResult) << c.dup;
    EXPECT_EQ(Lines(l), c.lines) << c.dup;
  }
  TStringList l;
  l.SetSorted(true);
  l.SetDuplicates(dupError);
  l.Add(u"x");
  try {
    l.Add(u"X");
    ADD_FAILURE() << "duplicate accepted";
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), u"String list does not allow duplicates");
  }
  // In a sorted list the order decides where a line goes, so calls that choose the place
  // themselves are refused.
  EXPECT_THROW(l.Insert(0, u"a"), EStringListError);
  EXPECT_THROW(l.SetStrings(0, u"a"), EStringListError);
  EXPECT_EQ(Lines(l), U({"x"}));
}

TEST(StringList, FindOnSortedList) {
  TStringList l;
  SetLines(l, {"c", "a", "яблоко", "Арбуз", "e", "a"});
  l.SetDuplicates(dupAccept);
  l.SetSorted(true);
  // The Russian collation puts Cyrillic before Latin.
  EXPECT_EQ(Lines(l), U({"Арбуз", "яблоко", "a", "a", "c", "e"}));
  // On a miss the index is where the line would be inserted: "b" gives 4, between "a" and "c", and
  // "z" gives 6, which is Count. On a hit among equals it is the first one, so "a" gives 2.
  struct {
    const char* s;
    bool found;
    int index;
  } cases[] = {
      {"a", true, 2},     {"b", false, 4}, {"C", true, 4},     {"z", false, 6},
      {"арбуз", true, 0}, {"", false, 0},  {"ящик", false, 2},
  };
  for (auto& c : cases) {
    // Starts at -1, which no row expects, so a Find that leaves the index unset is noticed.
    int i = -1;
    EXPECT_EQ(l.Find(U8(c.s), i), c.found) << c.s;
    EXPECT_EQ(i, c.index) << c.s;
  }
  EXPECT_EQ(l.IndexOf(u"E"), 5);
  EXPECT_EQ(l.IndexOf(u"b"), -1);
  l.SetCaseSensitive(true);
  EXPECT_EQ(l.IndexOf(u"C"), -1);
}

TEST(StringList, SortMatchesReferenceAndSurvivesBadComparisons) {
  std::mt19937 rng(7);
  TStringList l;
  std::vector<UnicodeString> ref;
  for (int i = 0; i < 500; ++i) {
    UnicodeString s = AsciiToUnicode(std::to_string(rng() % 100));
    l.Add(s);
    ref.push_back(s);
  }
  // The comparison gets indexes, not strings, and reads the lines through the list. It compares
  // numbers, so "9" comes before "10".
  l.CustomSort([](TStringList& list, int a, int b) {
    return std::stoi(UnicodeToUtf8(list.Strings(a))) - std::stoi(UnicodeToUtf8(list.Strings(b)));
  });
  // std::sort does not keep equal items in order, but equal numbers have the same text here, so
  // the two results can still be compared line by line.
  std::sort(ref.begin(), ref.end(),
            [](auto& a, auto& b) { return std::stoi(UnicodeToUtf8(a)) < std::stoi(UnicodeToUtf8(b)); });
  EXPECT_EQ(Lines(l), ref);

  // Such a verdict gives a scan no line to stop at, so a sort that relies on the comparison alone
  // could run past either end. The resulting order means nothing, so just the count is checked.
  for (int verdict : {-1, 1}) {  // an "order" that contradicts itself stays inside the list
    TStringList bad;
    for (int i = 0; i < 50; ++i) bad.Add(AsciiToUnicode(std::to_string(i)));
    bad.CustomSort([verdict](TStringList&, int, int) { return verdict; });
    EXPECT_EQ(bad.Count(), 50);
  }
}

TEST(StringList, NamesAndValues) {
  TStringList l;
  SetLines(l, {"a=1", "Key=x=y", "plain", "=empty", "b="});
  // The line splits at its first separator, so "Key=x=y" has the value "x=y". A line without one
  // has neither name nor value.
  struct {
    int i;
    const char* name;
    const char* value;
  } byIndex[] = {
      {0, "a", "1"}, {1, "Key", "x=y"}, {2, "", ""}, {3, "", "empty"}, {4, "b", ""},
  };
  for (auto& c : byIndex) {
    EXPECT_EQ(l.Names(c.i), U8(c.name)) << c.i;
    EXPECT_EQ(l.ValueFromIndex(c.i), U8(c.value)) << c.i;
  }
  EXPECT_EQ(l.Values(u"KEY"), u"x=y");
  EXPECT_EQ(l.IndexOfName(u"b"), 4);
  EXPECT_EQ(l.IndexOfName(u"plain"), -1);
  EXPECT_EQ(l.Values(u"missing"), u"");
  l.SetValues(u"a", u"2");   // replaces
  l.SetValues(u"c", u"3");   // appends
  // Setting an empty value removes the line, although a line added as "b=" may stay in the list.
  // The name is matched ignoring case, so "key" removes "Key=x=y".
  l.SetValues(u"key", u"");  // deletes
  l.SetValueFromIndex(0, u"two");
  EXPECT_EQ(Lines(l), U({"a=two", "plain", "=empty", "b=", "c=3"}));
  // The separator is applied when a line is read, so "c=3" stays in the list but no longer has a
  // name.
  l.SetNameValueSeparator(u':');
  l.Add(u"d:4");
  EXPECT_EQ(l.Values(u"d"), u"4");
  EXPECT_EQ(l.Values(u"c"), u"");
}

TEST(StringList, TextJoinsWithCrLfAndSplitsEveryBreak) {
  // CR, LF and CR LF each end a line, with CR LF taken as one break; "\n\r" is two and leaves an
  // empty line between them. A break at the end of the text adds no further line, so "a\r\nb\r\n"
  // gives two lines, while "\n" gives one empty line.
  struct {
    const char* text;
    std::vector<UnicodeString> lines;
  } cases[] = {
      {"", {}},
      {"a", U({"a"})},
      {"a\r\nb\r\n", U({"a", "b"})},
      {"a\rb\nc\r\nd", U({"a", "b", "c", "d"})},
      {"a\r\n\r\n", U({"a", ""})},
      {"\n", U({""})},
      {"a\n\rb", U({"a", "", "b"})},
      {"ж\tз ", U({"ж\tз "})},
  };
  TStringList l;
  for (auto& c : cases) {
    l.SetText(U8(c.text));
    EXPECT_EQ(Lines(l), c.lines) << c.text;
  }
  SetLines(l, {"a", "", "b"});
  EXPECT_EQ(l.Text(), u"a\r\n\r\nb\r\n");
}

TEST(StringList, CommaAndDelimitedText) {
  // A single empty line is written as a pair of quotes to tell it from an empty list; among other
  // lines it is just nothing between two commas. Spaces, tabs, commas and quotes force quoting,
  // and an inner quote is doubled.
  struct {
    std::vector<UnicodeString> lines;
    const char* text;
  } join[] = {
      {{}, ""},
      {U({""}), "\"\""},
      {U({"a", "b c", "d\"e", "", "f,g", "h"}), "a,\"b c\",\"d\"\"e\",,\"f,g\",h"},
      {U({"tab\there"}), "\"tab\there\""},
  };
  TStringList l;
  for (auto& c : join) {
    l.Clear();
    for (auto& s : c.lines) l.Add(s);
    EXPECT_EQ(l.CommaText(), U8(c.text)) << c.text;
  }
  // Unquoted spaces separate items too, and spaces around a comma are dropped. A closing quote
  // ends its item even with no comma after it, so "x"y gives two items. A missing closing quote
  // lets the item run to the end, and a trailing comma adds an empty item.
  struct {
    const char* text;
    std::vector<UnicodeString> lines;
  } split[] = {
      {"a, b ,\"c d\",,\"e\"\"f\"", U({"a", "b", "c d", "", "e\"f"})},
      {"a,", U({"a", ""})},
      {"\"x\"y,z", U({"x", "y", "z"})},
      {"\"unterminated", U({"unterminated"})},
      {"   ", {}},
      {"a b", U({"a", "b"})},
      {"один,два", U({"один", "два"})},
  };
  for (auto& c : split) {
    l.SetCommaText(U8(c.text));
    EXPECT_EQ(Lines(l), c.lines) << c.text;
  }
  // The list's own delimiter settings; CommaText ignores them.
  l.SetDelimiter(u';');
  l.SetQuoteChar(u'\'');
  // In strict mode the delimiter alone separates items, so "a b" stays whole and is written
  // without quotes. A quote inside an item, as in e'f, is plain text when read and is doubled when
  // written.
  l.SetStrictDelimiter(true);
  l.SetDelimitedText(u"a b;'c;d';e'f");
  EXPECT_EQ(Lines(l), U({"a b", "c;d", "e'f"}));
  EXPECT_EQ(l.DelimitedText(), u"a b;'c;d';'e''f'");
  EXPECT_EQ(l.CommaText(), u"\"a b\",c;d,e'f");
  l.SetStrictDelimiter(false);
  EXPECT_EQ(l.DelimitedText(), u"'a b';'c;d';'e''f'");
}

TEST(StringList, ObjectsAndOwnership) {
  int freed = 0;
  {
    TStringList l(true);
    auto* a = new TCounted(freed);
    auto* b = new TCounted(freed);
    l.AddObject(u"a", a);
    l.AddObject(u"b", b);
    l.Add(u"none");
    EXPECT_EQ(l.Objects(1), b);
    EXPECT_EQ(l.IndexOfObject(b), 1);
    // a, b, none becomes b, none, a, and the exchange makes it none, b, a. Delete(2) therefore
    // frees a, and Clear later frees b and c, for a count of 3.
    l.Move(0, 2);  // moving must not free
    l.Exchange(0, 1);
    EXPECT_EQ(freed, 0);
    EXPECT_EQ(l.Objects(2), a);
    l.Delete(2);
    EXPECT_EQ(freed, 1);
    l.AddObject(u"c", new TCounted(freed));
    l.Clear();
    EXPECT_EQ(freed, 3);
    l.AddObject(u"d", new TCounted(freed));
  }
  EXPECT_EQ(freed, 4) << "the owning list frees the rest with itself";

  // Lives on the stack, so a list that deleted it would corrupt memory; the default list must
  // leave it alone.
  TCounted kept(freed);
  {
    TStringList l;
    l.AddObject(u"k", &kept);
    l.SetObjects(0, nullptr);
    l.SetObjects(0, &kept);
    l.Delete(0);
  }
  EXPECT_EQ(freed, 4) << "a list that does not own its objects leaves them alone";
}

TEST(StringList, AssignAndAddStrings) {
  TStringList src;
  SetLines(src, {"b", "a"});
  src.SetCaseSensitive(true);
  src.SetSorted(true);
  src.SetDelimiter(u';');
  TStringList dst;
  SetLines(dst, {"old"});
  dst.Assign(&src);
  EXPECT_EQ(Lines(dst), U({"a", "b"}));
  EXPECT_TRUE(dst.Sorted());
  EXPECT_TRUE(dst.CaseSensitive());
  EXPECT_EQ(dst.Delimiter(), u';');
  dst.AddStrings(src);
  EXPECT_EQ(Lines(dst), U({"a", "b"})) << "sorted with dupIgnore";
  // Assigning an unrelated class must raise before the list is touched, as the last check
  // confirms.
  TPersistent notStrings;
  try {
    dst.Assign(&notStrings);
    ADD_FAILURE() << "assigned a plain persistent";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"Cannot assign a TPersistent to a TStringList");
  }
  EXPECT_EQ(Lines(dst), U({"a", "b"}));
}

TEST(StringList, ChangeEventsOncePerUpdate) {
  TStringList l;
  std::vector<UnicodeString> log;
  // Logs the event name with Count at that moment, which shows the timing: for an Add to an empty
  // list, "changing:0" comes before the line is in and "change:1" after.
  auto logger = [&](const char16_t* what) {
    return TNotifyEvent(
        [&log, &l, what](TObject* sender) {
          EXPECT_EQ(sender, &l);
          log.push_back(what + AsciiToUnicode(std::to_string(l.Count())));
        },
        nullptr);
  };
  l.SetOnChanging(logger(u"changing:"));
  l.SetOnChange(logger(u"change:"));
  l.Add(u"a");
  EXPECT_EQ(log, U({"changing:0", "change:1"}));
  log.clear();
  l.BeginUpdate();
  l.Add(u"b");
  // Updates nest. The inner EndUpdate logs nothing; the outer one fires a single change event.
  // Count is 1 again by then, after one line added and one deleted.
  l.BeginUpdate();
  l.Delete(0);
  l.EndUpdate();
  EXPECT_EQ(log, U({"changing:1"}));
  l.EndUpdate();
  EXPECT_EQ(log, U({"changing:1", "change:1"}));
  log.clear();
  l.SetText(u"x\r\ny\r\nz");  // one bracket for the whole text
  EXPECT_EQ(log, U({"changing:1", "change:3"}));
}

TEST(StringList, StreamsInEveryEncoding) {
  TStringList l;
  SetLines(l, {"Счёт №1", "total=5"});
  // The first letter shows the difference: D1 in the ANSI code page, D0 A1 in UTF-8, 21 04 in
  // UTF-16LE. ANSI has no mark in front, unlike the other two. Its literal is split before the
  // "1", which would otherwise be read as part of the hex escape.
  struct {
    TTextEncoding enc;
    std::string prefix;
  } cases[] = {
      {TTextEncoding::Ansi,
       "\xD1\xF7\xB8\xF2 \xB9"
       "1\r\n"},
      {TTextEncoding::UTF8,
       "\xEF\xBB\xBF"
       "\xD0\xA1\xD1\x87\xD1\x91\xD1\x82"},
      {TTextEncoding::UTF16LE, std::string("\xFF\xFE\x21\x04", 4)},
  };
  for (auto& c : cases) {
    TStringStream s;
    l.SaveToStream(s, c.enc);
    EXPECT_EQ(AnsiBytes(s.DataString()).substr(0, c.prefix.size()), c.prefix) << int(c.enc);
    TStringList back;
    // Saving leaves the position after the written text, and loading begins at the current
    // position, so the stream must be rewound.
    s.SetPosition(0);
    back.LoadFromStream(s);
    EXPECT_EQ(Lines(back), Lines(l)) << int(c.enc);
    EXPECT_EQ(back.Encoding(), c.enc) << "the encoding found is remembered";
  }
  // The UTF-8 mark follows four other bytes and has to be recognised at the position, not at
  // offset 0.
  TStringStream tail("skip\xEF\xBB\xBFz\n");
  tail.SetPosition(4);
  l.LoadFromStream(tail);
  EXPECT_EQ(Lines(l), U({"z"})) << "loading starts at the stream's position";
}

TEST(StringList, FilesRoundTripAndKeepTheirEncoding) {
  TempDir dir;
  UnicodeString name = dir.File(U8("список.txt"));
  TStringList l;
  SetLines(l, {"первая", "second"});
  l.SaveToFile(name, TTextEncoding::UTF8);
  TStringList back;
  back.LoadFromFile(name);
  EXPECT_EQ(Lines(back), Lines(l));
  back.Add(u"third");
  back.SaveToFile(name);  // in the encoding it was loaded with
  TMemoryStream raw;
  raw.LoadFromFile(name);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw.Memory()), 3), "\xEF\xBB\xBF");
  EXPECT_THROW(back.LoadFromFile(dir.File(u"missing")), EFOpenError);
  EXPECT_EQ(back.Count(), 3) << "a failed load keeps the lines";
}

TEST(StringList, ClassRecordsFoundByName) {
  InitClassesLibrary();
  struct {
    const char16_t* name;
    const char16_t* parent;
    bool creatable;
  } cases[] = {
      {u"TStringList", u"TStrings", true},       {u"TStrings", u"TPersistent", false},
      {u"TMemoryStream", u"TStream", true},      {u"TStringStream", u"TMemoryStream", true},
      {u"TFileStream", u"THandleStream", false}, {u"TMemIniFile", u"TCustomIniFile", false},
      {u"TIniFile", u"TCustomIniFile", false},
  };
  for (auto& c : cases) {
    TClass cls = FindClass(c.name);
    EXPECT_EQ(cls->ClassParent()->ClassName(), c.parent) << UnicodeToUtf8(c.name);
    // Some classes are found by name but cannot be made without arguments through their record;
    // for these Create must raise.
    if (!c.creatable) {
      EXPECT_THROW(cls->Create(), EInvalidOperation) << UnicodeToUtf8(c.name);
      continue;
    }
    std::unique_ptr<TObject> obj(cls->Create());
    EXPECT_EQ(obj->ClassName(), c.name);
  }
}
