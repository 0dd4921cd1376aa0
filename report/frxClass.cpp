/*
 * Turns a report design into prepared pages. PrepareReport runs the report's script and then the
 * engine, which has a page builder lay out each design page into a local list and adds that list
 * to its own pages at the end. Memo texts are valued during layout through Calc, which reads the
 * dataset's current record, so a band must be placed before its dataset moves on. Showing and
 * exporting prepare the report first when the engine holds no pages. Datasets are referred to and
 * not owned; free notifications clear the pointers when one goes away.
 */
#include "report/frxClass.h"

#include <algorithm>

#include "platform/classes/Published.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "platform/rtl/Collation.h"
#include "platform/ui/NoPrinter.h"
#include "report/frxExport.h"
#include "report/frxPreview.h"
#include "script/fs_iinterpreter.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TfrxComponent, TComponent) {
  r.AddProperty(Published(u"Left", &TfrxComponent::Left));
  r.AddProperty(Published(u"Top", &TfrxComponent::Top));
  r.AddProperty(Published(u"Width", &TfrxComponent::Width));
  r.AddProperty(Published(u"Height", &TfrxComponent::Height));
}
QD4_IMPLEMENT_CLASS(TfrxView, TfrxComponent) {}
QD4_IMPLEMENT_CLASS(TfrxMemoView, TfrxView) {
  r.AddProperty(Published(u"Text", &TfrxMemoView::Text, &TfrxMemoView::SetText));
}
QD4_IMPLEMENT_CLASS(TfrxBand, TfrxComponent) {}
QD4_IMPLEMENT_CLASS(TfrxReportTitle, TfrxBand) {}
QD4_IMPLEMENT_CLASS(TfrxPageHeader, TfrxBand) {}
QD4_IMPLEMENT_CLASS(TfrxPageFooter, TfrxBand) {}
QD4_IMPLEMENT_CLASS(TfrxReportSummary, TfrxBand) {}
QD4_IMPLEMENT_CLASS(TfrxMasterData, TfrxBand) {
  r.AddProperty(Published(u"DataSet", &TfrxMasterData::DataSet, &TfrxMasterData::SetDataSet));
}
QD4_IMPLEMENT_CLASS(TfrxPage, TfrxComponent) {}
QD4_IMPLEMENT_CLASS(TfrxReportPage, TfrxPage) {}
QD4_IMPLEMENT_CLASS(TfrxDataSet, TComponent) {
  r.AddProperty(Published(u"UserName", &TfrxDataSet::UserName, &TfrxDataSet::SetUserName));
}
QD4_IMPLEMENT_CLASS(TfrxDBDataset, TfrxDataSet) {
  r.AddProperty(Published(u"DataSet", &TfrxDBDataset::DataSet, &TfrxDBDataset::SetDataSet));
}
QD4_IMPLEMENT_CLASS(TfrxCustomEngine, TPersistent) {
  // It has no setter, since the count is worked out from the pages held.
  r.AddProperty(Published(u"TotalPages", &TfrxCustomEngine::TotalPages, nullptr));
}
QD4_IMPLEMENT_CLASS(TfrxEngine, TfrxCustomEngine) {}
// Script and Engine reach scripts through the window library's members.
QD4_IMPLEMENT_CLASS(TfrxReport, TfrxComponent) {
  r.AddEvent(EventProperty(u"OnGetValue", u"TfrxGetValueEvent", &TfrxReport::OnGetValue));
}

void RegisterReportClasses() {
  // A new band or view class that stored designs are to hold has to be added to this list as well
  // as declared.
  RegisterClasses({TfrxReport::StaticClass(), TfrxReportPage::StaticClass(), TfrxReportTitle::StaticClass(),
                   TfrxPageHeader::StaticClass(), TfrxPageFooter::StaticClass(), TfrxMasterData::StaticClass(),
                   TfrxReportSummary::StaticClass(), TfrxMemoView::StaticClass(), TfrxDBDataset::StaticClass(),
                   TfrxBIFFExport::StaticClass(), TfrxXLSXExport::StaticClass()});
}

// ---- design ----

std::vector<TfrxComponent*> TfrxComponent::Objects() const {
  // The list is built afresh on each call, so a caller walks a snapshot. Owned components of other
  // kinds are skipped, and so are grandchildren.
  std::vector<TfrxComponent*> r;
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* c = dynamic_cast<TfrxComponent*>(Components(i))) r.push_back(c);
  return r;
}

TfrxReport* TfrxComponent::Report() const {
  // The walk follows owners and starts at the component itself, so a report finds itself and a
  // component outside a report gets nil.
  for (const TComponent* c = this; c; c = c->Owner())
    if (auto* r = dynamic_cast<const TfrxReport*>(c)) return const_cast<TfrxReport*>(r);
  return nullptr;
}

TfrxReportPage::TfrxReportPage(TComponent* AOwner) : TfrxPage(AOwner) {
  // A4 is 210 by 297 mm: 210 / 25.4 * 96 is 793.7 and 297 / 25.4 * 96 is 1122.5, rounded up to
  // whole pixels.
  Width = 794;
  Height = 1123;
}

// Going through the setter withdraws the notification, so the dataset does not later call a band
// that is gone.
TfrxMasterData::~TfrxMasterData() { SetDataSet(nullptr); }

// The old dataset is let go before the pointer is overwritten. Setting the same one again changes
// nothing, which keeps the registration single.
void TfrxMasterData::SetDataSet(TfrxDataSet* v) {
  if (FDataSet == v) return;
  if (FDataSet) FDataSet->RemoveFreeNotification(this);
  FDataSet = v;
  if (v) v->FreeNotification(this);
}

// The pointer is just cleared here, without the setter, because the dataset is already being
// destroyed.
void TfrxMasterData::Notification(TComponent* AComponent, TOperation Operation) {
  TfrxBand::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FDataSet) FDataSet = nullptr;
}

// ---- datasets ----

TfrxDBDataset::~TfrxDBDataset() { SetDataSet(nullptr); }

void TfrxDBDataset::SetDataSet(TDataSet* v) {
  if (FDataSet == v) return;
  if (FDataSet) FDataSet->RemoveFreeNotification(this);
  FDataSet = v;
  if (v) v->FreeNotification(this);
}

void TfrxDBDataset::Notification(TComponent* AComponent, TOperation Operation) {
  TfrxDataSet::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FDataSet) FDataSet = nullptr;
}

// Opens a closed table before the walk; nothing here closes it again, so it stays open after the
// report.
void TfrxDBDataset::First() {
  if (!FDataSet) return;
  if (!FDataSet->Active()) FDataSet->Open();
  FDataSet->First();
}

void TfrxDBDataset::Next() {
  if (FDataSet) FDataSet->Next();
}

// A missing or closed table counts as ended. A master band whose dataset has no table is therefore
// not printed at all, while a band without a dataset prints once.
bool TfrxDBDataset::Eof() const { return !FDataSet || !FDataSet->Active() || FDataSet->Eof(); }

// False leaves Value untouched and lets Calc try its next source. A field that exists but is null
// answers True, so the search ends there with Null.
bool TfrxDBDataset::FieldValue(const UnicodeString& Field, Variant& Value) const {
  if (!FDataSet || !FDataSet->Active()) return false;
  TField* f = FDataSet->FindField(Field);
  if (!f) return false;
  Value = f->Value();
  return true;
}

// ---- the report ----

TfrxReport::TfrxReport(TComponent* AOwner)
    : TfrxComponent(AOwner), FScript(new TfsScript(nullptr)), FEngine(std::make_unique<TfrxEngine>(this)) {}

// Registered datasets may outlive the report, so they are told to forget it. The script was
// created without an owner and is deleted by hand.
TfrxReport::~TfrxReport() {
  for (TfrxDataSet* d : FDataSets) d->RemoveFreeNotification(this);
  delete FScript;
}

std::vector<TfrxReportPage*> TfrxReport::Pages() const {
  std::vector<TfrxReportPage*> r;
  for (TfrxComponent* c : Objects())
    if (auto* p = dynamic_cast<TfrxReportPage*>(c)) r.push_back(p);
  return r;
}

// Names match without regard to case. Null comes back both for an unknown name and for a variable
// holding Null; HasVariable tells the two apart.
Variant TfrxReport::Variable(const UnicodeString& Name) const {
  for (const auto& [n, v] : FVariables)
    if (SameText(n, Name)) return v;
  return Null();
}

bool TfrxReport::HasVariable(const UnicodeString& Name) const {
  return std::any_of(FVariables.begin(), FVariables.end(), [&](const auto& e) { return SameText(e.first, Name); });
}

// An existing variable is overwritten in place and keeps the spelling it was first given.
void TfrxReport::SetVariable(const UnicodeString& Name, const Variant& Value) {
  for (auto& [n, v] : FVariables)
    if (SameText(n, Name)) {
      v = Value;
      return;
    }
  FVariables.emplace_back(Name, Value);
}

void TfrxReport::AddDataSet(TfrxDataSet* DataSet) {
  if (!DataSet || std::find(FDataSets.begin(), FDataSets.end(), DataSet) != FDataSets.end()) return;
  FDataSets.push_back(DataSet);
  DataSet->FreeNotification(this);
}

void TfrxReport::Notification(TComponent* AComponent, TOperation Operation) {
  TfrxComponent::Notification(AComponent, Operation);
  if (Operation == opRemove)
    FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), AComponent), FDataSets.end());
}

namespace {

// Every master band's dataset, in design order.
void CollectDataSets(const TfrxComponent* c, std::vector<TfrxDataSet*>& out) {
  // Goes depth first, with the output doubling as the list of those seen, so a dataset shared by
  // two bands enters once.
  for (TfrxComponent* k : c->Objects()) {
    if (auto* m = dynamic_cast<TfrxMasterData*>(k))
      if (m->DataSet() && std::find(out.begin(), out.end(), m->DataSet()) == out.end()) out.push_back(m->DataSet());
    CollectDataSets(k, out);
  }
}

// Cuts control characters such as tabs and line ends as well as spaces. Text of nothing else
// becomes empty.
UnicodeString Trimmed(const UnicodeString& s) {
  size_t a = 0, b = s.size();
  while (a < b && s[a] <= u' ') ++a;
  while (b > a && s[b - 1] <= u' ') --b;
  return s.substr(a, b - a);
}

}  // namespace

// Datasets added with AddDataSet come before those of the bands, so they win when two share a
// name.
TfrxDataSet* TfrxReport::FindDataSet(const UnicodeString& UserName) const {
  std::vector<TfrxDataSet*> all = FDataSets;
  CollectDataSets(this, all);
  for (TfrxDataSet* d : all)
    if (SameText(d->UserName(), UserName)) return d;
  return nullptr;
}

Variant TfrxReport::Calc(const UnicodeString& Expression) {
  UnicodeString e = Trimmed(Expression);
  // Dataset."Field", or <Dataset."Field">.
  UnicodeString field = e;
  if (field.size() > 2 && field.front() == u'<' && field.back() == u'>') field = field.substr(1, field.size() - 2);
  // For Orders."Sum" the dot is at 6 and the size is 12, so the dataset is the first 6 characters
  // and the field the 3 from position 8. An empty field name fails the size test and is not looked
  // up.
  const size_t dot = field.find(u".\"");
  if (dot != UnicodeString::npos && field.size() > dot + 3 && field.back() == u'"')
    if (TfrxDataSet* d = FindDataSet(field.substr(0, dot))) {
      Variant v;
      if (d->FieldValue(field.substr(dot + 2, field.size() - dot - 3), v)) return v;
    }
  // A variable holding Null is an answer and ends the search, while a Null or Empty left by
  // OnGetValue passes the expression on to the script.
  if (HasVariable(e)) return Variable(e);
  Variant v = Null();
  OnGetValue(e, v);
  if (!v.IsNull() && !v.IsEmpty()) return v;
  v = FScript->Evaluate(e);
  if (FScript->EvaluteRiseError()) throw Exception(u"Error in expression '" + e + u"': " + v.AsString());
  return v;
}

bool TfrxReport::RunScript() {
  // The parent is set on the first run and a parent chosen by the caller is kept. The global unit
  // is never made its own parent.
  if (!FScript->Parent() && FScript != fsGlobalUnit()) FScript->SetParent(fsGlobalUnit());
  // Done before the test for empty text, so expressions can use Report even when the script has
  // none.
  FScript->AddObject(u"Report", this);
  const UnicodeString text = FScript->Lines().Text();
  if (Trimmed(text).empty()) return true;
  // A changed text compiles afresh, without what the last one declared; the
  // same text runs again as it was compiled.
  if (text != FCompiledText) {
    // Forgotten before compiling: if the compile fails, the same text will not match next time and
    // is compiled again.
    FCompiledText.clear();
    FScript->Clear();
    FScript->Lines().SetText(text);
    FScript->AddObject(u"Report", this);
    if (!FScript->Compile()) {
      FErrors = FScript->ErrorMsg() + (FScript->ErrorPos().empty() ? UnicodeString() : u" at " + FScript->ErrorPos());
      return false;
    }
    // Read back from Lines because the next run compares against what Lines returns, which need
    // not equal the text put in.
    FCompiledText = FScript->Lines().Text();
  }
  FScript->Execute();
  return true;
}

// Clearing comes first, so a failed run leaves no pages, or just the earlier ones when
// ClearLastReport is False. Script and expression errors raised as Exception end up in Errors.
bool TfrxReport::PrepareReport(bool ClearLastReport) {
  FErrors.clear();
  if (ClearLastReport) FEngine->Clear();
  try {
    if (!RunScript()) return false;
    FEngine->Run();
  } catch (const Exception& e) {
    FErrors = e.Message();
    return false;
  }
  return true;
}

bool TfrxReport::Print() { RaiseNoPrinter(); }

void TfrxReport::ShowPreparedReport() {
  // A failed preparation is raised here with its message, while Export answers False and leaves
  // the message in Errors.
  if (FEngine->TotalPages() == 0 && !PrepareReport()) throw Exception(FErrors);
  TfrxPreviewForm preview(nullptr);
  preview.SetEngine(FEngine.get());
  preview.ShowModal();
}

bool TfrxReport::Export(TfrxCustomExportFilter* Filter) {
  if (!Filter) return false;
  if (FEngine->TotalPages() == 0 && !PrepareReport()) return false;
  return Filter->Export(*FEngine);
}

// ---- the engine ----

namespace {

// Texts with their bracketed expressions valued.
struct TMemoText {
  UnicodeString Text;
  Variant Value;
};

// With Sum at 5, "Total: [Sum]" gives the text "Total: 5" and no value, while "[Sum]" gives the
// text "5" and the value 5.
TMemoText Expand(TfrxReport& Report, const TfrxMemoView& Memo) {
  const UnicodeString& s = Memo.Text();
  TMemoText r;
  size_t exprs = 0;
  Variant last;
  for (size_t i = 0; i < s.size();) {
    if (s[i] != u'[') {
      r.Text += s[i++];
      continue;
    }
    // Brackets nest, so an expression may index an array.
    size_t depth = 0, j = i;
    // In "[a[1]]" the depth goes 1, 2, 1, 0, so the scan stops at the last bracket and the
    // expression is a[1].
    for (; j < s.size(); ++j) {
      if (s[j] == u'[') ++depth;
      else if (s[j] == u']' && --depth == 0) break;
    }
    // A bracket that is never closed is plain text: it and all that follows are copied as they
    // stand.
    if (j >= s.size()) {
      r.Text += s.substr(i);
      break;
    }
    try {
      last = Report.Calc(s.substr(i + 1, j - i - 1));
    } catch (const Exception& e) {
      // The memo's name is put in front so the message tells which object of the design failed.
      throw Exception((Memo.Name().empty() ? UnicodeString(u"Memo") : Memo.Name()) + u": " + e.Message());
    }
    r.Text += last.IsNull() || last.IsEmpty() ? UnicodeString() : last.AsString();
    ++exprs;
    i = j + 1;
  }
  // Counting the expressions rules out "[a][b]", which also starts and ends with brackets but
  // holds two values. Blanks around a lone expression stay in the text but do not cost it its
  // value.
  if (exprs == 1 && Trimmed(s).size() > 1 && Trimmed(s).front() == u'[' && Trimmed(s).back() == u']') r.Value = last;
  return r;
}

// Lays out one design page over as many prepared pages as it needs. FY is the next free height on
// the current page, which is the last in FOut, so NewPage must run before anything is put.
class TPageBuilder {
 public:
  TPageBuilder(TfrxReport& R, TfrxReportPage& P, std::vector<TfrxPreparedPage>& Out) : FReport(R), FPage(P), FOut(Out) {
    for (TfrxComponent* c : P.Objects()) {
      if (auto* h = dynamic_cast<TfrxPageHeader*>(c)) FHeader = h;
      if (auto* f = dynamic_cast<TfrxPageFooter*>(c)) FFooter = f;
    }
  }

  // Separate passes by kind put the title first and the summary last wherever they stand in the
  // design. Master bands keep their design order, each walking its whole dataset before the next
  // begins.
  void Run() {
    NewPage();
    for (TfrxComponent* c : FPage.Objects())
      if (dynamic_cast<TfrxReportTitle*>(c)) Show(*static_cast<TfrxBand*>(c));
    for (TfrxComponent* c : FPage.Objects()) {
      auto* m = dynamic_cast<TfrxMasterData*>(c);
      if (!m) continue;
      TfrxDataSet* d = m->DataSet();
      if (!d) {
        Show(*m);
        continue;
      }
      for (d->First(); !d->Eof(); d->Next()) Show(*m);
    }
    for (TfrxComponent* c : FPage.Objects())
      if (dynamic_cast<TfrxReportSummary*>(c)) Show(*static_cast<TfrxBand*>(c));
    EndPage();
  }

 private:
  double Bottom() const { return FPage.Height - (FFooter ? FFooter->Height : 0); }

  void NewPage() {
    FOut.push_back({FPage.Width, FPage.Height, {}});
    FY = 0;
    if (FHeader) Put(*FHeader);
  }

  void EndPage() {
    if (!FFooter) return;
    // Jumps down past any unused space, so the footer sits at the foot of a short page too.
    FY = Bottom();
    Put(*FFooter);
  }

  // With a page height of 1123, a header of 50 and a footer of 40, Bottom is 1083. A band of 30 at
  // 1053 just fits; at 1060 it moves to a new page and starts at 50. Without the second test, an
  // oversized band directly under the header would leave a page holding no bands.
  void Show(TfrxBand& b) {
    // A band taller than a page goes on a page of its own and is cut there.
    if (FY + b.Height > Bottom() && FY > (FHeader ? FHeader->Height : 0)) {
      EndPage();
      NewPage();
    }
    Put(b);
  }

  void Put(TfrxBand& b) {
    for (TfrxComponent* c : b.Objects())
      if (auto* m = dynamic_cast<TfrxMemoView*>(c)) {
        TMemoText t = Expand(FReport, *m);
        // Top counts from the band, so FY is added to it; Left is taken as it is, without the
        // band's own Left. FY moves on only after all the band's memos are placed.
        FOut.back().Objects.push_back({m->Left, FY + m->Top, m->Width, m->Height, t.Text, t.Value});
      }
    FY += b.Height;
  }

  TfrxReport& FReport;
  TfrxReportPage& FPage;
  std::vector<TfrxPreparedPage>& FOut;
  TfrxPageHeader* FHeader = nullptr;
  TfrxPageFooter* FFooter = nullptr;
  double FY = 0;
};

}  // namespace

// Each design page starts a new prepared page. A design without pages adds none and is no error,
// so PrepareReport still answers True.
void TfrxEngine::Run() {
  if (!Report()) return;
  std::vector<TfrxPreparedPage> pages;
  for (TfrxReportPage* p : Report()->Pages()) TPageBuilder(*Report(), *p, pages).Run();
  // Nothing of a failed run is kept: the builder raised before this.
  FPages.insert(FPages.end(), std::make_move_iterator(pages.begin()), std::make_move_iterator(pages.end()));
}

}  // namespace qd4
