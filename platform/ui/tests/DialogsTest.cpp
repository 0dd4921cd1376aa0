/*
 * Runs message boxes, input, file, folder, colour, font and print dialogs against a headless
 * backend, which takes the user's part from queued JSON lines. A test queues its answers first,
 * then opens dialogs that use them up in order, and finally reads the transcript lines back by
 * kind. A dialog that finds no fitting answer falls back to its cancel result and marks its line
 * as unanswered; in strict mode it fails instead. The clipboard, popup menus and the JSON reader
 * and writer are checked as well, the last without the fixture.
 */
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <utility>

#include "UITestEnv.h"
#include "platform/classes/tests/TempDir.h"
#include "platform/rtl/Files.h"
#include "platform/ui/Clipbrd.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Picture.h"

namespace qd4 {
namespace {

class DialogsTest : public UITest {};

TEST_F(DialogsTest, MessageBoxesTakeTheirAnswersInOrder) {
  struct TCase {
    const char* Answer;  // "" for none left
    TMsgDlgButtons Buttons;
    TMsgDlgType Type;
    int32_t Expected;
    const char16_t* Caption;
    bool Unanswered;
  };
  // An answer may be a button's name, with or without the mr prefix, its number, or its caption
  // with an ampersand. Without a usable answer the result is Cancel if there is such a button,
  // else No, else OK.
  const TCase cases[] = {
      {R"({"answer":"Yes"})", mbYes | mbNo, mtConfirmation, mrYes, u"Confirm", false},
      {R"({"answer":"mrNo"})", mbYes | mbNo, mtConfirmation, mrNo, u"Confirm", false},
      {R"({"answer":7})", mbYes | mbNo | mbCancel, mtWarning, mrNo, u"Warning", false},
      {R"({"answer":"&Retry"})", mbAbort | mbRetry | mbIgnore, mtError, mrRetry, u"Error", false},
      {R"({"answer":"Cancel"})", mbYes | mbNo, mtInformation, mrNo, u"Information",
       true},  // not a button: the cancel answer
      {"", mbYes | mbNo | mbCancel, mtConfirmation, mrCancel, u"Confirm", true},
      {"", mbOK, mtInformation, mrOk, u"Information", true},
  };
  for (const TCase& c : cases) {
    // An empty text queues nothing. The Cancel that fits no button is still used up by its box:
    // the next row does offer Cancel, and yet it must count as unanswered.
    Backend->AddAnswers(c.Answer);
    EXPECT_EQ(MessageDlg(u"Delete?", c.Type, c.Buttons, 0), c.Expected) << c.Answer;
    TJsonValue l = Lines(u"MessageDlg").back();
    EXPECT_EQ(Str(l, u"caption"), c.Caption);
    EXPECT_EQ(Str(l, u"text"), u"Delete?");
    EXPECT_EQ(l.Find(u"unanswered") != nullptr, c.Unanswered) << c.Answer;
  }
  // The first box's line, whole.
  TJsonValue first = Lines(u"MessageDlg").front();
  // Comparing the whole line pins the order of the keys and the numbering from 1. An answered box
  // has no unanswered key at all.
  EXPECT_EQ(first.Write(), R"({"seq":1,"kind":"MessageDlg","caption":"Confirm","text":"Delete?","icon":"confirmation",)"
                           R"("buttons":["Yes","No"],"default":"Yes","answer":"Yes"})");
}

TEST_F(DialogsTest, MessageBoxFlagsAndShowMessage) {
  Application().SetTitle(u"QD4");
  // Two answers for four boxes: the first goes to the message box, the second to ShowMessage, and
  // the two boxes after that find none.
  Backend->AddAnswers("{\"answer\":\"Retry\"}\n{\"answer\":\"OK\"}");
  EXPECT_EQ(Application().MessageBox(U8("Программа уже запущена."), U8("Внимание!"), MB_RETRYCANCEL | MB_ICONWARNING),
            IDRETRY);
  ShowMessage(u"Done");
  // The fallback is the cancel answer, not the default button, which is No here. The next box has
  // no Cancel, so there it is No.
  EXPECT_EQ(Application().MessageBox(u"Save?", u"Q", MB_YESNOCANCEL | MB_DEFBUTTON2), IDCANCEL);
  EXPECT_EQ(Application().MessageBox(u"Proceed?", u"Q", MB_YESNO), IDNO);
  auto boxes = Lines(u"MessageBox");
  // ShowMessage writes lines of its own kind, so only three of the four boxes count here.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(Str(boxes[0], u"caption"), U8("Внимание!"));
  EXPECT_EQ(Str(boxes[0], u"icon"), u"warning");
  EXPECT_EQ(Str(boxes[1], u"default"), u"No");
  auto shown = Lines(u"ShowMessage");
  ASSERT_EQ(shown.size(), 1u);
  // ShowMessage takes its caption from the application's title, set at the start.
  EXPECT_EQ(Str(shown[0], u"caption"), u"QD4");
  EXPECT_EQ(Str(shown[0], u"answer"), u"OK");
}

TEST_F(DialogsTest, AnswersForAnotherKindWait) {
  Backend->AddAnswers("{\"kind\":\"InputQuery\",\"answer\":\"OK\",\"text\":\"x\"}");
  // The waiting answer names another kind of dialog, so the box must leave it in the queue and
  // fall back to No.
  EXPECT_EQ(MessageDlg(u"Sure?", mtConfirmation, mbYes | mbNo, 0), mrNo);
  EXPECT_EQ(Backend->PendingAnswers(), 1u);
  // The error names the kind that the answer in the queue waits for, which shows where a script
  // has gone out of step.
  EXPECT_NE(Str(Lines(u"MessageDlg").back(), u"error").find(u"InputQuery"), UnicodeString::npos);
  UnicodeString v = u"old";
  EXPECT_TRUE(InputQuery(u"Name", u"Your name", v));
  EXPECT_EQ(v, u"x");
}

TEST_F(DialogsTest, InputQueryAndInputBox) {
  // Three answers for four dialogs; the last one runs dry on purpose.
  Backend->AddAnswers(
      "{\"answer\":\"OK\",\"text\":\"Ivan\"}\n{\"answer\":\"Cancel\"}\n{\"answer\":\"OK\",\"text\":\"42\"}");
  UnicodeString v = u"start";
  EXPECT_TRUE(InputQuery(u"Login", u"User", v));
  EXPECT_EQ(v, u"Ivan");
  v = u"kept";
  EXPECT_FALSE(InputQuery(u"Login", u"User", v));
  // Cancelling must leave the caller's variable untouched.
  EXPECT_EQ(v, u"kept");
  EXPECT_EQ(InputBox(u"N", u"Number", u"0"), u"42");
  EXPECT_EQ(InputBox(u"N", u"Number", u"0"), u"0");  // unanswered: the default
  auto q = Lines(u"InputQuery");
  // InputBox is written under the same kind as InputQuery, so all four calls are here.
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(Str(q[0], u"value"), u"start");
  EXPECT_EQ(Str(q[0], u"result"), u"Ivan");
  EXPECT_EQ(Str(q[1], u"answer"), u"Cancel");
  // A Cancel from the queue is a real answer and must not be marked as unanswered.
  EXPECT_EQ(q[1].Find(u"unanswered"), nullptr);
  EXPECT_NE(q[3].Find(u"unanswered"), nullptr);
}

TEST_F(DialogsTest, FileDialogs) {
  TempDir dir;
  UnicodeString existing = dir.File(u"a.txt");
  { std::ofstream(UnicodeToUtf8(existing)) << "x"; }
  // One line for each dialog to come: two for the open dialog, one for the save dialog and one for
  // the picture dialog. The second names a file that is never created.
  std::string ans = "{\"answer\":\"OK\",\"file\":\"" + UnicodeToUtf8(existing) + "\"}\n" +
                    "{\"answer\":\"OK\",\"file\":\"" + UnicodeToUtf8(dir.File(u"missing.txt")) + "\"}\n" +
                    "{\"answer\":\"OK\",\"file\":\"" + UnicodeToUtf8(dir.File(u"report")) + "\"}\n" +
                    "{\"answer\":\"OK\",\"files\":[\"/x/1.bmp\",\"/x/2.bmp\"],\"filterIndex\":2}\n";
  Backend->AddAnswers(ans);
  TOpenDialog open(nullptr);
  open.SetFilter(u"Text (*.txt)|*.txt");
  // The flag is added to the options already set, so the defaults stay on.
  open.SetOptions(open.Options() | ofFileMustExist);
  ASSERT_TRUE(open.Execute());
  EXPECT_EQ(open.FileName(), existing);
  EXPECT_FALSE(open.Execute());  // a missing file is refused, as the dialog would
  EXPECT_NE(Str(Lines(u"OpenDialog").back(), u"error").find(u"does not exist"), UnicodeString::npos);

  TSaveDialog save(nullptr);
  save.SetDefaultExt(u"xls");
  ASSERT_TRUE(save.Execute());
  // The answer has no extension, so the default one is appended: report becomes report.xls.
  EXPECT_EQ(save.FileName(), dir.File(u"report.xls"));

  TOpenPictureDialog pic(nullptr);
  pic.SetOptions(pic.Options() | ofAllowMultiSelect);
  ASSERT_TRUE(pic.Execute());
  // The test creates neither of these two files, and the dialog takes them all the same, as only
  // multiple selection was added to its options.
  EXPECT_EQ(pic.Files()->Count(), 2);
  EXPECT_EQ(pic.FilterIndex(), 2);
  // No filter was set on this dialog, so the pattern comes from its own default.
  EXPECT_NE(Str(Lines(u"OpenPictureDialog").back(), u"filter").find(u"*.bmp"), UnicodeString::npos);

  TSavePictureDialog savePic(nullptr);
  EXPECT_FALSE(savePic.Execute());  // nothing left
  EXPECT_NE(Lines(u"SavePictureDialog").back().Find(u"unanswered"), nullptr);
}

TEST_F(DialogsTest, FolderChooser) {
  TempDir dir;
  const UnicodeString root = dir.Path(), inner = dir.File(u"inner");
  ASSERT_TRUE(CreateDir(inner));
  std::string r = UnicodeToUtf8(root);
  // The five answers serve the five calls below in turn: a folder inside the root, one outside it,
  // one that does not exist, OK without a folder, and Cancel.
  Backend->AddAnswers("{\"kind\":\"SelectDirectory\",\"answer\":\"OK\",\"directory\":\"" + r +
                      "/inner\"}\n"
                      "{\"answer\":\"OK\",\"directory\":\"/\"}\n"
                      "{\"answer\":\"OK\",\"directory\":\"" +
                      r +
                      "/inner/../missing\"}\n"
                      "{\"answer\":\"OK\"}\n"
                      "{\"answer\":\"Cancel\"}\n");
  UnicodeString d;
  ASSERT_TRUE(SelectDirectory(u"Куда", root, d));
  // The answer's path is built from the root and a slash, and must come out equal to the folder
  // created above.
  EXPECT_EQ(d, inner);
  TJsonValue line = Lines(u"SelectDirectory").back();
  EXPECT_EQ(Str(line, u"root"), root);
  EXPECT_EQ(Str(line, u"result"), inner);
  // The call passed no options, so the line shows the default.
  EXPECT_EQ(line.Find(u"options")->AsInt(), int64_t(sdNewUI));

  d = u"kept";
  EXPECT_FALSE(SelectDirectory(u"Куда", root, d));  // outside the root
  // A refused folder must not reach the caller's variable, just like a cancelled choice.
  EXPECT_EQ(d, u"kept");
  EXPECT_NE(Str(Lines(u"SelectDirectory").back(), u"error").find(u"is not inside"), UnicodeString::npos);
  // The answer goes through inner and back up again. Resolved, it lies in the root, so it passes
  // the check for the root and fails only on existence, which this option asks for.
  EXPECT_FALSE(SelectDirectory(u"Куда", root, d, sdValidateDir));  // a folder that does not exist
  EXPECT_NE(Str(Lines(u"SelectDirectory").back(), u"error").find(u"does not exist"), UnicodeString::npos);
  // OK without a folder: where the chooser started.
  d = inner;
  ASSERT_TRUE(SelectDirectory(u"Куда", root, d));
  EXPECT_EQ(d, inner);
  EXPECT_FALSE(SelectDirectory(u"Куда", u"", d));
  EXPECT_EQ(d, inner);
}

TEST_F(DialogsTest, ColourFontAndPrintDialogs) {
  // Colours come by name or by number. 16711680 is hexadecimal FF0000, and since a TColor keeps
  // blue in its high byte, that is clBlue and not red.
  Backend->AddAnswers(
      "{\"answer\":\"OK\",\"color\":\"clRed\"}\n"
      "{\"answer\":\"OK\",\"color\":16711680}\n"
      "{\"answer\":\"OK\",\"font\":{\"name\":\"Arial\",\"size\":12,\"style\":[\"fsBold\",\"fsItalic\"],\"color\":"
      "\"clNavy\"}}\n"
      "{\"answer\":\"OK\",\"copies\":3,\"fromPage\":2,\"toPage\":5,\"range\":\"prPageNums\"}\n"
      "{\"answer\":\"Cancel\"}");
  TColorDialog cd(nullptr);
  ASSERT_TRUE(cd.Execute());
  EXPECT_EQ(cd.Color(), clRed);
  ASSERT_TRUE(cd.Execute());
  EXPECT_EQ(cd.Color(), clBlue);
  TFontDialog fd(nullptr);
  // The limit is below the answer's size of 12. The font is cut to 10, while the transcript line
  // checked at the end keeps what was asked for.
  fd.SetMaxFontSize(10);
  ASSERT_TRUE(fd.Execute());
  EXPECT_EQ(fd.Font()->Name(), u"Arial");
  EXPECT_EQ(fd.Font()->Size(), 10);  // kept within the dialog's limits
  EXPECT_EQ(fd.Font()->Style(), fsBold | fsItalic);
  EXPECT_EQ(fd.Font()->Color(), clNavy);
  TPrintDialog pd(nullptr);
  ASSERT_TRUE(pd.Execute());
  EXPECT_EQ(pd.Copies, 3);
  EXPECT_EQ(pd.FromPage, 2);
  EXPECT_EQ(pd.ToPage, 5);
  EXPECT_EQ(pd.PrintRange, prPageNums);
  TPrinterSetupDialog ps(nullptr);
  EXPECT_FALSE(ps.Execute());
  // Cancel came from the queue, so the dialog returns false without being marked as unanswered.
  EXPECT_EQ(Lines(u"PrinterSetupDialog").back().Find(u"unanswered"), nullptr);
  EXPECT_EQ(Str(Lines(u"FontDialog").back(), u"result"), u"Arial 12");  // what the user picked
}

TEST_F(DialogsTest, StrictModeFailsOnAnythingUnanswered) {
  Backend->SetStrict(true);
  Backend->AddAnswers(R"({"answer":"Yes"})");
  EXPECT_EQ(MessageDlg(u"One", mtConfirmation, mbYes | mbNo, 0), mrYes);
  // Under this fixture a strict failure is collected in StrictFailures and raised as an exception,
  // so the test can go on after it.
  EXPECT_THROW(MessageDlg(u"Two", mtConfirmation, mbYes | mbNo, 0), Exception);
  ASSERT_EQ(StrictFailures.size(), 1u);
  EXPECT_NE(StrictFailures[0].find(u"Two"), UnicodeString::npos);
  // The line is in the transcript before the failure.
  EXPECT_EQ(Str(Lines(u"MessageDlg").back(), u"text"), u"Two");
  TForm f(nullptr);
  // A modal form that nothing in the queue closes counts as unanswered too.
  EXPECT_THROW(f.ShowModal(), Exception);
  EXPECT_EQ(StrictFailures.size(), 2u);
}

TEST_F(DialogsTest, StrictModeEndsTheProcessWithExitCodeThree) {
  TempDir dir;
  UnicodeString transcript = dir.File(u"t.jsonl");
  // The statement runs in a child process, so neither the exit nor the change of backend reaches
  // this one. The message is matched against what the child wrote to standard error.
  EXPECT_EXIT(
      {
        auto b = std::make_unique<THeadlessBackend>();
        b->SetStrict(true);
        b->SetTranscriptFile(transcript);
        SetUIBackend(std::move(b));
        MessageDlg(u"Unanswered", mtWarning, mbOK, 0);
      },
      ::testing::ExitedWithCode(3), "unanswered MessageDlg");
  // The child has ended by now, so the line must have reached the disk before the exit.
  std::ifstream in(UnicodeToUtf8(transcript));
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_NE(line.find("\"unanswered\":true"), std::string::npos);
}

TEST_F(DialogsTest, TheEnvironmentChoosesFilesAndStrictness) {
  TempDir dir;
  UnicodeString answers = dir.File(u"a.jsonl"), transcript = dir.File(u"t.jsonl");
  {
    // The inner block closes the stream, so the text is on disk before the backend reads it.
    std::ofstream a(UnicodeToUtf8(answers));
    // The comment line and the blank line are skipped. The other two are counted apart: one is an
    // answer to a dialog, one an action.
    a << "# answers for the test\n\n{\"answer\":\"No\"}\n{\"action\":\"wait\"}\n";
  }
  setenv("QD4_ANSWERS", UnicodeToUtf8(answers).c_str(), 1);
  setenv("QD4_TRANSCRIPT", UnicodeToUtf8(transcript).c_str(), 1);
  setenv("QD4_STRICT", "1", 1);
  auto b = THeadlessBackend::FromEnvironment();
  // The variables are read when the backend is made. They are removed right after that, so that
  // later tests in this process do not pick them up.
  unsetenv("QD4_ANSWERS");
  unsetenv("QD4_TRANSCRIPT");
  unsetenv("QD4_STRICT");
  EXPECT_TRUE(b->Strict());
  EXPECT_EQ(b->PendingAnswers(), 1u);
  EXPECT_EQ(b->PendingActions(), 1u);
  TMessageBoxRequest r;
  r.Kind = u"MessageDlg";
  r.Buttons = {mrYes, mrNo};
  EXPECT_EQ(b->MessageBox(r), mrNo);
  // Destroying the backend first makes sure that the transcript is complete before it is opened
  // for reading.
  b.reset();
  std::ifstream in(UnicodeToUtf8(transcript));
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_NE(line.find("\"answer\":\"No\""), std::string::npos);
}

TEST_F(DialogsTest, BadAnswerLinesAreRefusedWithTheirLineNumber) {
  try {
    Backend->AddAnswers("{\"answer\":\"OK\"}\n{nope}\n");
    FAIL();
  } catch (const EConvertError& e) {
    // The message must begin with the number of the bad line, counted from 1.
    EXPECT_EQ(e.Message().rfind(u"Line 2:", 0), 0u);
  }
  EXPECT_THROW(Backend->AddAnswers("{\"neither\":1}"), EConvertError);
  EXPECT_THROW(Backend->AddAnswers("[1,2]"), EConvertError);
  // The first text had a good line before the bad one, and even that line must not stay in the
  // queue.
  EXPECT_EQ(Backend->PendingAnswers(), 0u);  // a bad file adds nothing
}

TEST_F(DialogsTest, ClipboardKeepsTextOrAPicture) {
  Clipboard().SetAsText(U8("строка"));
  EXPECT_TRUE(Clipboard().HasFormat(CF_TEXT));
  EXPECT_EQ(Clipboard().AsText(), U8("строка"));
  TBitmap bmp;
  bmp.SetSize(3, 2);
  bmp.Canvas()->SetPixels(1, 1, clRed);
  Clipboard().Assign(&bmp);
  // The clipboard holds one thing at a time: assigning the picture drops the text.
  EXPECT_FALSE(Clipboard().HasFormat(CF_TEXT));
  EXPECT_TRUE(Clipboard().HasFormat(CF_BITMAP));
  TPicture pic;
  pic.Assign(nullptr);
  Clipboard().AssignTo(&pic);
  // The picture was emptied before, so a graphic here can only come from the clipboard. The
  // assertion also guards the access that follows.
  ASSERT_NE(pic.Graphic(), nullptr);
  EXPECT_EQ(pic.Bitmap()->Canvas()->Pixels(1, 1), clRed);
  Clipboard().Clear();
  EXPECT_FALSE(Clipboard().HasFormat(CF_BITMAP));
  // With nothing on the clipboard the text is empty, not an error.
  EXPECT_EQ(Clipboard().AsText(), u"");
}

TEST_F(DialogsTest, PopupMenusAreWritten) {
  TForm f(nullptr);
  auto* m = new TPopupMenu(&f);
  m->SetName(u"Pop");
  auto* i = new TMenuItem(&f);
  i->SetCaption(u"Copy");
  m->Items()->Add(i);
  int pops = 0;
  m->OnPopup = TNotifyEvent([&](TObject*) { ++pops; }, this);
  m->Popup(10, 20);
  EXPECT_EQ(pops, 1);
  TJsonValue l = Lines(u"popup").back();
  // The comparison starts at the name, so the fields before it may change without touching this
  // test.
  EXPECT_EQ(l.Write().substr(l.Write().find("\"name\"")), R"("name":"Pop","x":10,"y":20,"items":["Copy"]})");
}

TEST(JsonTest, ReadsAndWritesWhatTheFilesHold) {
  // Blanks around the value are allowed. The escaped letter comes back as plain UTF-8, while the
  // line feed, the quote and the backslash are escaped again on writing.
  TJsonValue v = TJsonValue::Parse(R"( {"a":[1,-2.5,true,null,"x\n\u0416y"],"b":{"c":"\\\""}} )");
  EXPECT_EQ(v.Write(), "{\"a\":[1,-2.5,true,null,\"x\\n\xD0\x96y\"],\"b\":{\"c\":\"\\\\\\\"\"}}");
  EXPECT_EQ(v.Find(u"a")->Items()[4].AsString(), U8("x\nЖy"));
  // Among the refused texts are a raw control character inside a string, a second value after the
  // first, a word cut short, and commas with nothing after them.
  for (const char* bad : {"", "{", "{\"a\"}", "[1,]", "\"\x01\"", "tru", "1 2", "{\"a\":1,}"})
    EXPECT_THROW(TJsonValue::Parse(bad), EConvertError) << bad;
}

// An answer's number may be written with an exponent far past any count or
// coordinate: taken as an integer it is held to the Int64 range.
TEST(JsonTest, NumbersOutsideTheIntegerRangeAreHeldToIt) {
  // 9.3e18 lies just above the Int64 maximum of about 9.22e18, so it is held there. Fractions are
  // cut towards zero: 12.9 gives 12 and -12.9 gives -12.
  const std::pair<const char*, int64_t> cases[] = {
      {"3e97", INT64_MAX}, {"-3e97", INT64_MIN}, {"9.3e18", INT64_MAX}, {"-9.3e18", INT64_MIN},
      {"12.9", 12},        {"-12.9", -12},       {"1e3", 1000},         {"9223372036854775807", INT64_MAX}};
  for (const auto& [text, want] : cases) EXPECT_EQ(TJsonValue::Parse(text).AsInt(), want) << text;
}

}  // namespace
}  // namespace qd4
