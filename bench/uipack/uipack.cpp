// The user-interface pack: what loading a stored form costs whose grid of 20
// columns is bound to a table of N rows (the grid reads every row), what
// scrolling that grid through its data controller costs, and what
// registering the pack into a new script costs (each form and module the
// host opens pays it).
//   bench_uipack [N]    rows of the table (default 10000)
// One line per workload: workload <TAB> seconds <TAB> microseconds per operation.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "platform/classes/Streams.h"
#include "platform/data/Field.h"
#include "platform/rtl/NumConvert.h"
#include "platform/ui/FormStreams.h"
#include "platform/ui/StandardViews.h"
#include "platform/uipack/cxDataClasses.h"
#include "script/fs_iinterpreter.h"
#include "script/fs_ilbuilder.h"
#include "scriptlib/ScriptLibraries.h"
#include "scriptlib/packs/DevExpr_RTTI.h"

using namespace qd4;

namespace {

constexpr int kColumns = 20;
constexpr int kScreenRows = 30;

double Seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Best of five runs, so one interruption by the machine does not count.
double Best(const std::function<void()>& f) {
  double best = Seconds(f);
  for (int i = 0; i < 4; ++i) best = std::min(best, Seconds(f));
  return best;
}

void Report(const char* workload, double seconds, int64_t ops) {
  std::printf("%s\t%.4f\t%.3f\n", workload, seconds, seconds * 1e6 / double(ops));
}

// A form whose grid shows the 20 fields of the table its data source is
// given once the form is read.
std::string FormText() {
  std::string t =
      "object BenchForm: TForm\n  ClientHeight = 600\n  ClientWidth = 800\n"
      "  object ds: TDataSource\n  end\n"
      "  object grid: TcxGrid\n    Width = 780\n    Height = 580\n"
      "    object view: TcxGridDBTableView\n      DataController.DataSource = ds\n";
  for (int c = 0; c < kColumns; ++c)
    t += "      object col" + std::to_string(c) + ": TcxGridDBColumn\n        DataBinding.FieldName = 'f" +
         std::to_string(c) + "'\n      end\n";
  t += "    end\n    object level: TcxGridLevel\n      GridView = view\n    end\n  end\nend\n";
  return t;
}

// The table: N rows of 20 fields (integers and texts by turns).
std::unique_ptr<TdxMemData> Table(int rows) {
  auto md = std::make_unique<TdxMemData>(nullptr);
  md->SetName(u"md");
  for (int c = 0; c < kColumns; ++c)
    md->FieldDefs()->Add(u"f" + IntToStr(c), c % 2 ? ftString : ftInteger, c % 2 ? 20 : 0);
  md->Open();
  md->DisableControls();
  for (int r = 0; r < rows; ++r) {
    md->Append();
    for (int c = 0; c < kColumns; ++c)
      md->Fields()->Fields(c)->SetValue(c % 2 ? Variant(u"text " + IntToStr(r)) : Variant(int32_t(r * c)));
    md->Post();
  }
  md->EnableControls();
  return md;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
  fsInitBuilder();
  InitScriptLibraries();
  std::unique_ptr<TdxMemData> md = Table(rows);
  const std::string text = FormText();

  // The form's controls are read and the grid reads the table's rows.
  std::unique_ptr<TComponent> form;
  const double load = Best([&] {
    form.reset();
    TBytesStream in(TBytes(text.begin(), text.end()));
    form.reset(ReadComponentFromStream(in, nullptr));
    dynamic_cast<TDataSource*>(form->FindComponent(u"ds"))->SetDataSet(md.get());
  });
  auto* view = dynamic_cast<TcxGridDBTableView*>(form->FindComponent(u"view"));
  if (!view || view->DataController()->RecordCount() != rows) {
    std::fprintf(stderr, "the grid holds %d rows, not %d\n", view ? view->DataController()->RecordCount() : -1, rows);
    return 1;
  }
  Report("form load (grid of 20 columns bound, rows read)", load, 1);

  // Every row visited through the data controller, each value read.
  int64_t cells = 0;
  const double scroll = Best([&] {
    cells = 0;
    TcxCustomDataController* dc = view->DataController();
    for (int r = 0; r < dc->RowCount(); ++r) {
      int rec = dc->RecordIndexOfRow(r);
      for (int c = 0; c < kColumns; ++c) cells += dc->Values(rec, c).IsNull() ? 0 : 1;
    }
  });
  Report("scroll (every row's values through the data controller)", scroll, rows);

  // The focus moved row by row through the data controller (the dataset
  // follows), and at each step the screen of the grid's table as the window
  // backend reads it through the grid's standard view: 30 rows of text.
  auto* grid = dynamic_cast<TcxGrid*>(form->FindComponent(u"grid"));
  const TStandardView* shown = grid;
  const double focus = Best([&] {
    TcxCustomDataController* dc = view->DataController();
    dc->GotoFirst();
    size_t chars = 0;
    const int columns = shown->ViewColumnCount();
    for (int r = 0; r < dc->RowCount(); ++r) {
      dc->ChangeFocusedRowIndex(r);
      const int top = std::max(0, std::min(r, dc->RowCount() - kScreenRows));
      for (int row = top; row < top + kScreenRows && row < dc->RowCount(); ++row)
        for (int c = 0; c < columns; ++c) chars += shown->ViewCellText(row, c).size();
    }
    cells += chars > 0 ? 1 : 0;
  });
  if (md->RecNo() != rows) {
    std::fprintf(stderr, "the dataset stands at record %d, not %d\n", md->RecNo(), rows);
    return 1;
  }
  Report("scroll (focus row by row, the dataset following, a screen of texts shown)", focus, rows);
  form.reset();

  // The pack's module alone into a new script.
  const int regs = rows < 1000 ? 3 : 50;
  const double reg = Best([&] {
    for (int i = 0; i < regs; ++i) {
      TfsScript s(nullptr);
      TDevExprRTTIFunctions m(&s);
    }
  });
  Report("pack registration into a new script", reg, regs);
  return cells > 0 ? 0 : 1;
}
