// The report component: its design (pages, bands and text objects), the
// datasets its bands walk, its own script object, and the engine that
// prepares pages from the design.
//
// A design is a tree of components, each owned by its parent: the report owns
// its pages (TfrxReportPage), a page its bands, a band its views.  Bands stack
// down a page in their order, each Height pixels high: the report title once
// at the start, the page header at the top and the page footer at the bottom
// of every page, the master data once per record of its dataset (once when it
// has none), the report summary at the end.  A band that does not fit below
// the last one starts a new page.
//
// A memo's text may hold expressions in brackets: "Total: [Sum]".  Each is
// valued, in this order, as a dataset field (Dataset."Field", with or
// without <>, the dataset by its UserName), as a report variable, through
// OnGetValue (VarName the expression, Value Null on the way in), and last by
// the report's script (its functions and the global script's).  A memo that
// is one expression keeps the value itself, so exports write numbers as
// numbers.
//
// The report's script runs its main block before the pages are prepared; its
// compile errors stop the preparation (PrepareReport answers False and Errors
// holds the message).  A script without text runs nothing, so variables set
// in it from outside stay for the expressions.
#pragma once

#include <memory>
#include <vector>

#include "platform/classes/Component.h"
#include "platform/classes/Event.h"
#include "platform/classes/Strings.h"
#include "platform/rtl/Variant.h"

namespace qd4 {

class TDataSet;
class TfsScript;
class TfrxReport;
class TfrxCustomExportFilter;

// ---- the design ----

class TfrxComponent : public TComponent {
  QD4_DECLARE_CLASS(TfrxComponent, TComponent)

 public:
  explicit TfrxComponent(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
  double Left = 0, Top = 0, Width = 0, Height = 0;
  // The design components this one owns, in order.
  std::vector<TfrxComponent*> Objects() const;
  // The report the component belongs to (itself for a report), or nil.
  TfrxReport* Report() const;
};

class TfrxView : public TfrxComponent {
  QD4_DECLARE_CLASS(TfrxView, TfrxComponent)

 public:
  using TfrxComponent::TfrxComponent;
};

class TfrxMemoView : public TfrxView {
  QD4_DECLARE_CLASS(TfrxMemoView, TfrxView)

 public:
  using TfrxView::TfrxView;
  const UnicodeString& Text() const { return FText; }
  void SetText(const UnicodeString& v) { FText = v; }

 private:
  UnicodeString FText;
};

class TfrxDataSet;

class TfrxBand : public TfrxComponent {
  QD4_DECLARE_CLASS(TfrxBand, TfrxComponent)

 public:
  using TfrxComponent::TfrxComponent;
};

class TfrxReportTitle : public TfrxBand {
  QD4_DECLARE_CLASS(TfrxReportTitle, TfrxBand)

 public:
  using TfrxBand::TfrxBand;
};

class TfrxPageHeader : public TfrxBand {
  QD4_DECLARE_CLASS(TfrxPageHeader, TfrxBand)

 public:
  using TfrxBand::TfrxBand;
};

class TfrxPageFooter : public TfrxBand {
  QD4_DECLARE_CLASS(TfrxPageFooter, TfrxBand)

 public:
  using TfrxBand::TfrxBand;
};

class TfrxReportSummary : public TfrxBand {
  QD4_DECLARE_CLASS(TfrxReportSummary, TfrxBand)

 public:
  using TfrxBand::TfrxBand;
};

class TfrxMasterData : public TfrxBand {
  QD4_DECLARE_CLASS(TfrxMasterData, TfrxBand)

 public:
  using TfrxBand::TfrxBand;
  ~TfrxMasterData() override;
  TfrxDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TfrxDataSet* v);
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TfrxDataSet* FDataSet = nullptr;
};

class TfrxPage : public TfrxComponent {
  QD4_DECLARE_CLASS(TfrxPage, TfrxComponent)

 public:
  using TfrxComponent::TfrxComponent;
};

// A4 at 96 pixels an inch unless set.
class TfrxReportPage : public TfrxPage {
  QD4_DECLARE_CLASS(TfrxReportPage, TfrxPage)

 public:
  explicit TfrxReportPage(TComponent* AOwner = nullptr);
};

// ---- datasets ----

// What a master band walks: records, and the values of named fields.
class TfrxDataSet : public TComponent {
  QD4_DECLARE_CLASS(TfrxDataSet, TComponent)

 public:
  using TComponent::TComponent;
  // The name expressions use; the component's name when empty.
  UnicodeString UserName() const { return FUserName.empty() ? Name() : FUserName; }
  void SetUserName(const UnicodeString& v) { FUserName = v; }
  virtual void First() {}
  virtual void Next() {}
  virtual bool Eof() const { return true; }
  // False when the dataset has no such field.
  virtual bool FieldValue(const UnicodeString& Field, Variant& Value) const {
    (void)Field, (void)Value;
    return false;
  }

 private:
  UnicodeString FUserName;
};

// Over a dataset of the dataset interface, opened by the report when closed.
class TfrxDBDataset : public TfrxDataSet {
  QD4_DECLARE_CLASS(TfrxDBDataset, TfrxDataSet)

 public:
  using TfrxDataSet::TfrxDataSet;
  ~TfrxDBDataset() override;
  TDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* v);
  void First() override;
  void Next() override;
  bool Eof() const override;
  bool FieldValue(const UnicodeString& Field, Variant& Value) const override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TDataSet* FDataSet = nullptr;
};

// ---- prepared pages ----

struct TfrxPreparedObject {
  double Left = 0, Top = 0, Width = 0, Height = 0;
  UnicodeString Text;
  // The value of a memo that is one expression; Empty otherwise.
  Variant Value;
};

struct TfrxPreparedPage {
  double Width = 0, Height = 0;
  std::vector<TfrxPreparedObject> Objects;
};

// The engine: prepares the report's pages and holds them.
class TfrxCustomEngine : public TPersistent {
  QD4_DECLARE_CLASS(TfrxCustomEngine, TPersistent)

 public:
  explicit TfrxCustomEngine(TfrxReport* AReport = nullptr) : FReport(AReport) {}
  TfrxReport* Report() const { return FReport; }
  int32_t TotalPages() const { return static_cast<int32_t>(FPages.size()); }
  const TfrxPreparedPage& Page(int32_t Index) const { return FPages.at(static_cast<size_t>(Index)); }
  const std::vector<TfrxPreparedPage>& Pages() const { return FPages; }
  void Clear() { FPages.clear(); }
  // Appends the pages of the report's design.
  virtual void Run() = 0;

 protected:
  std::vector<TfrxPreparedPage> FPages;

 private:
  TfrxReport* FReport;
};

class TfrxEngine : public TfrxCustomEngine {
  QD4_DECLARE_CLASS(TfrxEngine, TfrxCustomEngine)

 public:
  using TfrxCustomEngine::TfrxCustomEngine;
  void Run() override;
};

// ---- the report ----

using TfrxGetValueEvent = TEvent<void(const UnicodeString& VarName, Variant& Value)>;

class TfrxReport : public TfrxComponent {
  QD4_DECLARE_CLASS(TfrxReport, TfrxComponent)

 public:
  explicit TfrxReport(TComponent* AOwner = nullptr);
  ~TfrxReport() override;

  TfsScript* Script() const { return FScript; }
  TfrxCustomEngine* Engine() const { return FEngine.get(); }
  std::vector<TfrxReportPage*> Pages() const;
  // Report variables, for the expressions: name to value.
  Variant Variable(const UnicodeString& Name) const;
  void SetVariable(const UnicodeString& Name, const Variant& Value);
  bool HasVariable(const UnicodeString& Name) const;
  // The datasets expressions may name besides those of the master bands.
  void AddDataSet(TfrxDataSet* DataSet);

  // Builds the pages, after the earlier ones when ClearLastReport is False;
  // False with Errors set when the report's script does not compile.
  bool PrepareReport(bool ClearLastReport = true);
  // There is no printer here: raises EPrinter.
  bool Print();
  // Prepares the report when it has no pages, then shows them in the
  // preview window, modally.
  void ShowPreparedReport();
  // Prepares the report when it has no pages, then hands them to Filter;
  // answers the filter's success.
  bool Export(TfrxCustomExportFilter* Filter);

  const UnicodeString& Errors() const { return FErrors; }
  // The value of one bracketed expression, by the order the header gives.
  Variant Calc(const UnicodeString& Expression);
  TfrxDataSet* FindDataSet(const UnicodeString& UserName) const;

  TfrxGetValueEvent OnGetValue;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  bool RunScript();

  TfsScript* FScript;
  std::unique_ptr<TfrxCustomEngine> FEngine;
  std::vector<std::pair<UnicodeString, Variant>> FVariables;
  std::vector<TfrxDataSet*> FDataSets;
  UnicodeString FErrors, FCompiledText;
};

// Puts the report pack's classes into the class registry, for stored forms that hold them.
void RegisterReportClasses();

}  // namespace qd4
