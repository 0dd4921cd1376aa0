// TStandardView: what a control that paints itself offers a window backend
// so that it is shown as the nearest standard widget instead of its raster.
//
// The user-interface pack's controls live above this library; each one that
// has a standard look (a grid as a table, a tree list as a tree, an editor as
// a line edit, check box, combo box, date or spin box, a page control as a
// tab bar) implements this interface.  The backend reads what to show through
// the View* queries and hears of changes through the control's ccText,
// ccItems and ccState notifications; the user's gestures on the widget go to
// the entry points of UserInput.h, which hand them to the ViewUser* methods
// here after their checks, so a form behaves the same headless.
//
// Rows of a table and nodes of a tree are counted in display order; a tree's
// nodes are listed parents first, each with its level (0 for the top), and
// named by that absolute index.
#pragma once

#include <vector>

#include "platform/rtl/Types.h"
#include "platform/rtl/Variant.h"
#include "platform/ui/UITypes.h"

namespace qd4 {

class TControl;
class TCustomImageList;

enum class TStandardViewKind : uint8_t {
  None,  // nothing standard: the control's raster is shown
  Table,
  Tree,
  Edit,
  Memo,
  Check,
  Combo,
  Date,
  Spin,
  ButtonEdit,
  Tabs
};

// Which tabs show a close button.
enum class TTabCloseButtons : uint8_t { None, ActiveTab, EveryTab, ActiveAndHotTabs };

class TStandardView {
 public:
  virtual ~TStandardView() = default;
  virtual TStandardViewKind StandardViewKind() const = 0;

  // ---- tables and trees: columns ----
  virtual int ViewColumnCount() const { return 0; }
  virtual UnicodeString ViewColumnCaption(int /*Col*/) const { return {}; }
  virtual int32_t ViewColumnWidth(int /*Col*/) const { return 64; }
  virtual bool ViewHeaderVisible() const { return true; }

  // ---- tables: rows in display order ----
  virtual int ViewRowCount() const { return 0; }
  virtual UnicodeString ViewCellText(int /*Row*/, int /*Col*/) const { return {}; }
  // -1 for none.
  virtual int ViewFocusedRow() const { return -1; }
  virtual int ViewFocusedColumn() const { return -1; }
  // The control editing a cell in place, nullptr while none is: a child of
  // this control that offers a standard view of its own (an editor), shown
  // over the cell (Row, Col), with the focus.  It takes the user's input
  // like any editor, and its keys Enter, Escape and Tab end or move the edit.
  virtual TControl* ViewCellEditor(int& /*Row*/, int& /*Col*/) const { return nullptr; }

  // ---- trees: nodes parents first ----
  virtual int ViewNodeCount() const { return 0; }
  virtual int ViewNodeLevel(int /*Node*/) const { return 0; }
  virtual UnicodeString ViewNodeText(int /*Node*/, int /*Col*/) const { return {}; }
  virtual bool ViewNodeExpanded(int /*Node*/) const { return false; }
  virtual int ViewFocusedNode() const { return -1; }

  // ---- editors ----
  // The value as the editor shows it.
  virtual UnicodeString ViewText() const { return {}; }
  virtual bool ViewReadOnly() const { return false; }
  // A check box's caption and state.
  virtual UnicodeString ViewCaption() const { return {}; }
  virtual bool ViewChecked() const { return false; }
  // A combo box's items, and whether text may be typed.
  virtual std::vector<UnicodeString> ViewItems() const { return {}; }
  virtual bool ViewEditable() const { return true; }
  // A date or a number (Empty for none), a spin box's range and step.
  virtual Variant ViewValue() const { return {}; }
  virtual double ViewMinValue() const { return 0; }
  virtual double ViewMaxValue() const { return 0; }
  virtual double ViewIncrement() const { return 1; }
  virtual int ViewDecimals() const { return 0; }

  // ---- tabs ----
  virtual int ViewTabCount() const { return 0; }
  virtual UnicodeString ViewTabCaption(int /*Tab*/) const { return {}; }
  virtual UnicodeString ViewTabHint(int /*Tab*/) const { return {}; }
  virtual bool ViewTabVisible(int /*Tab*/) const { return true; }
  virtual int32_t ViewTabImage(int /*Tab*/) const { return -1; }
  // Where the control itself places the tab (a backend that draws its own
  // tab row points there to tell the control which tab the pointer is on).
  virtual TRect ViewTabRect(int /*Tab*/) const { return {}; }
  virtual int ViewActiveTab() const { return -1; }
  virtual TCustomImageList* ViewImages() const { return nullptr; }
  virtual bool ViewHotTrack() const { return false; }
  virtual TTabCloseButtons ViewCloseButtons() const { return TTabCloseButtons::None; }
  virtual bool ViewTabHasCloseButton(int /*Tab*/) const { return false; }

  // ---- the user's gestures (called by UserInput.h after its checks) ----
  // A table's cell clicked (Col < 0: the row's header); answers false when
  // the control has no such cell, which the entry point reports.
  virtual bool ViewUserSelectCell(int /*Col*/, int /*Row*/) { return false; }
  // A table's cell double-clicked, which picks it and opens its editor
  // when the cell can be edited; answers false when there is no such cell.
  virtual bool ViewUserEditCell(int /*Col*/, int /*Row*/) { return false; }
  // A column's header clicked.
  virtual bool ViewUserColumnClick(int /*Col*/) { return false; }
  // A tree's node, a combo box's item or a tab picked.
  virtual bool ViewUserSelect(int /*Index*/) { return false; }
  virtual bool ViewUserExpand(int /*Node*/, bool /*Expand*/) { return false; }
  // A value picked (a date, a spin box's number).
  virtual bool ViewUserValue(const Variant& /*Value*/) { return false; }
  // An editor's button (Index from 0), a tab's close button.
  virtual bool ViewUserButton(int /*Index*/) { return false; }
  virtual bool ViewUserCloseTab(int /*Tab*/) { return false; }
};

}  // namespace qd4
