// The host's components: the file copier, the file templates of a form, the
// end of scrolling of the datasets, the clear button and the designer's
// registrations.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "db/components/ABSLocalEngine.h"
#include "host/CDataSQL.h"
#include "host/FileTemplateStore.h"
#include "host/Zor_Reg.h"
#include "host/qzClientDataSet.h"
#include "host/qzCopyFile.h"
#include "host/qzZEVTable.h"
#include "host/unClearButton.h"
#include "platform/classes/Published.h"
#include "platform/data/FieldDefs.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/ActnList.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/FormStreams.h"
#include "platform/ui/Forms.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/UILibrary.h"
#include "platform/uipack/cxLibrary.h"

using namespace qd4;
namespace fs = std::filesystem;

namespace {

// Gives each test the UI and host classes on a headless backend, plus an empty folder on disk for
// the tests that need real files.
class HostComponents : public ::testing::Test {
 protected:
  void SetUp() override {
    InitUILibrary();
    InitPackLibrary();
    InitHostClasses();
    SetUIBackend(std::make_unique<THeadlessBackend>());
    Application().Initialize();
    // The process id keeps test programs that run at the same time out of each other's folder. Ids
    // are reused, so a leftover folder of that name is removed first.
    Dir = fs::temp_directory_path() / ("qd4-hostcomp-" + std::to_string(::getpid()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override {
    fs::remove_all(Dir);
    Application().DestroyComponents();
    Application().Initialize();
    SetUIBackend(nullptr);
  }
  std::string Path(const char* name) const { return (Dir / name).string(); }
  UnicodeString UPath(const char* name) const { return Utf8ToUnicode(Path(name)); }
  // Binary mode here and in Read keeps the bytes as given, with no line end translation. The
  // temporary stream closes at the end of the statement, so the file is complete when the call
  // returns.
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path Dir;
};

// A copier whose writes can be cut short or fail after some blocks.
class TFaultyCopy : public TqzFileCopy {
 public:
  int ShortAfter = -1;  // the write of block N (from 0) stores one byte less
  int FailAfter = -1;   // the write of block N fails
 protected:
  // Counts the calls from 0 and picks the one to spoil. The default of -1 matches no block, so an
  // untouched copier behaves like its base class. The counter is never reset, so each case needs a
  // new object.
  ptrdiff_t WriteBlock(int Fd, const void* Data, size_t Size) override {
    const int n = FBlock++;
    if (n == FailAfter) {
      // Sets errno and returns -1 as a write to a full disk would, without storing anything.
      errno = ENOSPC;
      return -1;
    }
    // The base class stores all but the last byte and returns that smaller count, which is how the
    // copier learns of a short write.
    if (n == ShortAfter) return TqzFileCopy::WriteBlock(Fd, Data, Size - 1);
    return TqzFileCopy::WriteBlock(Fd, Data, Size);
  }

 private:
  int FBlock = 0;
};

TEST_F(HostComponents, FileCopyCases) {
  // Two full buffers and 100 bytes take three writes. The first ends just under half of the file,
  // 49 percent, the second just under the whole, 99, and the third reaches 100. One more 100
  // follows at the end of the copy, which is also why an empty file reports a single 100 and a
  // one-block file reports it twice.
  const std::string big(TqzFileCopy::BufferSize * 2 + 100, 'x');
  // One row per outcome: the files before the copy, the faults to inject, then the result, the
  // exact errors and the progress values in order. TargetAfter is compared just for rows that
  // succeed or that began with a target, so what a failed copy leaves at a new target is not
  // checked.
  struct {
    const char* Name;
    std::string Source;  // bytes of src (none: no source file)
    bool HasSource;
    std::string Target;  // what the target holds before (when HasTarget)
    bool HasTarget;
    const char* TargetName;  // relative to the folder; "src" spellings name the source
    int Override;            // -1 no handler, 0 refuses, 1 allows
    int ShortAfter, FailAfter;
    bool Ok;
    std::vector<std::string> Errors;  // texts, with SRC and DST for the paths
    std::vector<int> Progress;
    std::string TargetAfter;
  } const cases[] = {
      {"plain", big, true, "", false, "dst", -1, -1, -1, true, {}, {49, 99, 100, 100}, big},
      {"empty file", "", true, "", false, "dst", -1, -1, -1, true, {}, {100}, ""},
      {"existing target, no handler",
       "new",
       true,
       "old",
       true,
       "dst",
       -1,
       -1,
       -1,
       false,
       {"Ошибка копирования файла: SRC -> DST"},
       {},
       "old"},
      {"existing target, refused",
       "new",
       true,
       "old",
       true,
       "dst",
       0,
       -1,
       -1,
       false,
       {"Ошибка копирования файла: SRC -> DST"},
       {},
       "old"},
      {"existing target, allowed", "new", true, "old", true, "dst", 1, -1, -1, true, {}, {100, 100}, "new"},
      {"same text",
       "abc",
       true,
       "",
       false,
       "src",
       -1,
       -1,
       -1,
       false,
       {"Нельзя скопировать файл сам в себя", "Ошибка копирования файла: SRC -> DST"},
       {},
       "abc"},
      {"same file, another spelling",
       "abc",
       true,
       "",
       false,
       "./sub/../src",
       1,
       -1,
       -1,
       false,
       {"Нельзя скопировать файл сам в себя", "Ошибка копирования файла: SRC -> DST"},
       {},
       "abc"},
      {"same file, a hard link",
       "abc",
       true,
       "",
       false,
       "link",
       1,
       -1,
       -1,
       false,
       {"Нельзя скопировать файл сам в себя", "Ошибка копирования файла: SRC -> DST"},
       {},
       "abc"},
      {"missing source",
       "",
       false,
       "",
       false,
       "dst",
       -1,
       -1,
       -1,
       false,
       {"SRC отсутствует или поврежден или открыт монопольно", "Ошибка копирования файла: SRC -> DST"},
       {},
       ""},
      {"short write",
       big,
       true,
       "",
       false,
       "dst",
       -1,
       1,
       -1,
       false,
       {"Ошибка записи в файл \rDST\rКопирование завершено с ошибкой.", "Ошибка копирования файла: SRC -> DST"},
       {49},
       ""},
      {"failed write",
       big,
       true,
       "",
       false,
       "dst",
       -1,
       -1,
       0,
       false,
       {"Ошибка записи в файл \rDST\rКопирование завершено с ошибкой.", "Ошибка копирования файла: SRC -> DST"},
       {},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Every row starts from an empty folder, so a target left by one row cannot turn the next one
    // into an overwrite. The "sub" folder has to exist for "./sub/../src" to resolve.
    fs::remove_all(Dir);
    fs::create_directories(Dir / "sub");
    if (c.HasSource) Write(Path("src"), c.Source);
    if (c.HasTarget) Write(Path("dst"), c.Target);
    // A hard link is the same file under a name that has nothing in common with the source path,
    // so comparing paths, even normalized ones, would not detect it.
    if (std::string(c.TargetName) == "link") fs::create_hard_link(Path("src"), Path("link"));
    TFaultyCopy copy;
    copy.ShortAfter = c.ShortAfter;
    copy.FailAfter = c.FailAfter;
    // These spellings are kept because the error texts quote the paths as they were set, including
    // "./sub/../src".
    const UnicodeString src = UPath("src"), dst = UPath(c.TargetName);
    copy.SetSourceFile(src);
    copy.SetTargetFile(dst);
    std::vector<std::string> errors;
    std::vector<int> progress;
    copy.OnError = TOnError([&](TObject*, const UnicodeString& m) { errors.push_back(UnicodeToUtf8(m)); }, nullptr);
    copy.OnCopyProgress = TCopyProgressEvent([&](TObject*, int32_t p) { progress.push_back(p); }, nullptr);
    // With -1 no handler is assigned at all, which must act like a refusal. The rows that copy a
    // file onto itself with 1 show that permission to overwrite does not lift that ban.
    if (c.Override >= 0)
      copy.OnOverriding = TOnOverriding([&](TObject*, bool& can) { can = c.Override == 1; }, nullptr);
    EXPECT_EQ(copy.ExecCopy(), c.Ok);
    std::vector<std::string> expected;
    // Taken by value, because the placeholders are replaced in the copy while the table stays
    // const.
    for (std::string e : c.Errors) {
      // Both placeholders are three characters long, hence the fixed 3. The first occurrence of
      // each is replaced, and a text without one, such as the self-copy message, passes unchanged.
      for (auto [key, value] : {std::pair{std::string("SRC"), UnicodeToUtf8(src)}, {"DST", UnicodeToUtf8(dst)}})
        if (auto at = e.find(key); at != std::string::npos) e.replace(at, 3, value);
      expected.push_back(e);
    }
    EXPECT_EQ(errors, expected);
    EXPECT_EQ(progress, c.Progress);
    // The source must survive every outcome. For the self-copy rows this is the check that the
    // file was not truncated by opening it as its own target.
    if (c.HasSource) {
      EXPECT_EQ(Read(Path("src")), c.Source);
    }
    if (c.Ok || c.HasTarget) {
      EXPECT_EQ(Read(Path("dst")), c.TargetAfter);
    }
  }
}

TEST_F(HostComponents, FileCopyKeepsDateAndModeAndNeedsNames) {
  Write(Path("src"), "secret");
  ::chmod(Path("src").c_str(), 0600);
  // Two days back, so that equal dates at the end can only mean that the date was carried over and
  // not that both files were written just now.
  fs::last_write_time(Path("src"), fs::file_time_type::clock::now() - std::chrono::hours(48));
  TqzFileCopy copy;
  std::vector<UnicodeString> errors;
  copy.OnError = TOnError([&](TObject*, const UnicodeString& m) { errors.push_back(m); }, nullptr);
  // No names are set yet. ExecCopy stops at the first missing one, so this call reports the source
  // and the next, with the source given, reports the target: two errors in all.
  EXPECT_FALSE(copy.ExecCopy());
  copy.SetSourceFile(UPath("src"));
  EXPECT_FALSE(copy.ExecCopy());
  EXPECT_EQ(errors, (std::vector<UnicodeString>{U8("Не указан исходный файл для копирования"),
                                                U8("Не указан файл, в который копировать")}));
  copy.SetTargetFile(UPath("dst"));
  EXPECT_TRUE(copy.ExecCopy());
  EXPECT_EQ(fs::last_write_time(Path("dst")), fs::last_write_time(Path("src")));
  // The mask leaves out the file type and keeps the mode bits. A source of mode 0600 must not
  // become readable to others through its copy.
  EXPECT_EQ(fs::status(Path("dst")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(HostComponents, FileTemplatesGoWithTheForm) {
  // The length is given because of the zero byte inside: 5 bytes, the zero and 9 more make 15.
  // Without it the string would end after "bytes".
  Write(Path("report.xls"), std::string("bytes\0of a file", 15));
  auto* form = new TForm(&Application());
  form->SetName(u"F");
  auto* store = new TFileTemplateStore(form);
  store->SetName(u"Store");
  auto* t = static_cast<TFileTemplate*>(store->Templates()->Add());
  // Loads the contents at once and keeps the bare file name, so the template no longer depends on
  // the folder it came from.
  t->SetFileName(UPath("report.xls"));
  EXPECT_EQ(t->FileName(), u"report.xls");
  EXPECT_EQ(t->DisplayName(), u"report.xls");
  EXPECT_EQ(t->Data()->Size(), 15);
  // The data is left at its start, ready to be read from the first byte.
  EXPECT_EQ(t->Data()->Position(), 0);
  store->Templates()->Add();  // no name: not stored
  TMemoryStream s;
  WriteComponentToStream(s, form);
  const std::string text(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
  size_t stored = 0;
  // Property names stand as plain text in the form stream, so counting this one tells how many
  // templates stored their data.
  for (size_t at = text.find("TemplateData"); at != std::string::npos; at = text.find("TemplateData", at + 1)) ++stored;
  EXPECT_EQ(stored, 1u) << text;  // the template without a name has none
  // Writing left the position at the end, and reading must start from the beginning.
  s.SetPosition(0);
  auto* back = new TForm(&Application());
  ReadComponentFromStream(s, back);
  auto* store2 = static_cast<TFileTemplateStore*>(back->FindComponent(u"Store"));
  ASSERT_NE(store2, nullptr);
  // The nameless template is still an item of the collection. It comes back second, empty, so the
  // order and count survive.
  ASSERT_EQ(store2->Templates()->Count(), 2);
  TFileTemplate* t2 = store2->Templates()->GetItems(0);
  EXPECT_EQ(t2->FileName(), u"report.xls");
  // The bytes come back as text, including the zero and everything after it.
  EXPECT_EQ(t2->AsString(), AnsiToUnicode(AnsiString("bytes\0of a file", 15)));
  EXPECT_EQ(store2->Templates()->GetItems(1)->FileName(), u"");
  EXPECT_EQ(store2->Templates()->GetItems(1)->Data()->Size(), 0);
  t2->SaveAs(UPath("copy.xls"));
  EXPECT_EQ(Read(Path("copy.xls")), std::string("bytes\0of a file", 15));
  // A file that cannot be read leaves the template as it was.
  EXPECT_THROW(t2->SetFileName(UPath("missing.xls")), Exception);
  EXPECT_EQ(t2->FileName(), u"report.xls");
}

TEST_F(HostComponents, EndOfScrollComesOnceAfterTheLastMove) {
  TqzClientDataSet ds;
  ds.FieldDefs()->Add(u"n", ftInteger);
  ds.CreateDataSet();
  for (int i = 0; i < 5; ++i) ds.AppendRecord(std::vector<Variant>{Variant(i)});
  // The interval has to be set before the handler: assigning the handler creates the timer with
  // the interval of that moment, 200. The later 500 therefore does not reach it.
  ds.SetWaitEndMasterInterval(200);
  int ends = 0;
  TObject* sender = nullptr;
  // Without a handler there is no timer at all.
  EXPECT_EQ(ds.vScrollTimer(), nullptr);
  ds.SetOnEndScroll(TNotifyEvent([&](TObject* s) { ++ends, sender = s; }, nullptr));
  ASSERT_NE(ds.vScrollTimer(), nullptr);
  EXPECT_EQ(ds.vScrollTimer()->Interval(), 200u);
  EXPECT_FALSE(ds.vScrollTimer()->Enabled());
  ds.SetWaitEndMasterInterval(500);  // a timer that exists keeps its interval
  // Three moves in a row leave one pending event, not three.
  ds.First();
  ds.Next();
  ds.Next();
  EXPECT_TRUE(ds.vScrollTimer()->Enabled());
  // Fires the timer by hand instead of waiting. The handler is called once with the dataset as
  // sender, and the timer switches itself off until the next move.
  ds.vScrollTimer()->Timer();
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(sender, &ds);
  EXPECT_FALSE(ds.vScrollTimer()->Enabled());
  // Disabled controls: no restart.
  ds.DisableControls();
  ds.Next();
  EXPECT_FALSE(ds.vScrollTimer()->Enabled());
  ds.EnableControls();
  // Assigning an empty handler drops the timer. The Next below checks that a move works without
  // one.
  ds.SetOnEndScroll(TNotifyEvent());
  EXPECT_EQ(ds.vScrollTimer(), nullptr);
  ds.Next();
  UnicodeString command;
  ds.FOnExecCommand = TOnExecCommandEvent([&](const UnicodeString& c) { command = c; }, nullptr);
  ds.ExecCommand(u"refresh");
  EXPECT_EQ(command, u"refresh");
}

TEST_F(HostComponents, EndOfScrollOfTheTable) {
  // The table lives in the engine's in-memory database, so nothing is written to the test folder.
  InitLocalEngine();
  ExecSQL(u"MEMORY", u"CREATE TABLE zev_scroll (id INTEGER)", {});
  ExecSQL(u"MEMORY", u"INSERT INTO zev_scroll (id) VALUES (1)", {});
  ExecSQL(u"MEMORY", u"INSERT INTO zev_scroll (id) VALUES (2)", {});
  {
    // The inner block destroys the dataset before the DROP TABLE, which needs the table to be no
    // longer in use.
    TqzZEVTable t;
    t.SetDatabaseName(u"MEMORY");
    t.SetTableName(u"zev_scroll");
    t.Open();
    int ends = 0;
    t.SetOnEndScroll(TNotifyEvent([&](TObject*) { ++ends; }, nullptr));
    ASSERT_NE(t.vScrollTimer(), nullptr);
    // No interval was set here, so this is the default of the class.
    EXPECT_EQ(t.vScrollTimer()->Interval(), 300u);
    t.Next();
    EXPECT_TRUE(t.vScrollTimer()->Enabled());
    t.vScrollTimer()->Timer();
    EXPECT_EQ(ends, 1);
    t.Close();
  }
  ExecSQL(u"MEMORY", u"DROP TABLE zev_scroll", {});
}

TEST_F(HostComponents, ClearButtonClearsItsEditorByKind) {
  auto* form = new TForm(&Application());
  auto* text = new TcxTextEdit(form);
  text->SetParent(form);
  text->SetBounds(10, 20, 100, 24);
  text->SetText(u"abc");
  auto* button = new TcxButtonEdit(form);
  button->SetParent(form);
  button->SetText(u"x");
  // A nonzero tag, because clearing a button edit must reset its tag to 0 as well as its text.
  button->SetTag(5);
  auto* date = new TcxDateEdit(form);
  date->SetParent(form);
  // A date editor is emptied to Null and not to an empty string, so it starts with a real value.
  date->SetEditValue(Variant(45000.0));
  auto* clear = new TAdvClearButton(form);
  clear->SetParent(form);
  EXPECT_EQ(clear->Width(), 21);
  EXPECT_EQ(clear->Hint(), U8("Очистить параметр"));
  // Linking places the button against the right edge of the editor: left 10 + 100 = 110, with the
  // editor's top of 20 and height of 24.
  clear->SetClearControl(text);
  EXPECT_EQ(clear->Left(), 110);
  EXPECT_EQ(clear->Top(), 20);
  EXPECT_EQ(clear->Height(), 24);
  clear->Click();
  EXPECT_EQ(text->Text(), u"");
  clear->SetClearControl(button);
  clear->Click();
  EXPECT_EQ(button->Text(), u"");
  EXPECT_EQ(button->Tag(), 0);
  clear->SetClearControl(date);
  clear->Click();
  EXPECT_TRUE(date->EditValue().IsNull());
  // A handler of its own is called instead of clearing.
  text->SetText(u"kept");
  clear->SetClearControl(text);
  int clicks = 0;
  clear->OnClick = TNotifyEvent([&](TObject*) { ++clicks; }, nullptr);
  clear->Click();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(text->Text(), u"kept");
  // The button does not own its editor. When the editor is freed the link must become null, or the
  // next click would use a dead object.
  text->Free();
  EXPECT_EQ(clear->ClearControl(), nullptr);
}

TEST_F(HostComponents, DesignerRegistrations) {
  // The registry is shared by the whole process. It is emptied before and after, so the exact
  // lists below do not depend on which tests ran earlier.
  ClearDesignerRegistry();
  RegisterDesignerPalettes();
  RegisterDesignerPalettes();  // once
  const auto zor = PaletteClasses(u"ZorScript");
  // The comparison covers order and count, so a second registration that added the classes again
  // would fail here.
  EXPECT_EQ(zor, (std::vector<UnicodeString>{u"TAdvClearButton", u"TqzFileCopy", u"TqzClientDataSet", u"TqzZEVTable",
                                             u"TTrayIcon"}));
  const auto pages = PalettePages();
  EXPECT_EQ(pages.front(), u"Standard");
  EXPECT_NE(std::find(pages.begin(), pages.end(), u"Data Access"), pages.end());
  ASSERT_NE(FindPropertyEditor(TAction::StaticClass(), u"ShortCut", u"TShortCut"), nullptr);
  EXPECT_EQ(FindPropertyEditor(TAction::StaticClass(), u"ShortCut", u"TShortCut")->Editor, u"TShortCutProperty");
  // By class through the ancestors: a text editor is a TcxCustomEdit.
  const TPropertyEditorEntry* e = FindPropertyEditor(TcxTextEdit::StaticClass(), u"PropertiesEvents", u"TNotifyEvent");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Editor, u"TcxScriptEditPropertiesEventEditor");
  EXPECT_EQ(e->NestedObject, u"Properties");
  // The same class and event type under another property name finds nothing: an entry must match
  // the property name too.
  EXPECT_EQ(FindPropertyEditor(TcxTextEdit::StaticClass(), u"StylesEvents", u"TNotifyEvent"), nullptr);
  EXPECT_EQ(NestedEventPath(u"Properties", {u"Buttons"}, u"OnClick"), u"Properties.Buttons.OnClick");
  ClearDesignerRegistry();
}

TEST_F(HostComponents, NestedEventsOfTheEditors) {
  auto* form = new TForm(&Application());
  auto* edit = new TcxTextEdit(form);
  edit->SetParent(form);
  auto* clear = new TAdvClearButton(form);
  clear->SetClearControl(edit);
  // Returns a pointer into the list it was given, so the lists are kept in named variables while
  // the results are in use.
  auto find = [](const std::vector<TNestedEvent>& list, const char16_t* name) -> const TNestedEvent* {
    for (const auto& e : list)
      if (e.Name == name) return &e;
    return nullptr;
  };
  // The editor's Properties is a group of its own events.
  const auto events = GetScriptNestedEvents(edit);
  const TNestedEvent* props = find(events, u"Properties");
  ASSERT_NE(props, nullptr);
  EXPECT_TRUE(props->Group);
  const TNestedEvent* change = find(props->Children, u"OnChange");
  ASSERT_NE(change, nullptr);
  EXPECT_FALSE(change->Group);
  // A linked control is a component: no group for it.
  const auto buttonEvents = GetScriptNestedEvents(clear);
  EXPECT_NE(find(buttonEvents, u"OnClick"), nullptr);
  // The link to the edit must not be followed, or the edit's events would be listed under the
  // button.
  EXPECT_EQ(find(buttonEvents, u"ClearControl"), nullptr);
  EXPECT_TRUE(GetScriptNestedEvents(nullptr).empty());
}

}  // namespace
