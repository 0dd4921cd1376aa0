// The report's export filters: a prepared report as a spreadsheet, in the
// BIFF workbook format (one "Workbook" stream in a compound file, .xls) or
// as an XLSX workbook (a ZIP of XML parts).
//
// The pages go onto one sheet, one below the other.  Every distinct left
// edge of a text object becomes a column and every distinct top edge (on
// its page, pages stacked) a row, so objects aligned on the page are
// aligned in the sheet.  A text object with a number value (one expression
// valued a number) is written as a number, the others as text.
//
// Export runs OnBeforeExport, writes FileName, then runs OnAfterExport.  A
// dialog filter with ShowDialog and no FileName asks for one with the save
// dialog; a refused dialog answers False and writes nothing.  The file is
// built in memory and written whole.
#pragma once

#include <vector>

#include "platform/classes/Component.h"
#include "platform/classes/Event.h"
#include "platform/classes/Streams.h"
#include "platform/rtl/Variant.h"

namespace qd4 {

class TfrxCustomEngine;

// The prepared pages laid on a sheet.
struct TfrxExportCell {
  int32_t Row = 0, Col = 0;
  UnicodeString Text;
  Variant Value;
  // A number cell (Value converted to a double).
  bool IsNumber() const;
};

struct TfrxExportSheet {
  int32_t RowCount = 0, ColCount = 0;
  // Width of each column in pixels.
  std::vector<double> ColWidths;
  // By row, then column; one cell per place (a later object wins).
  std::vector<TfrxExportCell> Cells;
  static TfrxExportSheet From(const TfrxCustomEngine& Engine);
};

class TfrxCustomExportFilter : public TComponent {
  QD4_DECLARE_CLASS(TfrxCustomExportFilter, TComponent)

 public:
  using TComponent::TComponent;
  const UnicodeString& FileName() const { return FFileName; }
  void SetFileName(const UnicodeString& v) { FFileName = v; }

  // Writes the engine's pages to FileName; False when there is no file to write.
  bool Export(const TfrxCustomEngine& Engine);
  // The workbook as bytes at Out's position.
  virtual void WriteTo(const TfrxExportSheet& Sheet, TStream& Out) = 0;

  TNotifyEvent OnBeforeExport;
  TNotifyEvent OnAfterExport;

 protected:
  // The file to write, "" for none.
  virtual UnicodeString TargetFile() { return FFileName; }

 private:
  UnicodeString FFileName;
};

class TfrxBaseDialogExportFilter : public TfrxCustomExportFilter {
  QD4_DECLARE_CLASS(TfrxBaseDialogExportFilter, TfrxCustomExportFilter)

 public:
  using TfrxCustomExportFilter::TfrxCustomExportFilter;
  bool ShowDialog() const { return FShowDialog; }
  void SetShowDialog(bool v) { FShowDialog = v; }

 protected:
  UnicodeString TargetFile() override;
  virtual UnicodeString DefaultExt() const = 0;
  virtual UnicodeString FilterText() const = 0;

 private:
  bool FShowDialog = true;
};

class TfrxBIFFExport : public TfrxBaseDialogExportFilter {
  QD4_DECLARE_CLASS(TfrxBIFFExport, TfrxBaseDialogExportFilter)

 public:
  using TfrxBaseDialogExportFilter::TfrxBaseDialogExportFilter;
  void WriteTo(const TfrxExportSheet& Sheet, TStream& Out) override;

 protected:
  UnicodeString DefaultExt() const override { return u".xls"; }
  UnicodeString FilterText() const override { return u"Spreadsheet 97-2003 workbook (*.xls)|*.xls"; }
};

class TfrxXLSXExport : public TfrxBaseDialogExportFilter {
  QD4_DECLARE_CLASS(TfrxXLSXExport, TfrxBaseDialogExportFilter)

 public:
  using TfrxBaseDialogExportFilter::TfrxBaseDialogExportFilter;
  void WriteTo(const TfrxExportSheet& Sheet, TStream& Out) override;

 protected:
  UnicodeString DefaultExt() const override { return u".xlsx"; }
  UnicodeString FilterText() const override { return u"Spreadsheet workbook (*.xlsx)|*.xlsx"; }
};

}  // namespace qd4
