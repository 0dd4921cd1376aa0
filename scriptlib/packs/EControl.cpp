/*
 * Publishes and implements a syntax-colouring memo, its exporters and a form designer with its
 * views. The memo's own edits go through TSyntMemoStrings::Replace, which reports to the memo's
 * TextChanged. Text offsets count two characters for a line break, and the analyzer's tokens use
 * these same offsets for painting and for the RTF and HTML exports. The data-aware memo exchanges
 * its text with a field through a data link, with flags that keep its own writes from coming back
 * as loads. In the designer, changes of target, selection or property end in Changed, which tells
 * the registered views to rebuild.
 */
#include "scriptlib/packs/EControl.h"

#include <algorithm>
#include <cmath>

#include "platform/classes/Published.h"
#include "platform/classes/Streams.h"
#include "platform/classes/TypeNames.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/Trim.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/NoPrinter.h"
#include "platform/ui/UIBackend.h"
#include "script/fs_langs.h"
#include "script/fs_parser.h"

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
  // The kind and type name are given explicitly: the property is published as TStrings although
  // the memo works with its own TSyntMemoStrings.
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
  r.AddProperty(Published(u"DataSource", &TDBSyntaxMemo::DataSource, &TDBSyntaxMemo::SetDataSource));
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
  // The type name is spelled out here and in the two other views, so that the property is
  // published as a TzCustomFormDesigner.
  r.AddProperty(Published(u"FormDesigner", &TCustomDesignerObjTree::FormDesigner,
                          &TCustomDesignerObjTree::SetFormDesigner, tkClass, u"TzCustomFormDesigner"));
  r.AddEvent(EventProperty(u"OnCreateSprigNode", u"TCreateSprigNodeEvent", &TCustomDesignerObjTree::OnCreateSprigNode));
}
QD4_IMPLEMENT_CLASS(TDesignerObjTree, TCustomDesignerObjTree) {}
QD4_IMPLEMENT_CLASS(TInformant, TObject) {}
QD4_IMPLEMENT_CLASS(TSprig, TInformant) {}
QD4_IMPLEMENT_CLASS(TComponentCombo, TCustomComboBox) {
  r.AddProperty(Published(u"FormDesigner", &TComponentCombo::FormDesigner, &TComponentCombo::SetFormDesigner, tkClass,
                          u"TzCustomFormDesigner"));
}
QD4_IMPLEMENT_CLASS(TCustomInspectorList, TCustomListBox) {
  r.AddProperty(Published(u"FormDesigner", &TCustomInspectorList::FormDesigner, &TCustomInspectorList::SetFormDesigner,
                          tkClass, u"TzCustomFormDesigner"));
  r.AddEvent(EventProperty(u"OnAcceptProperty", u"TAcceptPropertyEvent", &TCustomInspectorList::OnAcceptProperty));
}
QD4_IMPLEMENT_CLASS(TInspectorList, TCustomInspectorList) {}

namespace {

// Positions are 32-bit throughout, so a text has to be short enough for its length to fit.
int32_t Len(const UnicodeString& s) { return int32_t(s.size()); }

// Word moves use this fixed rule and not the grammar's identifier rule, so they work without an
// analyzer. Everything from 0x80 up counts as a letter, which keeps Cyrillic or accented words
// whole.
bool IsWordChar(char16_t c) {
  return c == u'_' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c >= 0x80;
}

}  // namespace

// ---- the analyzer ----

// The scanner settings of the language's grammar.
struct TSyntAnalyzer::TGrammar {
  // The parser serves as a holder of settings and character tests (quotes, hex prefix, keywords,
  // identifier characters). Analyze does its own scanning and never runs it over the text.
  TfsParser Parser;
  // Block comments as opener and closer.
  std::vector<std::pair<UnicodeString, UnicodeString>> Blocks;
  // Empty markers are not stored, and CommentAt depends on that because it looks at the last
  // character of a marker.
  std::vector<UnicodeString> LineComments;
};

namespace {

// The grammar gives a block comment as "opener,closer", so "{,}" yields { and }. The split is at
// the first comma and later commas belong to the closer. Without a comma both parts are empty and
// the caller drops the pair.
std::pair<UnicodeString, UnicodeString> SplitBlock(const UnicodeString& v) {
  const size_t comma = v.find(u',');
  if (comma == UnicodeString::npos) return {};
  return {v.substr(0, comma), v.substr(comma + 1)};
}

// An empty s never matches. Without that test a grammar with no hex prefix would seem to have one
// at every position.
bool StartsWith(const UnicodeString& t, size_t at, const UnicodeString& s) {
  return !s.empty() && t.compare(at, s.size(), s) == 0;
}

// A line comment marker at i; a marker that is a word ("rem") stands alone,
// and follows the grammar's case rule.
bool CommentAt(const TfsParser& p, const UnicodeString& t, size_t i, const UnicodeString& m) {
  // The marker's last character decides. "//" ends in a character no identifier has, so a plain
  // prefix match is enough.
  if (!p.IdentChar(m.back())) return StartsWith(t, i, m);
  // A word marker needs a boundary on both sides: "rem" is found in "x: rem y" but not in "remark"
  // or "theorem".
  if (i + m.size() > t.size() || (i > 0 && p.IdentChar(t[i - 1]))) return false;
  if (i + m.size() < t.size() && p.IdentChar(t[i + m.size()])) return false;
  const UnicodeStringView w = UnicodeStringView(t).substr(i, m.size());
  return p.CaseSensitive ? w == m : SameText(w, m);
}

bool IsDigitChar(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHexChar(char16_t c) { return IsDigitChar(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

}  // namespace

// Both tables are indexed by the TSyntTokenKind value, so reordering or adding a kind means
// changing them in step.
TSyntAnalyzer::TSyntAnalyzer(TComponent* AOwner) : TLoadableComponent(AOwner) {
  const TColor colors[kSyntTokenKinds] = {clNavy, clWindowText, clBlue, clMaroon, clGreen, clWindowText};
  const TFontStyles styles[kSyntTokenKinds] = {fsBold, 0, 0, 0, fsItalic, 0};
  for (int i = 0; i < kSyntTokenKinds; ++i) {
    FColors[i] = colors[i];
    FStyles[i] = styles[i];
  }
}

// TGrammar is a complete type only in this file, and deleting the grammar needs the complete type.
TSyntAnalyzer::~TSyntAnalyzer() = default;

// The old grammar goes first, so an empty or unknown name leaves the analyzer without one: the
// name is still stored, Analyze returns no tokens and the text shows plain.
void TSyntAnalyzer::SetLexerName(const UnicodeString& v) {
  FLexerName = v;
  FGrammar.reset();
  if (v.empty()) return;
  std::shared_ptr<const TfsXMLDocument> doc;
  try {
    doc = GetLanguageDocument(v);
  } catch (const Exception&) {
    return;  // no such language: no grammar
  }
  auto g = std::make_unique<TGrammar>();
  fsSetupParser(*doc->Root(), g->Parser);
  // Pairs without an opener are left out, so Blocks holds just what the grammar really defines.
  for (const UnicodeString& b : {g->Parser.CommentBlock1(), g->Parser.CommentBlock2()})
    if (auto p = SplitBlock(b); !p.first.empty()) g->Blocks.push_back(p);
  for (const UnicodeString& l : {g->Parser.CommentLine1, g->Parser.CommentLine2})
    if (!l.empty()) g->LineComments.push_back(l);
  FGrammar = std::move(g);
}

// Walks the text once and returns tokens in ascending order that never overlap, which Paint and
// Runs rely on. The tests run in a fixed order: comments, strings, hex numbers, decimal numbers,
// identifiers, and a one-character symbol for the rest. Each branch moves i forward, so the loop
// ends on any input.
std::vector<TSyntToken> TSyntAnalyzer::Analyze(const UnicodeString& Text) const {
  std::vector<TSyntToken> out;
  if (!FGrammar) return out;
  const TfsParser& p = FGrammar->Parser;
  // Only the first of the grammar's quote characters opens a string. Zero means the grammar has
  // none.
  const char16_t quote = p.StringQuotes.empty() ? u'\0' : p.StringQuotes[0];
  const size_t n = Text.size();
  auto add = [&](size_t b, size_t e, TSyntTokenKind k) { out.push_back({int32_t(b), int32_t(e - b), k}); };
  size_t i = 0;
  while (i < n) {
    const char16_t c = Text[i];
    // White space makes no token. The gaps it leaves between tokens are filled with plain runs by
    // the callers.
    if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
      ++i;
      continue;
    }
    const size_t b = i;
    bool done = false;
    // Comments are tried before anything else, or "//" would come out as two symbols and a quote
    // inside a comment would open a string.
    for (const UnicodeString& l : FGrammar->LineComments)
      if (!done && CommentAt(p, Text, i, l)) {
        while (i < n && Text[i] != u'\r' && Text[i] != u'\n') ++i;
        add(b, i, stkComment);
        done = true;
      }
    for (const auto& [open, close] : FGrammar->Blocks)
      if (!done && StartsWith(Text, i, open)) {
        // The search for the closer starts after the opener, so the two cannot share characters. A
        // block that is never closed runs to the end of the text.
        const size_t e = Text.find(close, i + open.size());
        i = e == UnicodeString::npos ? n : e + close.size();
        add(b, i, stkComment);
        done = true;
      }
    if (done) continue;
    if (quote && c == quote) {
      // To the closing quote on the same line: a doubled quote, or a
      // backslash escape where the grammar has them, stays inside.
      ++i;
      while (i < n && Text[i] != u'\r' && Text[i] != u'\n') {
        // The escaped character is skipped together with its backslash, so \" does not end the
        // string. A backslash that is the last character of the text is taken alone.
        if (p.SpecStrChar && Text[i] == u'\\' && i + 1 < n) {
          i += 2;
          continue;
        }
        if (Text[i] == quote) {
          // In 'it''s' the two inner quotes are passed as a pair and the whole is one token of 7
          // characters. A string still open at the end of the line stops there, so it cannot
          // colour the lines below.
          if (!p.SpecStrChar && i + 1 < n && Text[i + 1] == quote) {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      add(b, i, stkString);
      continue;
    }
    // This comes before the decimal branch: with the prefix "0x", "0x1F" would otherwise split
    // into the number 0 and the identifier x1F. The prefix counts only with a hex digit after it,
    // and one that starts like an identifier is left to the identifier branch.
    if (StartsWith(Text, i, p.HexSequence) && i + p.HexSequence.size() < n &&
        IsHexChar(Text[i + p.HexSequence.size()]) && !p.IdentStart(c)) {
      i += p.HexSequence.size();
      while (i < n && IsHexChar(Text[i])) ++i;
      add(b, i, stkNumber);
      continue;
    }
    if (IsDigitChar(c)) {
      while (i < n && IsDigitChar(Text[i])) ++i;
      // The point belongs to the number only with a digit behind it, so "1..5" gives 1, two point
      // symbols and 5.
      if (i + 1 < n && Text[i] == u'.' && IsDigitChar(Text[i + 1])) {
        ++i;
        while (i < n && IsDigitChar(Text[i])) ++i;
      }
      // The exponent is tried with a separate index and taken only if it has digits: "1.5e+3" is
      // one token of 6 characters, while "2e" gives the number 2 and then an identifier.
      if (i < n && (Text[i] == u'e' || Text[i] == u'E')) {
        size_t k = i + 1;
        if (k < n && (Text[k] == u'+' || Text[k] == u'-')) ++k;
        if (k < n && IsDigitChar(Text[k])) {
          i = k;
          while (i < n && IsDigitChar(Text[i])) ++i;
        }
      }
      add(b, i, stkNumber);
      continue;
    }
    if (p.IdentStart(c)) {
      while (i < n && p.IdentChar(Text[i])) ++i;
      // The whole identifier is read before the keyword test, so a keyword at the start of a
      // longer name does not match.
      add(b, i, p.IsKeyWord(UnicodeStringView(Text).substr(b, i - b)) ? stkKeyword : stkIdentifier);
      continue;
    }
    ++i;
    add(b, i, stkSymbol);
  }
  return out;
}

// ---- lines ----

UnicodeString TSyntMemoStrings::JoinedText() const {
  UnicodeString t;
  for (int i = 0; i < Count(); ++i) {
    // Breaks go between lines and not after the last one. All offsets in the memo, the analyzer
    // and the exporters are positions in this joined text.
    if (i) t += u"\r\n";
    t += Strings(i);
  }
  return t;
}

// Takes each line's length plus 2 off the position until it falls inside a line. With the lines
// "ab" and "cd", position 4 is column 0 of row 1, while 3 lies between the two break characters
// and gives the end of row 0. Positions past the end give the end of the last line, and an empty
// list gives {0, 0}.
TPoint TSyntMemoStrings::StrPosToCaretPos(int32_t Pos) const {
  int32_t p = std::max(Pos, 0);
  for (int i = 0; i < Count(); ++i) {
    const int32_t n = Len(Strings(i));
    if (p <= n || i == Count() - 1) return {std::min(p, n), i};
    p -= n + 2;
    if (p < 0) return {n, i};  // inside the line break
  }
  return {0, 0};
}

// The inverse of StrPosToCaretPos. Row and column are both clamped, so a caret standing beyond the
// end of its line maps to that line's end, and its extra columns are lost in the offset.
int32_t TSyntMemoStrings::CaretPosToStrPos(TPoint P) const {
  if (Count() == 0) return 0;
  const int y = std::clamp(P.Y, 0, Count() - 1);
  int32_t pos = 0;
  for (int i = 0; i < y; ++i) pos += Len(Strings(i)) + 2;
  return pos + std::clamp(P.X, 0, Len(Strings(y)));
}

// Rebuilds the whole text, sets it back and reports one change to the memo. Position and count are
// clamped to the text, so callers may ask for more than is there. The length reported is the
// difference: 5 characters put over 3 report +2.
void TSyntMemoStrings::Replace(int32_t Pos, int32_t Count, const UnicodeString& s) {
  UnicodeString t = JoinedText();
  Pos = std::clamp(Pos, 0, Len(t));
  Count = std::clamp(Count, 0, Len(t) - Pos);
  const int before = this->Count();
  t.replace(size_t(Pos), size_t(Count), s);
  // Setting the text makes the list call Changed, which would report the edit a second time as a
  // whole. The counter holds that back and must drop again on an exception too, or later direct
  // changes would go unreported.
  ++FOwnEdit;
  try {
    // An empty text is one empty line for the caret, no line for the list.
    if (t.empty()) TStringList::Clear();
    else SetText(t.back() == u'\n' || t.back() == u'\r' ? t + u"\r\n" : t);
  } catch (...) {
    --FOwnEdit;
    throw;
  }
  --FOwnEdit;
  // These are the baseline for the next direct change, which Changed reports as a difference from
  // them.
  FLastLength = Len(JoinedText());
  FLastLines = this->Count();
  if (FMemo) FMemo->TextChanged(Pos, Len(s) - Count, this->Count() - before);
}

void TSyntMemoStrings::InsertTxt(const UnicodeString& s, int32_t Pos) { Replace(Pos, 0, s); }

void TSyntMemoStrings::Changed() {
  TStringList::Changed();
  // Inside a BeginUpdate block nothing is reported and the baseline stays, so the report after the
  // block covers the whole of it.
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
  // The back pointer is what lets the lines report their changes. It is set before anything can
  // edit them.
  FLines->FMemo = this;
  SetBounds(0, 0, 200, 150);
  SetTabStop(true);
}

TCustomSyntaxMemo::~TCustomSyntaxMemo() {
  // Takes back the free notification, so the analyzer does not later call a memo that is gone. The
  // back pointer is cleared before the lines are deleted, so that they report nothing to a
  // half-destroyed memo.
  SetSyntaxAnalyzer(nullptr);
  FLines->FMemo = nullptr;
  delete FLines;
  delete FGutter;
}

// The memo keeps its own gutter object and passes it the settings of v, which stays the caller's.
// Null is ignored, so there is always a gutter for Paint to measure.
void TCustomSyntaxMemo::SetGutter(TGutter* v) {
  if (!v) return;
  FGutter->SetWidth(v->Width());
  FGutter->SetObjects(v->Objects());
}

// The analyzer is not owned. The free notification lets Notification clear the pointer when the
// analyzer is destroyed first.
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

// The row is kept inside the text but the column has no upper limit, so the caret may stand past
// the end of a line. Any selection is dropped.
void TCustomSyntaxMemo::SetCaretPos(TPoint P) {
  const int last = std::max(FLines->Count() - 1, 0);
  FCaret = {std::max(P.X, 0), std::clamp(P.Y, 0, last)};
  FSelLength = 0;
  FAnchor = -1;
  Invalidate();
}

int32_t TCustomSyntaxMemo::CaretStrPos() const { return FLines->CaretPosToStrPos(FCaret); }

void TCustomSyntaxMemo::SetCaretStrPos(int32_t v) { SetCaretPos(FLines->StrPosToCaretPos(ClampPos(v))); }

int32_t TCustomSyntaxMemo::ClampPos(int32_t p) const { return std::clamp(p, 0, Len(FLines->JoinedText())); }

// A negative length counts as none, and both ends are clamped to the text. The caret goes to the
// end. FAnchor is cleared to -1, so a later Shift move extends from the start of the selection.
void TCustomSyntaxMemo::SetSelection(int32_t Start, int32_t Length) {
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
  // Asked before any position is read, because in the data-aware memo the answer may put the
  // dataset into edit state.
  if (!CanEdit()) return;
  int32_t at = SelStart(), count = FSelLength;
  if (!count && FLines->Count() > 0 && FCaret.X > Len(FLines->Strings(FCaret.Y))) {
    // Past the end of the line: the gap fills with blanks first.
    at = FLines->CaretPosToStrPos(FCaret);
    // With the line "ab" and the caret at column 5, typing x inserts three blanks and the x at
    // offset 2, giving "ab   x" with the caret after it.
    const UnicodeString pad(size_t(FCaret.X - Len(FLines->Strings(FCaret.Y))), u' ');
    FLines->Replace(at, 0, pad + s);
    SetCaretStrPos(at + Len(pad) + Len(s));
    return;
  }
  FLines->Replace(at, count, s);
  SetCaretStrPos(at + Len(s));
}

void TCustomSyntaxMemo::EndUpdate() {
  // Calls nest and the outermost one repaints. A call without a matching begin does nothing, as
  // the counter never goes below zero.
  if (FUpdateCount > 0 && --FUpdateCount == 0) Invalidate();
}

void TCustomSyntaxMemo::Clear() {
  const int32_t len = Len(FLines->JoinedText());
  // The line count is tested as well because a single empty line has length 0 and still has to go.
  if (len > 0 || FLines->Count() > 0) FLines->Replace(0, len, UnicodeString());
  SetCaretPos({0, 0});
}

// A running update holds back just the repaint. TextModified comes before the event, so a handler
// already finds the modified state set.
void TCustomSyntaxMemo::TextChanged(int32_t Pos, int32_t Count, int32_t LineChange) {
  if (FUpdateCount == 0) Invalidate();
  TextModified();
  OnTextChanged(this, Pos, Count, LineChange);
}

// Moves the caret alone; the selection is ExecCommand's affair. Command comes without the
// ecSelection offset, and an unknown one leaves the caret where it is.
void TCustomSyntaxMemo::MoveCaret(int32_t Command) {
  const int lines = FLines->Count();
  const UnicodeString line = lines ? FLines->Strings(FCaret.Y) : UnicodeString();
  TPoint c = FCaret;
  switch (Command) {
    case ecLeft:
      if (c.X > 0) --c.X;
      else if (c.Y > 0) c = {Len(FLines->Strings(c.Y - 1)), c.Y - 1};
      break;
    case ecRight:
      // On the last line the caret may go on to the right past the end. On other lines it wraps to
      // column 0 of the next row.
      if (c.X < Len(line) || c.Y >= lines - 1) ++c.X;
      else c = {0, c.Y + 1};
      break;
    case ecUp: c.Y = std::max(c.Y - 1, 0); break;
    case ecDown: c.Y = std::min(c.Y + 1, std::max(lines - 1, 0)); break;
    // Skips separators and then the word before them: in "foo bar" column 7 goes to 4. It stops at
    // column 0 and does not change rows.
    case ecWordLeft: {
      int32_t x = std::min(c.X, Len(line));
      while (x > 0 && !IsWordChar(line[size_t(x - 1)])) --x;
      while (x > 0 && IsWordChar(line[size_t(x - 1)])) --x;
      c.X = x;
      break;
    }
    // The mirror of the left move: the rest of the word, then the separators, so in "foo bar"
    // column 0 goes to 4.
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

// The entry point for keys and callers alike. Editing commands ask CanEdit themselves or leave it
// to SetSelText, and whatever is no editing command ends up as a plain caret move.
void TCustomSyntaxMemo::ExecCommand(int32_t Command) {
  if (Command > ecSelection && Command < ecSelection + 20) {
    // The anchor is the end that stays put. From offset 5, two steps left with selection give
    // start 3 and length 2 with the anchor still 5. One step back to the right gives start 4 and
    // length 1. At offset 5 again the selection is empty and the anchor is forgotten.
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
      if (!CanEdit()) return;
      if (FSelLength) return SetSelText({});
      // Past the end of the line there is no character to delete, so just the column goes back by
      // one and the text stays.
      if (const int32_t p = CaretStrPos(); FCaret.X <= (FLines->Count() ? Len(FLines->Strings(FCaret.Y)) : 0)) {
        if (p == 0) return;
        // With "ab" and "cd" and the caret at the start of the second row, p is 4. Two characters
        // go from offset 2, the text becomes "abcd" and the caret stands between b and c.
        const int32_t n = FCaret.X == 0 ? 2 : 1;  // a line break goes whole
        FLines->Replace(p - n, n, {});
        SetCaretStrPos(p - n);
      } else {
        --FCaret.X;
      }
      return;
    case ecDeleteChar:
      if (!CanEdit()) return;
      if (FSelLength) return SetSelText({});
      if (FLines->Count()) {
        const int32_t p = CaretStrPos();
        // At the end of a line the break is removed and the next line joins on. At the very end of
        // the text Replace clamps the count to 0.
        const int32_t n = FCaret.X >= Len(FLines->Strings(FCaret.Y)) ? 2 : 1;
        if (FCaret.X > Len(FLines->Strings(FCaret.Y))) return;
        FLines->Replace(p, n, {});
        SetCaretStrPos(p);
      }
      return;
    case ecDeleteLine:
      if (!FLines->Count() || !CanEdit()) return;
      {
        const int32_t start = FLines->CaretPosToStrPos({0, FCaret.Y});
        const bool last = FCaret.Y == FLines->Count() - 1;
        const int32_t n = Len(FLines->Strings(FCaret.Y)) + (last ? 0 : 2);
        // The last line has no break behind it, so it takes the one before it. With "ab" and "cd"
        // and the caret on "cd", start is 4 and from is 2, and 4 characters go, leaving "ab"
        // without an empty row.
        const int32_t from = last && FCaret.Y > 0 ? start - 2 : start;
        FLines->Replace(from, n + (start - from), {});
        SetCaretPos({0, FCaret.Y});
      }
      return;
    case ecClearAll:
      if (CanEdit()) Clear();
      return;
    case ecLineBreak: SetSelText(u"\r\n"); return;
    case ecCopy:
      if (FSelLength) UIBackend().SetClipboardText(SelText());
      return;
    case ecCut:
      // The selection is tested before CanEdit, so a cut with nothing selected does not open an
      // edit in a dataset. The text is on the clipboard before it is removed.
      if (FSelLength && CanEdit()) {
        UIBackend().SetClipboardText(SelText());
        SetSelText({});
      }
      return;
    case ecPaste:
      if (UIBackend().HasClipboardText()) SetSelText(UIBackend().ClipboardText());
      return;
    default:
      // The selection goes before the caret moves, as a plain move ends it.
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
  // The key is looked at after the inherited call, so a handler that set it to 0 has already
  // stopped it here.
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
  // A shifted move becomes its selecting form by adding ecSelection. Commands at or above that
  // value are left as they are.
  if (shift && cmd < ecSelection) cmd += ecSelection;
  ExecCommand(cmd);
  Key = 0;
}

void TCustomSyntaxMemo::KeyPress(char16_t& Key) {
  TCustomControl::KeyPress(Key);
  // A handler may have used up the character by setting it to 0.
  if (Key == 0) return;
  if (Key == u'\b') ExecCommand(ecDeleteLastChar);
  else if (Key == u'\r') ExecCommand(ecLineBreak);
  else if (Key >= u' ' || Key == u'\t') SetSelText(UnicodeString(1, Key));
  // Control characters not handled above are swallowed without changing the text.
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
  // The whole text is analyzed on every paint, since a block comment opened above the visible part
  // affects the lines in view.
  const std::vector<TSyntToken> tokens =
      FAnalyzer && FAnalyzer->HasGrammar() ? FAnalyzer->Analyze(FLines->JoinedText()) : std::vector<TSyntToken>();
  const TFontStyles plainStyle = Font()->Style();
  size_t next = 0;
  int32_t lineStart = 0;
  for (int i = 0; i < FLines->Count() && i * h < ClientHeight(); ++i) {
    const UnicodeString& line = FLines->Strings(i);
    const int32_t lineEnd = lineStart + Len(line);
    // Runs of the line: plain text between the tokens that reach into it.
    int32_t x = gutter + 2, at = lineStart;
    // Draws the text from at up to the given offset and moves x and at along. An empty or backward
    // range is ignored, so callers need not test for gaps.
    auto run = [&](int32_t to, TColor color, TFontStyles style) {
      if (to <= at) return;
      const UnicodeString piece = line.substr(size_t(at - lineStart), size_t(to - at));
      c->Font()->SetColor(color);
      c->Font()->SetStyle(style);
      c->TextOut(x, i * h, piece);
      x += c->TextWidth(piece);
      at = to;
    };
    while (next < tokens.size() && tokens[next].Start + tokens[next].Length <= lineStart) ++next;
    for (size_t k = next; k < tokens.size() && tokens[k].Start < lineEnd; ++k) {
      const TSyntToken& t = tokens[k];
      run(std::max(t.Start, lineStart), Font()->Color(), plainStyle);
      run(std::min(t.Start + t.Length, lineEnd), FAnalyzer->KindColor(t.Kind), FAnalyzer->KindStyle(t.Kind));
    }
    run(lineEnd, Font()->Color(), plainStyle);
    // The 2 is the line break as JoinedText writes it. With any other step the tokens would drift
    // away from their text.
    lineStart = lineEnd + 2;
  }
  // The last run may have left a bold or italic font, which would give wrong widths for the caret.
  c->Font()->Assign(Font());
  // The caret as a one-pixel bar.
  const UnicodeString line = FLines->Count() ? FLines->Strings(FCaret.Y) : UnicodeString();
  // Past the end of the line, each extra column counts as the width of a blank, which matches the
  // blanks SetSelText fills in there.
  const int32_t x = gutter + 2 + c->TextWidth(line.substr(0, size_t(std::min(FCaret.X, Len(line))))) +
                    std::max(0, FCaret.X - Len(line)) * c->TextWidth(u" ");
  c->Pen()->SetColor(clWindowText);
  c->MoveTo(x, FCaret.Y * h);
  c->LineTo(x, FCaret.Y * h + h);
}

// ---- the data-aware memo ----

class TDBSyntaxMemo::TMemoDataLink final : public TDataLink {
 public:
  explicit TMemoDataLink(TDBSyntaxMemo* Memo) : FMemo(Memo) {}

 protected:
  void ActiveChanged() override { FMemo->LoadMemo(); }
  // Without a field the whole record may have changed, so the memo reloads. Changes to other
  // fields of the record are ignored.
  void RecordChanged(TField* Field) override {
    if (!Field || Field == FMemo->Field()) FMemo->LoadMemo();
  }
  void UpdateData() override { FMemo->UpdateData(); }

 private:
  TDBSyntaxMemo* FMemo;
};

TDBSyntaxMemo::TDBSyntaxMemo(TComponent* AOwner)
    : TCustomSyntaxMemo(AOwner), FDataLink(std::make_unique<TMemoDataLink>(this)) {}

TDBSyntaxMemo::~TDBSyntaxMemo() {
  FWriting = true;  // nothing loads into a memo that goes
  // This has to come before the link lets go of the source, as the link is where the pointer to it
  // is kept.
  if (TDataSource* d = FDataLink->DataSource()) d->RemoveFreeNotification(this);
  FDataLink->SetDataSource(nullptr);
}

TDataSource* TDBSyntaxMemo::DataSource() const { return FDataLink->DataSource(); }

void TDBSyntaxMemo::SetDataSource(TDataSource* v) {
  TDataSource* old = FDataLink->DataSource();
  if (old == v) return;
  if (old) old->RemoveFreeNotification(this);
  FDataLink->SetDataSource(v);
  if (v) v->FreeNotification(this);
  // Loads at once, which also drops edits not yet written to the previous source's field.
  LoadMemo();
}

void TDBSyntaxMemo::SetDataField(const UnicodeString& v) {
  FDataField = v;
  LoadMemo();
}

// Null stands for every case without a usable field: link not active, no dataset, no field name,
// or a name the dataset does not know. The callers treat null as an empty text that cannot be
// written.
TField* TDBSyntaxMemo::Field() const {
  TDataSet* d = FDataLink->DataSet();
  if (!FDataLink->Active() || !d || FDataField.empty()) return nullptr;
  return d->FindField(FDataField);
}

bool TDBSyntaxMemo::CanEdit() {
  if (!TCustomSyntaxMemo::CanEdit()) return false;
  // Without a data source this is an ordinary memo. With one but no field, editing is refused.
  if (!FDataLink->DataSource()) return true;
  TField* f = Field();
  // The dataset goes into edit state before the first change.
  return f && f->CanModify() && FDataLink->Edit();
}

void TDBSyntaxMemo::LoadMemo() {
  // Writing the field makes the dataset report a change back to this memo. Loading in the middle
  // of that would reset the modified flag and could replace the text being written.
  if (FWriting) return;
  TField* f = Field();
  const UnicodeString text = f && !f->IsNull() ? f->AsString() : UnicodeString();
  FModified = false;
  // The same text again (the dataset going into edit state, a post) keeps
  // the caret where the user has it.
  if (text == Lines()->JoinedText()) return;
  // SetText travels through Changed and TextChanged to TextModified, which must not take a load
  // for an edit by the user. The flag is reset on an exception too, or later typing would never be
  // written.
  FLoading = true;
  try {
    Lines()->SetText(text);
  } catch (...) {
    FLoading = false;
    throw;
  }
  FLoading = false;
  SetCaretPos({0, 0});
}

void TDBSyntaxMemo::UpdateData() {
  // An unmodified memo does not touch the field, so a post does not write the same text over it.
  if (!FModified) return;
  TField* f = Field();
  if (!f) return;
  FWriting = true;
  try {
    f->SetAsString(Lines()->JoinedText());
  } catch (...) {
    FWriting = false;
    throw;
  }
  FWriting = false;
  // Cleared only after a successful write: if the field refuses the text, the flag stays and the
  // next UpdateData tries again.
  FModified = false;
}

void TDBSyntaxMemo::TextModified() {
  if (!FLoading && FDataLink->DataSource()) FModified = true;
}

void TDBSyntaxMemo::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomSyntaxMemo::Notification(AComponent, Operation);
  // The link keeps the pointer to the source, so it has to be cleared there.
  if (Operation == opRemove && AComponent == FDataLink->DataSource()) FDataLink->SetDataSource(nullptr);
}

// ---- exporters ----

TPlainTextSyntExport::~TPlainTextSyntExport() { SetSyntMemo(nullptr); }

// The memo is not owned. The notification clears FMemo if the memo is destroyed first, and
// ExportAll then raises an exception.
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

// Renders into FOutput, which SaveToFile writes. The output is a snapshot: edits made to the memo
// afterwards are not in it until this runs again.
void TPlainTextSyntExport::ExportAll() {
  if (!FMemo) throw EInvalidOperation(u"No syntax memo to export");
  FOutput = Render(*FMemo->Lines());
  FExported = true;
}

void TPlainTextSyntExport::SaveToFile(const UnicodeString& AFileName) {
  if (!FExported) ExportAll();
  // The rendered bytes are written as they are, with no byte order mark, so the encoding is up to
  // Render.
  TFileStream f(AFileName, fmCreate);
  f.WriteBuffer(FOutput.data(), int64_t(FOutput.size()));
}

std::string TPlainTextSyntExport::Render(const TSyntMemoStrings& Lines) const {
  std::string out;
  // Every line gets a break, the last one too, unlike in JoinedText. The text is written as UTF-8.
  for (int i = 0; i < Lines.Count(); ++i) out += UnicodeToUtf8(Lines.Strings(i)) + "\r\n";
  return out;
}

namespace {

// The memo's text as runs of one kind each (Kind < 0: plain), lines split.
struct TRun {
  UnicodeString Text;
  int Kind = -1;
  bool LineEnd = false;
};

// Follows the same walk as the memo's Paint but collects the pieces. The line "a = 1" gives the
// runs a, blank, =, blank and 1, then an empty run with LineEnd set. An empty line gives the
// LineEnd run alone, so their number equals the line count.
std::vector<TRun> Runs(const TSyntMemoStrings& Lines, const TSyntAnalyzer* A) {
  std::vector<TRun> out;
  const std::vector<TSyntToken> tokens =
      A && A->HasGrammar() ? A->Analyze(Lines.JoinedText()) : std::vector<TSyntToken>();
  size_t next = 0;
  int32_t lineStart = 0;
  for (int i = 0; i < Lines.Count(); ++i) {
    const UnicodeString& line = Lines.Strings(i);
    const int32_t lineEnd = lineStart + Len(line);
    int32_t at = lineStart;
    auto run = [&](int32_t to, int kind) {
      if (to <= at) return;
      out.push_back({line.substr(size_t(at - lineStart), size_t(to - at)), kind, false});
      at = to;
    };
    while (next < tokens.size() && tokens[next].Start + tokens[next].Length <= lineStart) ++next;
    for (size_t k = next; k < tokens.size() && tokens[k].Start < lineEnd; ++k) {
      run(std::max(tokens[k].Start, lineStart), -1);
      run(std::min(tokens[k].Start + tokens[k].Length, lineEnd), tokens[k].Kind);
    }
    run(lineEnd, -1);
    out.push_back({{}, -1, true});
    lineStart = lineEnd + 2;
  }
  return out;
}

// Whether a run is written with its kind's look: plain-looking kinds are not.
bool Styled(const TSyntAnalyzer* a, int Kind) {
  if (!a || !a->HasGrammar() || Kind < 0) return false;
  const TSyntTokenKind k = TSyntTokenKind(Kind);
  // A kind in the window text colour without any style looks like plain text, so the exporters
  // write no markup for it.
  return a->KindColor(k) != clWindowText || a->KindStyle(k) != 0;
}

// "RRGGBB" of a colour (system colours resolved).
std::string HexRGB(TColor c) {
  const uint32_t v = static_cast<uint32_t>(ColorToRGB(c));
  static const char* d = "0123456789ABCDEF";
  std::string s;
  // A colour holds red in its lowest byte, so bytes are taken from the low end up: 0x800000 gives
  // "000080", a dark blue.
  for (uint32_t byte : {v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF}) s += d[byte >> 4], s += d[byte & 15];
  return s;
}

}  // namespace

const TSyntAnalyzer* TBaseFormattedExport::Analyzer() const {
  return SyntMemo() ? SyntMemo()->SyntaxAnalyzer() : nullptr;
}

std::string TRTFSyntExport::Render(const TSyntMemoStrings& Lines) const {
  const TSyntAnalyzer* a = Analyzer();
  const bool colored = a && a->HasGrammar();
  std::string out = "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fmodern Courier New;}}";
  if (colored) {
    // Colour 1 is plain text, 2 + kind each token kind.
    out += "{\\colortbl;";
    // RTF wants the three parts as decimal numbers in the order red, green, blue, each entry
    // closed by a semicolon. The bare semicolon after \colortbl is entry 0, the reader's default
    // colour.
    auto entry = [&](TColor c) {
      const uint32_t v = static_cast<uint32_t>(ColorToRGB(c));
      out += "\\red" + std::to_string(v & 0xFF) + "\\green" + std::to_string((v >> 8) & 0xFF) + "\\blue" +
             std::to_string((v >> 16) & 0xFF) + ";";
    };
    entry(clWindowText);
    for (int k = 0; k < kSyntTokenKinds; ++k) entry(a->KindColor(TSyntTokenKind(k)));
    out += "}";
  }
  out += "\\f0\\fs20\r\n";
  for (const TRun& r : Runs(Lines, a)) {
    if (r.LineEnd) {
      out += "\\par\r\n";
      continue;
    }
    const bool styled = Styled(a, r.Kind);
    const TFontStyles st = styled ? a->KindStyle(TSyntTokenKind(r.Kind)) : 0;
    if (styled) {
      // The braces limit colour and style to this run, so nothing has to be switched back. The
      // blank at the end closes the last control word and is not part of the text.
      out += "{\\cf" + std::to_string(2 + r.Kind);
      if (st & fsBold) out += "\\b";
      if (st & fsItalic) out += "\\i";
      out += " ";
    }
    for (char16_t ch : r.Text) {
      if (ch == u'\\' || ch == u'{' || ch == u'}') out += '\\', out += char(ch);
      else if (ch == u'\t') out += "\\tab ";
      else if (ch < 0x80) out += char(ch);
      else out += "\\u" + std::to_string(int16_t(ch)) + "?";
    }
    if (styled) out += "}";
  }
  return out + "}\r\n";
}

std::string THTMLSyntExport::Render(const TSyntMemoStrings& Lines) const {
  const TSyntAnalyzer* a = Analyzer();
  std::string out = "<html>\r\n<head><meta charset=\"utf-8\"></head>\r\n<body>\r\n<pre>";
  int ended = 0;
  for (const TRun& r : Runs(Lines, a)) {
    if (r.LineEnd) {
      // Breaks go between lines, so none stands before the closing tag. Inside pre it would count
      // as text.
      if (++ended < Lines.Count()) out += "\r\n";
      continue;
    }
    const bool span = Styled(a, r.Kind);
    if (span) {
      const TSyntTokenKind k = TSyntTokenKind(r.Kind);
      out += "<span style=\"color:#" + HexRGB(a->KindColor(k));
      if (a->KindStyle(k) & fsBold) out += ";font-weight:bold";
      if (a->KindStyle(k) & fsItalic) out += ";font-style:italic";
      out += "\">";
    }
    // Escaping byte by byte works on UTF-8 because the four characters are ASCII and never occur
    // inside a longer sequence.
    for (char c : UnicodeToUtf8(r.Text)) {
      if (c == '<') out += "&lt;";
      else if (c == '>') out += "&gt;";
      else if (c == '&') out += "&amp;";
      else if (c == '"') out += "&quot;";
      else out += c;
    }
    if (span) out += "</span>";
  }
  return out + "</pre>\r\n</body>\r\n</html>\r\n";
}

void TecCustomPrinter::Print() { RaiseNoPrinter(); }

// ---- designer ----

TzCustomFormDesigner::TzCustomFormDesigner(TComponent* AOwner)
    : TBaseDesigner(AOwner), FScriptEvents(std::make_unique<TStringList>()) {}

// Deactivates first, while FTarget is still known, as that is where the hook has to come off.
TzCustomFormDesigner::~TzCustomFormDesigner() {
  SetActive(false);
  SetTarget(nullptr);
}

// The order matters: the old target is unhooked before FTarget changes, and the hook goes onto the
// new one only if the designer was active. A null target leaves it inactive. The selection
// belonged to the old target and is dropped.
void TzCustomFormDesigner::SetTarget(TWinControl* v) {
  if (v == FTarget) return;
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
  if (v && !FTarget) throw EInvalidOperation(u"The designer has no target");
  if (v == FActive) return;
  FActive = v;
  // The hook routes the target's mouse input to this designer, or stops doing so. A drag in
  // progress ends with either change.
  SetDesignerHook(FTarget, v ? this : nullptr);
  FDragged = nullptr;
  Changed();
}

void TzCustomFormDesigner::SetSelected(TComponent* c) {
  // Selectable are the target itself and the components it owns, the same ones that Components
  // lists. Null clears the selection.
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
  // The target comes first, and the object tree relies on that when it takes the front of the list
  // as its root.
  r.push_back(FTarget);
  for (int i = 0; i < FTarget->ComponentCount(); ++i) r.push_back(FTarget->Components(i));
  return r;
}

void TzCustomFormDesigner::AddView(TDesignerView* v) {
  if (std::find(FViews.begin(), FViews.end(), v) == FViews.end()) FViews.push_back(v);
}

void TzCustomFormDesigner::RemoveView(TDesignerView* v) { std::erase(FViews, v); }

void TzCustomFormDesigner::Changed() {
  // Walks a copy of the list and checks that each view is still registered, because a view's
  // refresh may add or remove views.
  for (TDesignerView* v : std::vector<TDesignerView*>(FViews))
    if (std::find(FViews.begin(), FViews.end(), v) != FViews.end()) v->DesignerChanged();
}

void TzCustomFormDesigner::Notification(TComponent* AComponent, TOperation Operation) {
  TBaseDesigner::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FDragged) FDragged = nullptr;
  if (AComponent == FTarget) {
    // The target is going away, so the hook is taken off directly and the fields are cleared
    // without SetTarget, which would work on the dying control.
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

// Rounds to the nearest grid line, halves away from zero: with a grid of 8, 11 gives 8, 12 gives
// 16 and -12 gives -16. The grid size must not be 0.
int32_t TzCustomFormDesigner::Snap(int32_t v) const { return int32_t(std::lround(double(v) / FGridSize)) * FGridSize; }

void TzCustomFormDesigner::DesignMouseDown(TControl* Control, TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  FDragged = nullptr;
  // A control of another owner (inside a frame) is designed as the frame's.
  TControl* c = Control;
  while (c && c != FTarget && c->Owner() != FTarget) c = c->Parent();
  // The walk up the parents ended without meeting the target or anything it owns, so the press
  // selects nothing.
  if (!c) return;
  SetSelected(c);
  if (Button != mbLeft || c == FTarget) return;
  FDragged = c;
  c->FreeNotification(this);
  // The press point is kept in screen coordinates. Client coordinates would shift as the control
  // moves under the mouse.
  FDragFrom = {Control->ClientToScreen({X, Y})};
  FStartPos = {c->Left(), c->Top()};
}

void TzCustomFormDesigner::DesignMouseMove(TControl* Control, TShiftState Shift, int32_t X, int32_t Y) {
  if (!FDragged || !(Shift & ssLeft)) return;
  const TPoint at = Control->ClientToScreen({X, Y});
  // The offset is measured from the press and not from the last move, so rounding to the grid does
  // not add up. With a grid of 8 and a start at 10, a move by 3 gives 16.
  const int32_t dx = at.X - FDragFrom.X, dy = at.Y - FDragFrom.Y;
  // A press without a move leaves the control where it stood, off the grid or not.
  const int32_t left = dx || dy ? Snap(FStartPos.X + dx) : FStartPos.X;
  const int32_t top = dx || dy ? Snap(FStartPos.Y + dy) : FStartPos.Y;
  // While the snapped position stays the same nothing is set, and the design does not count as
  // modified.
  if (left == FDragged->Left() && top == FDragged->Top()) return;
  FDragged->SetBounds(left, top, FDragged->Width(), FDragged->Height());
  FModified = true;
}

void TzCustomFormDesigner::DesignMouseUp(TControl* Control, TMouseButton Button, TShiftState Shift, int32_t X,
                                         int32_t Y) {
  if (FDragged && Button == mbLeft) {
    // The released button may no longer be in Shift, and DesignMouseMove ignores moves without it,
    // so it is added for the last step. The views hear of the drag once, here, and not on every
    // move.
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

// Adds the node of c and then, by recursion, those of its children found in all. Controls go under
// their Parent, other components directly under the root.
void TCustomDesignerObjTree::AddSprig(TTreeNode* Parent, TComponent* c, const std::vector<TComponent*>& all) {
  TTreeNode* node = Items()->AddChildObject(Parent, ComponentText(c), intptr_t(c));
  auto sprig = std::make_unique<TSprig>(c->ClassType(), node);
  UnicodeString text = node->Text();
  bool accept = true;
  OnCreateSprigNode(this, sprig.get(), text, accept);
  // A refused component takes its children with it, as the recursion below is not reached. Its
  // sprig is freed on return.
  if (!accept) {
    node->Delete();
    return;
  }
  FSprigs.push_back(std::move(sprig));
  node->SetText(text);
  if (FormDesigner() && FormDesigner()->Selected() == c) SetSelected(node);
  for (TComponent* k : all) {
    auto* kc = dynamic_cast<TControl*>(k);
    const bool child = kc ? static_cast<TComponent*>(kc->Parent()) == c
                          : c == all.front() && k != c;  // non-visual ones under the root
    if (child && k != c) AddSprig(node, k, all);
  }
}

void TCustomDesignerObjTree::DesignerChanged() {
  // A view being destroyed may still be told of changes, when its items are no longer fit for use.
  // The other views make the same test.
  if (InState(csDestroying)) return;
  Items()->BeginUpdate();
  Items()->Clear();
  FSprigs.clear();
  if (TzCustomFormDesigner* d = FormDesigner()) {
    const std::vector<TComponent*> all = d->Components();
    if (!all.empty()) AddSprig(nullptr, all.front(), all);
  }
  Items()->EndUpdate();
}

void TComponentCombo::DesignerChanged() {
  if (InState(csDestroying)) return;
  // Filling the list and setting the index may call Change, which would pass the half-built state
  // back to the designer as a selection.
  FFilling = true;
  Items()->BeginUpdate();
  Items()->Clear();
  FShown.clear();
  int32_t selected = -1;
  if (TzCustomFormDesigner* d = FormDesigner())
    for (TComponent* c : d->Components()) {
      // The size before the push is the index this component is about to get. FShown and the items
      // are filled in step, so an index means the same in both.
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

namespace {

// A property's value as the inspector shows it: enumerations, sets and
// identified integers (colours, cursors) by name, components by name.
UnicodeString PropText(TObject* c, const TPropInfo& p) {
  const Variant v = p.Get(c);
  UnicodeString ident;
  switch (p.Kind) {
    case tkClass: {
      TObject* o = detail::VariantToObject(v);
      auto* oc = dynamic_cast<TComponent*>(o);
      // Null shows as an empty text, a named component by its name and any other object as its
      // class in parentheses. PropValue takes the first two back.
      return !o ? UnicodeString() : oc && !oc->Name().empty() ? oc->Name() : u"(" + o->ClassName() + u")";
    }
    case tkEnumeration:
      if (v.VarType() == varBoolean) return v.AsBoolean() ? u"True" : u"False";
      // A value without a name falls out of the switch and shows as a number. The integer case
      // does the same.
      if (UnicodeString n = GetEnumName(p.TypeName, v.AsInteger()); !n.empty()) return n;
      break;
    case tkSet: {
      UnicodeString t = u"[";
      for (const UnicodeString& n : SetToNames(p.TypeName, uint32_t(v.AsInteger())))
        t += (t.size() > 1 ? u", " : u"") + n;
      return t + u"]";
    }
    case tkInteger:
      if (IntToIdent(p.TypeName, v.AsInteger(), ident)) return ident;
      break;
    default: break;
  }
  return VarToStr(v);
}

[[noreturn]] void BadValue(const TPropInfo& p, const UnicodeString& Text) {
  throw EPropertyError(u"Invalid property value " + p.Name + u" = \"" + Text + u"\"");
}

// The value of Text for property p, as the form reader takes it.
Variant PropValue(const TPropInfo& p, const UnicodeString& Text, TComponent* Root) {
  const UnicodeString t = Trim(Text);
  int32_t i = 0;
  switch (p.Kind) {
    case tkInteger:
      // Names are tried first, then numbers, so both a colour's name and its value are accepted.
      if (IdentToInt(p.TypeName, t, i) || TryStrToInt(t, i)) return Variant(i);
      BadValue(p, Text);
    case tkInt64: {
      int64_t l;
      if (TryStrToInt64(t, l)) return Variant(static_cast<long long>(l));
      BadValue(p, Text);
    }
    case tkEnumeration:
      if (SameText(p.TypeName, u"Boolean")) {
        if (SameText(t, u"True")) return Variant(true);
        if (SameText(t, u"False")) return Variant(false);
        BadValue(p, Text);
      }
      // A number is accepted where no name matches, but not a negative one, since ordinals start
      // at 0.
      if (TryGetEnumValue(p.TypeName, t, i) || (TryStrToInt(t, i) && i >= 0)) return Variant(i);
      BadValue(p, Text);
    case tkSet: {
      UnicodeString inner = t;
      if (inner.size() >= 2 && inner.front() == u'[' && inner.back() == u']') inner = inner.substr(1, inner.size() - 2);
      std::vector<UnicodeString> names;
      size_t b = 0;
      // Cuts at commas and skips empty parts, so "[]" is the empty set and "[a, ]" holds just a.
      // The brackets may be left out. The last part sets b past the end, which stops the loop.
      while (b <= inner.size()) {
        size_t e = inner.find(u',', b);
        if (e == UnicodeString::npos) e = inner.size();
        if (UnicodeString n = Trim(inner.substr(b, e - b)); !n.empty()) names.push_back(n);
        b = e + 1;
      }
      uint32_t bits = 0;
      if (!TryNamesToSet(p.TypeName, names, bits)) BadValue(p, Text);
      return Variant(int32_t(bits));
    }
    case tkFloat: {
      double d;
      if (TryStrToFloat(t, d)) return Variant(d);
      BadValue(p, Text);
    }
    case tkChar:
    case tkWChar:
      // The untrimmed text is used here, so a single blank is a valid character. Strings below
      // also keep their outer blanks.
      if (Text.size() != 1) BadValue(p, Text);
      return Variant(Text);
    case tkString:
    case tkLString:
    case tkWString:
    case tkUString:
    case tkVariant: return Variant(Text);
    case tkClass: {
      if (t.empty()) return Variant(static_cast<TObject*>(nullptr));
      // A component is found by name, either the root itself or one that Root knows. An unknown
      // name raises an error, while an empty text clears the property.
      TComponent* c = Root ? (SameText(Root->Name(), t) ? Root : Root->FindComponent(t)) : nullptr;
      if (!c) BadValue(p, Text);
      return Variant(static_cast<TObject*>(c));
    }
    default: throw EPropertyError(u"Property " + p.Name + u" cannot be edited");
  }
}

// The event binding key of Path on Component: the form's own events go
// without the component's name, as the stored form's events do.
UnicodeString EventKey(const TComponent* Root, TComponent* Component, const UnicodeString& Path) {
  return !Component || Component == Root ? Path : Component->Name() + u"." + Path;
}

}  // namespace

bool TzCustomFormDesigner::MethodExists(const UnicodeString&) const { return false; }

UnicodeString TzCustomFormDesigner::ScriptEventOf(TComponent* Component, const UnicodeString& Path) const {
  const int i = FScriptEvents->IndexOfName(EventKey(FTarget, Component, Path));
  return i < 0 ? UnicodeString() : FScriptEvents->ValueFromIndex(i);
}

// Binding has the form "OnClick = DoClick", which on Button1 is stored as
// "Button1.OnClick=DoClick". There is at most one line per key: a new procedure replaces the old
// one, and an empty one removes the line.
void TzCustomFormDesigner::SetScriptEvent(TComponent* Component, const UnicodeString& Binding) {
  const size_t eq = Binding.find(u'=');
  if (eq == UnicodeString::npos || eq == 0) throw EPropertyError(u"Invalid event binding \"" + Binding + u"\"");
  const UnicodeString key = EventKey(FTarget, Component, Trim(Binding.substr(0, eq)));
  const UnicodeString proc = Trim(Binding.substr(eq + 1));
  const int i = FScriptEvents->IndexOfName(key);
  if (proc.empty()) {
    if (i >= 0) FScriptEvents->Delete(i);
  } else if (i >= 0) {
    FScriptEvents->SetStrings(i, key + u"=" + proc);
  } else {
    FScriptEvents->Add(key + u"=" + proc);
  }
}

UnicodeString TzCustomFormDesigner::GetPropText(TObject* Instance, const TPropInfo& Prop) const {
  return PropText(Instance, Prop);
}

void TzCustomFormDesigner::SetPropText(TObject* Instance, const TPropInfo& Prop, const UnicodeString& Text) {
  if (Prop.IsReadOnly()) throw EPropertyError(u"Property " + Prop.Name + u" is read-only");
  // The text is converted before the property is set, so bad text raises an exception and leaves
  // the value alone. Telling the views is left to the caller, through DesignModified.
  Prop.Set(Instance, PropValue(Prop, Text, FTarget));
  if (auto* control = dynamic_cast<TControl*>(Instance)) control->Invalidate();
}

void TzCustomFormDesigner::DesignModified() {
  SetModified(true);
  Changed();
}

void TCustomInspectorList::DesignerChanged() {
  if (InState(csDestroying)) return;
  const int32_t index = ItemIndex();
  Items()->BeginUpdate();
  Items()->Clear();
  FShown.clear();
  // Tells SetValue that the lines were rebuilt while an editor was running, so that it does not
  // put its editor into a line that is no longer the same.
  ++FGeneration;
  TzCustomFormDesigner* d = FormDesigner();
  TComponent* c = d ? d->Selected() : nullptr;
  if (c) {
    for (const TPropInfo* p : c->ClassType()->GetPropList()) {
      UnicodeString name = p->Name;
      bool accept = true;
      // The handler sees the type name, or the property's name where there is none. It may change
      // the shown name or leave the line out.
      OnAcceptProperty(Variant(p->TypeName.empty() ? p->Name : p->TypeName), name, accept);
      if (!accept) continue;
      TLine line{p, GetPropertyEditor(d, {c}, *p)};
      // A property without an editor shows its value through PropText. Its line then has a null
      // Editor, which SetValue and EditValue test for.
      const UnicodeString value = line.Editor ? line.Editor->GetValue() : PropText(c, *p);
      FShown.push_back(std::move(line));
      Items()->Add(name + u"=" + value);
    }
    for (auto& e : GetUnpublishedEditors(d, {c})) {
      UnicodeString name = e->GetName();
      bool accept = true;
      OnAcceptProperty(Variant(name), name, accept);
      if (!accept) continue;
      const UnicodeString value = e->GetValue();
      // These lines have no published property behind them. Prop is null and the editor does all
      // the work.
      FShown.push_back({nullptr, std::move(e)});
      Items()->Add(name + u"=" + value);
    }
  }
  Items()->EndUpdate();
  // The row is kept by its position, not by the property's name, and only if the new list is long
  // enough.
  if (index >= 0 && index < Items()->Count()) SetItemIndex(index);
}

const TPropInfo* TCustomInspectorList::PropertyAt(int32_t Index) const {
  return Index >= 0 && size_t(Index) < FShown.size() ? FShown[size_t(Index)].Prop : nullptr;
}

TPropertyEditor* TCustomInspectorList::PropertyEditorAt(int32_t Index) const {
  return Index >= 0 && size_t(Index) < FShown.size() ? FShown[size_t(Index)].Editor.get() : nullptr;
}

// Two ways lead to the component: through the line's editor if it has one, otherwise through the
// designer's SetPropText followed by DesignModified. Either may rebuild the list.
void TCustomInspectorList::SetValue(int32_t Index, const UnicodeString& Value) {
  TzCustomFormDesigner* d = FormDesigner();
  TComponent* c = d ? d->Selected() : nullptr;
  if (Index < 0 || size_t(Index) >= FShown.size() || !c)
    throw EListError(u"List index out of bounds (" + IntToStr(Index) + u")");
  TLine& line = FShown[size_t(Index)];
  if (line.Editor) {
    if (line.Editor->GetAttributes() & paReadOnly)
      throw EPropertyError(u"Property " + line.Editor->GetName() + u" is read-only");
    // The editor refreshes this list through the designer while it runs,
    // which makes new lines: it is kept here until it returns, and goes
    // back to its line when the list stayed as it was.
    std::unique_ptr<TPropertyEditor> editor = std::move(line.Editor);
    const uint32_t generation = FGeneration;
    auto restore = [&] {
      // Goes through the index again because the reference line may point into a list that has
      // since been cleared. If the list was rebuilt, the old editor is freed on return.
      if (FGeneration == generation) FShown[size_t(Index)].Editor = std::move(editor);
    };
    try {
      editor->SetValue(Value);
    } catch (...) {
      restore();
      throw;
    }
    restore();
    return;
  }
  d->SetPropText(c, *line.Prop, Value);
  d->DesignModified();
}

void TCustomInspectorList::EditValue() {
  const int32_t i = ItemIndex();
  const TPropInfo* p = PropertyAt(i);
  TPropertyEditor* e = PropertyEditorAt(i);
  if (!FormDesigner() || !FormDesigner()->Selected()) return;
  // With no valid row both p and e are null and this returns. A line without a published property
  // gets this far only with an editor.
  if (e ? (e->GetAttributes() & paReadOnly) != 0 : !p || p->IsReadOnly()) return;
  UnicodeString value = e ? e->GetValue() : PropText(FormDesigner()->Selected(), *p);
  if (!InputQuery(e ? e->GetName() : p->Name, Items()->Names(i), value)) return;
  // Bad input is shown as a message and the old value stays. After SetValue the editor pointer e
  // taken above may be gone, so it must not be used again.
  try {
    SetValue(i, value);
  } catch (const Exception& e) {
    MessageDlg(e.Message(), mtError, mbOK);
  }
}

void TCustomInspectorList::DblClick() {
  TDesignerViewOf<TCustomListBox>::DblClick();
  EditValue();
}

void TCustomInspectorList::KeyDown(uint16_t& Key, TShiftState Shift) {
  TDesignerViewOf<TCustomListBox>::KeyDown(Key, Shift);
  if (Key == VK_RETURN) {
    // The key is used up before the dialog opens, so Enter does nothing further once it closes.
    Key = 0;
    EditValue();
  }
}

}  // namespace qd4
