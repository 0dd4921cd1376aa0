/*
 * Implements a plain-text editing control with its line list and gutter, exporters that turn its
 * lines into text, RTF or HTML, and a form designer with three views. Edits made by the memo go
 * through TSyntMemoStrings::Replace, which rewrites the joined text and reports to TextChanged;
 * positions are offsets in that text, with two characters for each line break. The designer holds
 * target and selection, and its Changed makes the registered views refill themselves. The
 * analyzer, the exported memo, the target and the selection are watched through FreeNotification
 * and cleared in Notification.
 */
#include "scriptlib/EControl.h"

#include <algorithm>
#include <cmath>

#include "platform/classes/Published.h"
#include "platform/classes/Streams.h"
#include "platform/ui/Forms.h"
#include "platform/ui/UIBackend.h"
#include "scriptlib/NoPrinter.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TSyntMemoStrings, TStringList) {}
QD4_IMPLEMENT_CLASS(TCustomGutterObject, TCollectionItem) {
  r.AddProperty(Published(u"Line", &TCustomGutterObject::Line, &TCustomGutterObject::SetLine));
  r.AddProperty(Published(u"ImageIndex", &TCustomGutterObject::ImageIndex, &TCustomGutterObject::SetImageIndex));
}
QD4_IMPLEMENT_CLASS(TGutterObject, TCustomGutterObject) {}
QD4_IMPLEMENT_CLASS(TGutterObjects, TCollection) {}
QD4_IMPLEMENT_CLASS(TGutter, TPersistent) {
  r.AddProperty(Published(u"Width", &TGutter::Width, &TGutter::SetWidth));
  r.AddProperty(Published(u"Objects", &TGutter::Objects, &TGutter::SetObjects));
}
QD4_IMPLEMENT_CLASS(TLoadableComponent, TComponent) {}
QD4_IMPLEMENT_CLASS(TSyntAnalyzer, TLoadableComponent) {
  r.AddProperty(Published(u"LexerName", &TSyntAnalyzer::LexerName, &TSyntAnalyzer::SetLexerName));
}
QD4_IMPLEMENT_CLASS(TCustomSyntaxMemo, TCustomControl) {
  r.AddProperty(Published(u"Lines", &TCustomSyntaxMemo::Lines, &TCustomSyntaxMemo::SetLines, tkClass, u"TStrings"));
  r.AddProperty(Published(u"Gutter", &TCustomSyntaxMemo::Gutter, &TCustomSyntaxMemo::SetGutter));
  r.AddProperty(
      Published(u"SyntaxAnalyzer", &TCustomSyntaxMemo::SyntaxAnalyzer, &TCustomSyntaxMemo::SetSyntaxAnalyzer));
  r.AddProperty(Published(u"ReadOnly", &TCustomSyntaxMemo::ReadOnly, &TCustomSyntaxMemo::SetReadOnly));
  r.AddProperty(Published(u"SelStart", &TCustomSyntaxMemo::SelStart, &TCustomSyntaxMemo::SetSelStart));
  r.AddProperty(Published(u"SelLength", &TCustomSyntaxMemo::SelLength, &TCustomSyntaxMemo::SetSelLength));
  r.AddProperty(Published(u"SelText", &TCustomSyntaxMemo::SelText, &TCustomSyntaxMemo::SetSelText));
  r.AddEvent(EventProperty(u"OnTextChanged", u"TTextChangedEvent", &TCustomSyntaxMemo::OnTextChanged));
}
QD4_IMPLEMENT_CLASS(TSyntaxMemo, TCustomSyntaxMemo) {}
QD4_IMPLEMENT_CLASS(TDBSyntaxMemo, TCustomSyntaxMemo) {
  r.AddProperty(Published(u"DataField", &TDBSyntaxMemo::DataField, &TDBSyntaxMemo::SetDataField));
}
QD4_IMPLEMENT_CLASS(TPlainTextSyntExport, TComponent) {
  r.AddProperty(Published(u"SyntMemo", &TPlainTextSyntExport::SyntMemo, &TPlainTextSyntExport::SetSyntMemo));
}
QD4_IMPLEMENT_CLASS(TBaseFormattedExport, TPlainTextSyntExport) {}
QD4_IMPLEMENT_CLASS(TRTFSyntExport, TBaseFormattedExport) {}
QD4_IMPLEMENT_CLASS(THTMLSyntExport, TBaseFormattedExport) {}
QD4_IMPLEMENT_CLASS(TecCustomPrinter, TComponent) {}
QD4_IMPLEMENT_CLASS(TecSyntPrinter, TecCustomPrinter) {}
QD4_IMPLEMENT_CLASS(TBaseDesigner, TComponent) {}
QD4_IMPLEMENT_CLASS(TzCustomFormDesigner, TBaseDesigner) {
  r.AddProperty(Published(u"Target", &TzCustomFormDesigner::Target, &TzCustomFormDesigner::SetTarget));
  r.AddProperty(Published(u"Active", &TzCustomFormDesigner::Active, &TzCustomFormDesigner::SetActive));
  r.AddProperty(Published(u"GridSize", &TzCustomFormDesigner::GridSize, &TzCustomFormDesigner::SetGridSize));
  r.AddProperty(Published(u"Modified", &TzCustomFormDesigner::Modified, &TzCustomFormDesigner::SetModified));
  r.AddProperty(Published(u"Selected", &TzCustomFormDesigner::Selected, &TzCustomFormDesigner::SetSelected));
}
QD4_IMPLEMENT_CLASS(TzFormDesigner, TzCustomFormDesigner) {}
QD4_IMPLEMENT_CLASS(TCustomDesignerObjTree, TTreeView) {
  r.AddProperty(Published(u"FormDesigner", &TCustomDesignerObjTree::FormDesigner,
                          &TCustomDesignerObjTree::SetFormDesigner, tkClass, u"TzCustomFormDesigner"));
  r.AddEvent(EventProperty(u"OnCreateSprigNode", u"TCreateSprigNodeEvent", &TCustomDesignerObjTree::OnCreateSprigNode));
}
QD4_IMPLEMENT_CLASS(TDesignerObjTree, TCustomDesignerObjTree) {}
QD4_IMPLEMENT_CLASS(TComponentCombo, TCustomComboBox) {
  r.AddProperty(Published(u"FormDesigner", &TComponentCombo::FormDesigner, &TComponentCombo::SetFormDesigner,
                          tkClass, u"TzCustomFormDesigner"));
}
QD4_IMPLEMENT_CLASS(TCustomInspectorList, TCustomListBox) {
  r.AddProperty(Published(u"FormDesigner", &TCustomInspectorList::FormDesigner,
                          &TCustomInspectorList::SetFormDesigner, tkClass, u"TzCustomFormDesigner"));
  r.AddEvent(EventProperty(u"OnAcceptProperty", u"TAcceptPropertyEvent", &TCustomInspectorList::OnAcceptProperty));
}
QD4_IMPLEMENT_CLASS(TInspectorList, TCustomInspectorList) {}

namespace {

int32_t Len(const UnicodeString& s) { return int32_t(s.size()); }

// Every code unit from 0x80 up counts as part of a word, so letters outside ASCII don't split one,
// and neither does punctuation from there.
bool IsWordChar(char16_t c) { return c == u'_' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') ||
                                     (c >= u'a' && c <= u'z') || c >= 0x80; }

}  // namespace

// ---- lines ----

UnicodeString TSyntMemoStrings::JoinedText() const {
  // Breaks stand between lines only, none after the last: "ab" and "cd" give 6 characters. An
  // empty list and a single empty line both give an empty text.
  UnicodeString t;
  for (int i = 0; i < Count(); ++i) {
    if (i) t += u"\r\n";
    t += Strings(i);
  }
  return t;
}

TPoint TSyntMemoStrings::StrPosToCaretPos(int32_t Pos) const {
  // For lines "ab" and "cd", position 2 is the end of row 0; 3 leaves 3 - 4 = -1, falls between
  // the two break characters and goes back to {2, 0}; 4 leaves 0 and becomes {0, 1}. Positions
  // past the text land at the last line's end, negative ones count as 0.
  int32_t p = std::max(Pos, 0);
  for (int i = 0; i < Count(); ++i) {
    const int32_t n = Len(Strings(i));
    if (p <= n || i == Count() - 1) return {std::min(p, n), i};
    p -= n + 2;
    if (p < 0) return {n, i};  // inside the line break
  }
  return {0, 0};
}

int32_t TSyntMemoStrings::CaretPosToStrPos(TPoint P) const {
  if (Count() == 0) return 0;
  const int y = std::clamp(P.Y, 0, Count() - 1);
  int32_t pos = 0;
  for (int i = 0; i < y; ++i) pos += Len(Strings(i)) + 2;
  // A caret past the end of its line counts as that line's end: with "ab" and "cd", {9, 1} gives 4
  // + 2 = 6.
  return pos + std::clamp(P.X, 0, Len(Strings(y)));
}

void TSyntMemoStrings::Replace(int32_t Pos, int32_t Count, const UnicodeString& s) {
  // Each edit works on the whole joined text and sets all lines anew, so a break inside s or
  // inside the removed range splits or joins lines without special handling. The parameter Count
  // hides the method of that name, hence this->Count().
  UnicodeString t = JoinedText();
  Pos = std::clamp(Pos, 0, Len(t));
  Count = std::clamp(Count, 0, Len(t) - Pos);
  const int before = this->Count();
  t.replace(size_t(Pos), size_t(Count), s);
  // While this is above zero, Changed stays silent, so the memo gets one report with the exact
  // position rather than whole-list ones.
  ++FOwnEdit;
  // A text ending in a break has an empty last line, which SetText would drop; the added break
  // keeps it, so "ab\r\n" is stored as two lines.
  try {
    // An empty text is one empty line for the caret, no line for the list.
    if (t.empty()) TStringList::Clear();
    else SetText(t.back() == u'\n' || t.back() == u'\r' ? t + u"\r\n" : t);
  } catch (...) {
    --FOwnEdit;
    throw;
  }
  --FOwnEdit;
  FLastLength = Len(JoinedText());
  FLastLines = this->Count();
  if (FMemo) FMemo->TextChanged(Pos, Len(s) - Count, this->Count() - before);
}

void TSyntMemoStrings::InsertTxt(const UnicodeString& s, int32_t Pos) { Replace(Pos, 0, s); }

void TSyntMemoStrings::Changed() {
  TStringList::Changed();
  // Changes skipped during an update leave the last sizes as they are, so the next report covers
  // them too.
  if (FOwnEdit || UpdateCount() > 0 || !FMemo) return;
  // A change through the list itself: reported as a whole.
  const int32_t len = Len(JoinedText()), lines = Count();
  const int32_t dl = len - FLastLength, dn = lines - FLastLines;
  FLastLength = len;
  FLastLines = lines;
  FMemo->TextChanged(0, dl, dn);
}

// ---- gutter ----

TGutter::TGutter() : FObjects(new TGutterObjects(this)) {}
TGutter::~TGutter() { delete FObjects; }

// ---- memo ----

TCustomSyntaxMemo::TCustomSyntaxMemo(TComponent* AOwner)
    : TCustomControl(AOwner), FLines(new TSyntMemoStrings), FGutter(new TGutter) {
  FLines->FMemo = this;
  SetBounds(0, 0, 200, 150);
  SetTabStop(true);
}

TCustomSyntaxMemo::~TCustomSyntaxMemo() {
  SetSyntaxAnalyzer(nullptr);
  // Cut before the delete, so that a change raised while the list goes can't call into a
  // half-destroyed memo.
  FLines->FMemo = nullptr;
  delete FLines;
  delete FGutter;
}

void TCustomSyntaxMemo::SetGutter(TGutter* v) {
  if (!v) return;
  FGutter->SetWidth(v->Width());
  FGutter->SetObjects(v->Objects());
}

void TCustomSyntaxMemo::SetSyntaxAnalyzer(TSyntAnalyzer* v) {
  if (v == FAnalyzer) return;
  if (FAnalyzer) FAnalyzer->RemoveFreeNotification(this);
  FAnalyzer = v;
  if (v) v->FreeNotification(this);
}

void TCustomSyntaxMemo::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FAnalyzer) FAnalyzer = nullptr;
}

void TCustomSyntaxMemo::SetCaretPos(TPoint P) {
  const int last = std::max(FLines->Count() - 1, 0);
  // X has no upper limit, so the caret may stand past the end of a line; SetSelText fills that gap
  // when text is inserted. Y falls to row 0 in an empty list.
  FCaret = {std::max(P.X, 0), std::clamp(P.Y, 0, last)};
  FSelLength = 0;
  FAnchor = -1;
  Invalidate();
}

int32_t TCustomSyntaxMemo::CaretStrPos() const { return FLines->CaretPosToStrPos(FCaret); }

void TCustomSyntaxMemo::SetCaretStrPos(int32_t v) { SetCaretPos(FLines->StrPosToCaretPos(ClampPos(v))); }

int32_t TCustomSyntaxMemo::ClampPos(int32_t p) const { return std::clamp(p, 0, Len(FLines->JoinedText())); }

void TCustomSyntaxMemo::SetSelection(int32_t Start, int32_t Length) {
  // Both ends are clamped to the text: of 6 characters, Start 4 with Length 10 gives end 6 and a
  // selection of 2. The caret goes to the end, which is why ExecCommand can take FSelStart as the
  // anchor.
  Start = ClampPos(Start);
  const int32_t end = ClampPos(Start + std::max(Length, 0));
  FCaret = FLines->StrPosToCaretPos(end);
  FSelStart = Start;
  FSelLength = end - Start;
  FAnchor = -1;
  Invalidate();
}

UnicodeString TCustomSyntaxMemo::SelText() const {
  if (!FSelLength) return {};
  return FLines->JoinedText().substr(size_t(FSelStart), size_t(FSelLength));
}

void TCustomSyntaxMemo::SetSelText(const UnicodeString& s) {
  if (FReadOnly) return;
  int32_t at = SelStart(), count = FSelLength;
  if (!count && FLines->Count() > 0 && FCaret.X > Len(FLines->Strings(FCaret.Y))) {
    // Past the end of the line: the gap fills with blanks first.
    at = FLines->CaretPosToStrPos(FCaret);
    // Line "ab" with the caret at column 5 and s "x" gets 3 blanks before the "x", and the caret
    // ends at 2 + 3 + 1 = 6 in the first row.
    const UnicodeString pad(size_t(FCaret.X - Len(FLines->Strings(FCaret.Y))), u' ');
    FLines->Replace(at, 0, pad + s);
    SetCaretStrPos(at + Len(pad) + Len(s));
    return;
  }
  FLines->Replace(at, count, s);
  SetCaretStrPos(at + Len(s));
}

void TCustomSyntaxMemo::EndUpdate() {
  if (FUpdateCount > 0 && --FUpdateCount == 0) Invalidate();
}

void TCustomSyntaxMemo::Clear() {
  const int32_t len = Len(FLines->JoinedText());
  if (len > 0 || FLines->Count() > 0) FLines->Replace(0, len, UnicodeString());
  SetCaretPos({0, 0});
}

void TCustomSyntaxMemo::TextChanged(int32_t Pos, int32_t Count, int32_t LineChange) {
  if (FUpdateCount == 0) Invalidate();
  OnTextChanged(this, Pos, Count, LineChange);
}

void TCustomSyntaxMemo::MoveCaret(int32_t Command) {
  // Moves FCaret alone; the selection and the repaint are left to ExecCommand. An unknown command
  // leaves the caret as it was.
  const int lines = FLines->Count();
  const UnicodeString line = lines ? FLines->Strings(FCaret.Y) : UnicodeString();
  TPoint c = FCaret;
  switch (Command) {
    case ecLeft:
      if (c.X > 0) --c.X;
      else if (c.Y > 0) c = {Len(FLines->Strings(c.Y - 1)), c.Y - 1};
      break;
    case ecRight:
      // At the end of a line the caret goes to the next row, but on the last row it runs on past
      // the text.
      if (c.X < Len(line) || c.Y >= lines - 1) ++c.X;
      else c = {0, c.Y + 1};
      break;
    case ecUp: c.Y = std::max(c.Y - 1, 0); break;
    case ecDown: c.Y = std::min(c.Y + 1, std::max(lines - 1, 0)); break;
    case ecWordLeft: {
      // Blanks and punctuation go first, then the word: in "foo bar" column 7 leads to 4, and 4 to
      // 0. The search doesn't leave the line.
      int32_t x = std::min(c.X, Len(line));
      while (x > 0 && !IsWordChar(line[size_t(x - 1)])) --x;
      while (x > 0 && IsWordChar(line[size_t(x - 1)])) --x;
      c.X = x;
      break;
    }
    case ecWordRight: {
      int32_t x = std::min(c.X, Len(line));
      while (x < Len(line) && IsWordChar(line[size_t(x)])) ++x;
      while (x < Len(line) && !IsWordChar(line[size_t(x)])) ++x;
      c.X = x;
      break;
    }
    case ecLineStart: c.X = 0; break;
    case ecLineEnd: c.X = Len(line); break;
    case ecEditorTop: c = {0, 0}; break;
    case ecEditorBottom: c = {lines ? Len(FLines->Strings(lines - 1)) : 0, std::max(lines - 1, 0)}; break;
    default: return;
  }
  FCaret = c;
}

void TCustomSyntaxMemo::ExecCommand(int32_t Command) {
  if (Command > ecSelection && Command < ecSelection + 20) {
    // The anchor is the end that stays put. From position 5, two steps left give start 4 with
    // length 1, then start 3 with length 2, the anchor still 5. Once the selection shrinks to
    // nothing, FAnchor is -1 and the caret serves as the next anchor.
    const int32_t anchor = FSelLength ? (FAnchor >= 0 ? FAnchor : FSelStart) : CaretStrPos();
    MoveCaret(Command - ecSelection);
    const int32_t at = CaretStrPos();
    FSelStart = std::min(anchor, at);
    FSelLength = std::abs(at - anchor);
    FAnchor = FSelLength ? anchor : -1;
    Invalidate();
    return;
  }
  switch (Command) {
    case ecSelectAll: SetSelection(0, Len(FLines->JoinedText())); return;
    case ecDeleteLastChar:
      if (FReadOnly) return;
      if (FSelLength) return SetSelText({});
      // Past the end of the line there is no character to delete, so only the caret steps back.
      if (const int32_t p = CaretStrPos(); FCaret.X <= (FLines->Count() ? Len(FLines->Strings(FCaret.Y)) : 0)) {
        if (p == 0) return;
        const int32_t n = FCaret.X == 0 ? 2 : 1;  // a line break goes whole
        // In "ab", "cd" at {0, 1}, p is 4: characters 2 and 3 go, the lines join, and the caret
        // lands at 2.
        FLines->Replace(p - n, n, {});
        SetCaretStrPos(p - n);
      } else {
        --FCaret.X;
      }
      return;
    case ecDeleteChar:
      if (FReadOnly) return;
      if (FSelLength) return SetSelText({});
      if (FLines->Count()) {
        const int32_t p = CaretStrPos();
        // At the end of a line the break goes whole and the next line is joined on; after the last
        // line Replace cuts the count to 0.
        const int32_t n = FCaret.X >= Len(FLines->Strings(FCaret.Y)) ? 2 : 1;
        if (FCaret.X > Len(FLines->Strings(FCaret.Y))) return;
        FLines->Replace(p, n, {});
        SetCaretStrPos(p);
      }
      return;
    case ecDeleteLine:
      if (FReadOnly || !FLines->Count()) return;
      {
        const int32_t start = FLines->CaretPosToStrPos({0, FCaret.Y});
        const bool last = FCaret.Y == FLines->Count() - 1;
        const int32_t n = Len(FLines->Strings(FCaret.Y)) + (last ? 0 : 2);
        // The last line has no break after it, so the one before it goes: for "cd" in "ab", "cd",
        // start is 4, from is 2 and 2 + 2 = 4 characters are removed. SetCaretPos then brings the
        // row back into range.
        const int32_t from = last && FCaret.Y > 0 ? start - 2 : start;
        FLines->Replace(from, n + (start - from), {});
        SetCaretPos({0, FCaret.Y});
      }
      return;
    case ecClearAll:
      if (!FReadOnly) Clear();
      return;
    case ecLineBreak: SetSelText(u"\r\n"); return;
    case ecCopy:
      if (FSelLength) UIBackend().SetClipboardText(SelText());
      return;
    case ecCut:
      if (FSelLength && !FReadOnly) {
        UIBackend().SetClipboardText(SelText());
        SetSelText({});
      }
      return;
    case ecPaste:
      if (UIBackend().HasClipboardText()) SetSelText(UIBackend().ClipboardText());
      return;
    default:
      FSelLength = 0;
      FAnchor = -1;
      MoveCaret(Command);
      Invalidate();
  }
}

void TCustomSyntaxMemo::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  const bool ctrl = Shift & ssCtrl, shift = Shift & ssShift;
  int32_t cmd = 0;
  switch (Key) {
    case VK_LEFT: cmd = ctrl ? ecWordLeft : ecLeft; break;
    case VK_RIGHT: cmd = ctrl ? ecWordRight : ecRight; break;
    case VK_UP: cmd = ecUp; break;
    case VK_DOWN: cmd = ecDown; break;
    case VK_HOME: cmd = ctrl ? ecEditorTop : ecLineStart; break;
    case VK_END: cmd = ctrl ? ecEditorBottom : ecLineEnd; break;
    case VK_DELETE: cmd = ecDeleteChar; break;
    default: return;
  }
  if (shift && cmd < ecSelection) cmd += ecSelection;
  ExecCommand(cmd);
  Key = 0;
}

void TCustomSyntaxMemo::KeyPress(char16_t& Key) {
  TCustomControl::KeyPress(Key);
  if (Key == 0) return;
  if (Key == u'\b') ExecCommand(ecDeleteLastChar);
  else if (Key == u'\r') ExecCommand(ecLineBreak);
  else if (Key >= u' ' || Key == u'\t') SetSelText(UnicodeString(1, Key));
  Key = 0;
}

void TCustomSyntaxMemo::Paint() {
  TCanvas* c = Canvas();
  if (!c) return;
  c->Brush()->SetColor(clWindow);
  c->FillRect(ClientRect());
  c->Font()->Assign(Font());
  const int32_t gutter = FGutter->Width();
  c->Brush()->SetColor(clBtnFace);
  c->FillRect({0, 0, gutter, ClientHeight()});
  c->Brush()->SetColor(clWindow);
  const int32_t h = std::max(1, c->TextHeight(u"W"));
  for (int i = 0; i < FLines->Count() && i * h < ClientHeight(); ++i) c->TextOut(gutter + 2, i * h, FLines->Strings(i));
  // The caret as a one-pixel bar.
  const UnicodeString line = FLines->Count() ? FLines->Strings(FCaret.Y) : UnicodeString();
  // A caret past the end is set off by blanks: at column 5 of "ab", the width of "ab" plus 3
  // blanks.
  const int32_t x = gutter + 2 + c->TextWidth(line.substr(0, size_t(std::min(FCaret.X, Len(line))))) +
                    std::max(0, FCaret.X - Len(line)) * c->TextWidth(u" ");
  c->Pen()->SetColor(clWindowText);
  c->MoveTo(x, FCaret.Y * h);
  c->LineTo(x, FCaret.Y * h + h);
}

// ---- exporters ----

TPlainTextSyntExport::~TPlainTextSyntExport() { SetSyntMemo(nullptr); }

void TPlainTextSyntExport::SetSyntMemo(TCustomSyntaxMemo* v) {
  if (v == FMemo) return;
  if (FMemo) FMemo->RemoveFreeNotification(this);
  FMemo = v;
  if (v) v->FreeNotification(this);
}

void TPlainTextSyntExport::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FMemo) FMemo = nullptr;
}

void TPlainTextSyntExport::ExportAll() {
  if (!FMemo) throw EInvalidOperation(u"No syntax memo to export");
  // Render is the step the RTF and HTML exporters replace; the result stays in FOutput for
  // SaveToFile.
  FOutput = Render(*FMemo->Lines());
  FExported = true;
}

void TPlainTextSyntExport::SaveToFile(const UnicodeString& AFileName) {
  // Runs before the file is created, so a missing memo raises without leaving an empty file. Once
  // exported, FOutput is written as it stands, and newer text needs another ExportAll.
  if (!FExported) ExportAll();
  TFileStream f(AFileName, fmCreate);
  f.WriteBuffer(FOutput.data(), int64_t(FOutput.size()));
}

std::string TPlainTextSyntExport::Render(const TSyntMemoStrings& Lines) const {
  std::string out;
  for (int i = 0; i < Lines.Count(); ++i) out += UnicodeToUtf8(Lines.Strings(i)) + "\r\n";
  return out;
}

std::string TRTFSyntExport::Render(const TSyntMemoStrings& Lines) const {
  std::string out = "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fmodern Courier New;}}\\f0\\fs20\r\n";
  for (int i = 0; i < Lines.Count(); ++i) {
    for (char16_t ch : Lines.Strings(i)) {
      if (ch == u'\\' || ch == u'{' || ch == u'}') out += '\\', out += char(ch);
      else if (ch == u'\t') out += "\\tab ";
      else if (ch < 0x80) out += char(ch);
      else out += "\\u" + std::to_string(int16_t(ch)) + "?";
    }
    out += "\\par\r\n";
  }
  return out + "}\r\n";
}

std::string THTMLSyntExport::Render(const TSyntMemoStrings& Lines) const {
  std::string out = "<html>\r\n<head><meta charset=\"utf-8\"></head>\r\n<body>\r\n<pre>";
  for (int i = 0; i < Lines.Count(); ++i) {
    if (i) out += "\r\n";
    // Escaping byte by byte works because all bytes of a multibyte UTF-8 character are 0x80 or
    // above and can't match these signs.
    for (char c : UnicodeToUtf8(Lines.Strings(i))) {
      if (c == '<') out += "&lt;";
      else if (c == '>') out += "&gt;";
      else if (c == '&') out += "&amp;";
      else if (c == '"') out += "&quot;";
      else out += c;
    }
  }
  return out + "</pre>\r\n</body>\r\n</html>\r\n";
}

void TecCustomPrinter::Print() { RaiseNoPrinter(); }

// ---- designer ----

TzCustomFormDesigner::~TzCustomFormDesigner() {
  SetActive(false);
  SetTarget(nullptr);
}

void TzCustomFormDesigner::SetTarget(TWinControl* v) {
  if (v == FTarget) return;
  // The hook belongs to one target, so a running designer is stopped on the old one and started
  // again on the new; a null target leaves it stopped. The selection belongs to the old form and
  // is dropped.
  const bool active = FActive;
  SetActive(false);
  if (FTarget) FTarget->RemoveFreeNotification(this);
  FTarget = v;
  FSelected = nullptr;
  if (v) v->FreeNotification(this);
  if (active && v) SetActive(true);
  Changed();
}

void TzCustomFormDesigner::SetActive(bool v) {
  // Keeps the rule that an active designer has a target; switching off needs none.
  if (v && !FTarget) throw EInvalidOperation(u"The designer has no target");
  if (v == FActive) return;
  FActive = v;
  SetDesignerHook(FTarget, v ? this : nullptr);
  FDragged = nullptr;
  Changed();
}

void TzCustomFormDesigner::SetSelected(TComponent* c) {
  if (c && c != FTarget && c->Owner() != FTarget)
    throw EInvalidOperation(u"The component " + c->Name() + u" is not on the designed form");
  if (c == FSelected) return;
  FSelected = c;
  if (c && c != FTarget) c->FreeNotification(this);
  Changed();
}

std::vector<TComponent*> TzCustomFormDesigner::Components() const {
  std::vector<TComponent*> r;
  if (!FTarget) return r;
  // The target comes first; the object tree takes the front entry as its root.
  r.push_back(FTarget);
  for (int i = 0; i < FTarget->ComponentCount(); ++i) r.push_back(FTarget->Components(i));
  return r;
}

void TzCustomFormDesigner::AddView(TDesignerView* v) {
  if (std::find(FViews.begin(), FViews.end(), v) == FViews.end()) FViews.push_back(v);
}

void TzCustomFormDesigner::RemoveView(TDesignerView* v) { std::erase(FViews, v); }

void TzCustomFormDesigner::Changed() {
  // Walks a copy, since a view may add or remove views during the call; the lookup in the live
  // list skips one that was removed meanwhile and may be gone.
  for (TDesignerView* v : std::vector<TDesignerView*>(FViews))
    if (std::find(FViews.begin(), FViews.end(), v) != FViews.end()) v->DesignerChanged();
}

void TzCustomFormDesigner::Notification(TComponent* AComponent, TOperation Operation) {
  TBaseDesigner::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FDragged) FDragged = nullptr;
  if (AComponent == FTarget) {
    // SetActive isn't used here; the hook and the state are cleared by hand, so views get a single
    // Changed with no target left.
    SetDesignerHook(FTarget, nullptr);
    FTarget = nullptr;
    FActive = false;
    FSelected = nullptr;
    Changed();
  } else if (AComponent == FSelected) {
    FSelected = nullptr;
    Changed();
  }
}

int32_t TzCustomFormDesigner::Snap(int32_t v) const {
  // Nearest multiple, halves away from zero: with a grid of 8, 11 gives 8, 12 gives 16 and -5
  // gives -8.
  return int32_t(std::lround(double(v) / FGridSize)) * FGridSize;
}

void TzCustomFormDesigner::DesignMouseDown(TControl* Control, TMouseButton Button, TShiftState, int32_t X,
                                           int32_t Y) {
  FDragged = nullptr;
  // A control of another owner (inside a frame) is designed as the frame's.
  TControl* c = Control;
  while (c && c != FTarget && c->Owner() != FTarget) c = c->Parent();
  if (!c) return;
  SetSelected(c);
  if (Button != mbLeft || c == FTarget) return;
  FDragged = c;
  c->FreeNotification(this);
  // Kept in screen coordinates: the control moves under the mouse, so client ones would shift with
  // it.
  FDragFrom = {Control->ClientToScreen({X, Y})};
  FStartPos = {c->Left(), c->Top()};
}

void TzCustomFormDesigner::DesignMouseMove(TControl* Control, TShiftState Shift, int32_t X, int32_t Y) {
  if (!FDragged || !(Shift & ssLeft)) return;
  const TPoint at = Control->ClientToScreen({X, Y});
  // The offset is taken from the press, not from the last move, so rounding doesn't add up.
  const int32_t dx = at.X - FDragFrom.X, dy = at.Y - FDragFrom.Y;
  // A press without a move leaves the control where it stood, off the grid or not.
  const int32_t left = dx || dy ? Snap(FStartPos.X + dx) : FStartPos.X;
  // Once either offset is nonzero both sides snap: grid 8, start {10, 10}, offset {3, 0} gives
  // Snap(13) = 16 and Snap(10) = 8.
  const int32_t top = dx || dy ? Snap(FStartPos.Y + dy) : FStartPos.Y;
  if (left == FDragged->Left() && top == FDragged->Top()) return;
  FDragged->SetBounds(left, top, FDragged->Width(), FDragged->Height());
  FModified = true;
}

void TzCustomFormDesigner::DesignMouseUp(TControl* Control, TMouseButton Button, TShiftState Shift, int32_t X,
                                         int32_t Y) {
  if (FDragged && Button == mbLeft) {
    // On release the left button is no longer in Shift, so it is added, or the last move would be
    // ignored.
    DesignMouseMove(Control, Shift | ssLeft, X, Y);
    FDragged = nullptr;
    Changed();
  }
}

// ---- views ----

namespace {

UnicodeString ComponentText(const TComponent* c) {
  return (c->Name().empty() ? UnicodeString(u"<>") : c->Name()) + u": " + c->ClassName();
}

}  // namespace

void TCustomDesignerObjTree::AddSprig(TTreeNode* Parent, TComponent* c, const std::vector<TComponent*>& all) {
  TTreeNode* node = Items()->AddChildObject(Parent, ComponentText(c), intptr_t(c));
  UnicodeString text = node->Text();
  // The handler may change the text or refuse the node; a refusal returns before the recursion, so
  // everything below it is left out as well.
  bool accept = true;
  OnCreateSprigNode(this, node, text, accept);
  if (!accept) {
    node->Delete();
    return;
  }
  node->SetText(text);
  if (FormDesigner() && FormDesigner()->Selected() == c) SetSelected(node);
  for (TComponent* k : all) {
    // Controls are placed by Parent, not by owner; one whose parent isn't among the listed
    // components gets no node.
    auto* kc = dynamic_cast<TControl*>(k);
    const bool child = kc ? static_cast<TComponent*>(kc->Parent()) == c
                          : c == all.front() && k != c;  // non-visual ones under the root
    if (child && k != c) AddSprig(node, k, all);
  }
}

void TCustomDesignerObjTree::DesignerChanged() {
  if (InState(csDestroying)) return;
  Items()->BeginUpdate();
  Items()->Clear();
  if (TzCustomFormDesigner* d = FormDesigner()) {
    const std::vector<TComponent*> all = d->Components();
    if (!all.empty()) AddSprig(nullptr, all.front(), all);
  }
  Items()->EndUpdate();
}

void TComponentCombo::DesignerChanged() {
  if (InState(csDestroying)) return;
  // Holds Change off while the list is refilled and the index set, or the refill could pass a
  // selection back to the designer.
  FFilling = true;
  Items()->BeginUpdate();
  Items()->Clear();
  FShown.clear();
  int32_t selected = -1;
  if (TzCustomFormDesigner* d = FormDesigner())
    for (TComponent* c : d->Components()) {
      if (c == d->Selected()) selected = int32_t(FShown.size());
      FShown.push_back(c);
      Items()->Add(ComponentText(c));
    }
  Items()->EndUpdate();
  SetItemIndex(selected);
  FFilling = false;
}

void TComponentCombo::Change() {
  TCustomComboBox::Change();
  if (FFilling || !FormDesigner()) return;
  const int32_t i = ItemIndex();
  if (i >= 0 && size_t(i) < FShown.size()) FormDesigner()->SetSelected(FShown[size_t(i)]);
}

void TCustomInspectorList::DesignerChanged() {
  if (InState(csDestroying)) return;
  Items()->BeginUpdate();
  Items()->Clear();
  TComponent* c = FormDesigner() ? FormDesigner()->Selected() : nullptr;
  if (c)
    for (const TPropInfo* p : c->ClassType()->GetPropList()) {
      UnicodeString name = p->Name;
      bool accept = true;
      // The handler gets the type name, or the property name if there is none; it may rename the
      // row or refuse it.
      OnAcceptProperty(Variant(p->TypeName.empty() ? p->Name : p->TypeName), name, accept);
      if (!accept) continue;
      UnicodeString value;
      if (p->Kind == tkClass) {
        const Variant v = p->Get(c);
        TObject* o = detail::VariantToObject(v);
        auto* oc = dynamic_cast<TComponent*>(o);
        // A named component shows its name, another object its class, as in
        // SyntaxAnalyzer=Analyzer1 or Gutter=(TGutter); for null nothing follows the equals sign.
        value = !o ? UnicodeString() : oc && !oc->Name().empty() ? oc->Name() : u"(" + o->ClassName() + u")";
      } else {
        value = VarToStr(p->Get(c));
      }
      Items()->Add(name + u"=" + value);
    }
  Items()->EndUpdate();
}

}  // namespace qd4
