// The user's input: the entry points through which every backend hands a
// click, a key, typed text, a selection, a closed window, a mouse move, a tick
// or a paint to the model.  The headless backend calls them from its script of
// actions, a window backend from its toolkit's signals, so a form behaves the
// same under both.
//
// Each entry point does what the user's gesture does on the platform: a click
// focuses a focusable control and raises OnMouseDown, the control's click
// (OnClick, a button's modal result, a check box's toggle) and OnMouseUp; a key
// goes to the form first when it has KeyPreview, then to the control, and Tab,
// Enter, Escape and menu shortcuts do their navigation.  Input that the user
// could not give (a hidden or disabled control, a form under a modal form, an
// index outside a list) raises EUserInput with the reason, and nothing happens.
// Clicks and mouse gestures on a control that a form designer designs go to
// the designer instead (DesignerHook.h).
#pragma once

#include "platform/classes/Component.h"
#include "platform/rtl/Types.h"
#include "platform/rtl/Variant.h"
#include "platform/ui/UITypes.h"

namespace qd4 {

class TControl;
class TWinControl;
class TCustomForm;
class TTimer;
class TSplitter;
struct TMessage;

QD4_DECLARE_EXCEPTION(EUserInput, Exception)

// True when the user can reach the control now (shown, enabled up to its form,
// the form not under a modal form); Why receives the reason otherwise.
bool CanTakeInput(const TControl* Control, UnicodeString* Why = nullptr);

// A control (at its centre), a menu item, a tool button.
void UserClick(TComponent* Target);
void UserDblClick(TControl* Target);
// Key down, the character it types (when it types one and nothing consumed the
// key) and key up.  Target nullptr: the active form's focused control.  Char
// is the character the key types on the user's keyboard (0: none); -1 takes
// it from the key as a US keyboard types it, as scripted keys do.  Answers
// true when the model used the key up (a handler cleared it, it did its
// navigation or shortcut, or it typed a character); a window backend leaves
// any other key (caret moves, clipboard keys) to its toolkit's control.
bool UserKey(TWinControl* Target, uint16_t Key, TShiftState Shift = 0, int32_t Char = -1);
// A key message that the application's queue hands to a control (posted, as
// EmulateKey does), taken as the platform's message loop takes one: WM_KEYDOWN
// as the user's key down (the form's preview, OnKeyDown, the dialog keys and
// the character the key types), WM_KEYUP as its key up, without Shift.  False,
// with nothing done, for another message or a control the user cannot reach
// now; its window procedure then gets the message as it stands.
bool QueuedKeyMessage(TWinControl* Target, const TMessage& Message);
// Each character as a key press; an edit, memo or combo box that gets the
// character inserts it at the caret (#8 deletes the one before).
void UserType(TWinControl* Target, UnicodeStringView Text);
// The whole text at once, as a paste that replaces it.
void UserSetText(TWinControl* Target, const UnicodeString& Text);
// The item at Index of a list or combo box, a page or tab, a tree node (its
// absolute index) or a list view item.
void UserSelect(TControl* Target, int32_t Index);
// The same by the item's text (a page's caption, a node's text).
void UserSelectText(TControl* Target, const UnicodeString& Text);
// A check list box's item toggled.
void UserCheckItem(TControl* Target, int32_t Index);
// A string grid's cell.
void UserSelectCell(TControl* Target, int32_t Col, int32_t Row);
// A table's cell double-clicked: the cell is picked and, when it can be
// edited, its editor opens in place with the focus (StandardViews.h).
void UserEditCell(TControl* Target, int32_t Col, int32_t Row);
// The form's close button.
void UserClose(TCustomForm* Form);
void UserMouseDown(TControl* Target, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
void UserMouseMove(TControl* Target, TShiftState Shift, int32_t X, int32_t Y);
void UserMouseUp(TControl* Target, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
// The pointer as a window system reports it, for window backends.  A button
// released over the control it went down on: the control's click (left
// button), then what UserMouseUp does.  The second press of a double-click:
// OnDblClick, then OnMouseDown with ssDouble.
void UserMouseClick(TControl* Target, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
void UserMouseDblClick(TControl* Target, TShiftState Shift, int32_t X, int32_t Y);
// The window's edge dragged to a new size.
void UserResize(TControl* Target, int32_t Width, int32_t Height);
void UserFocus(TWinControl* Target);
// A scroll bar's or track bar's thumb moved.
void UserScroll(TControl* Target, int32_t Position);
// A date picker's or calendar's value picked.
void UserDate(TControl* Target, TDateTime Value);
// An editor's value picked as its spin buttons, calendar or check mark pick it
// (a control of the pack that shows as a standard editor, StandardViews.h).
void UserPickValue(TControl* Target, const Variant& Value);
// An editor's button (from 0), as a button edit shows them.
void UserEditButton(TControl* Target, int32_t Index);
// A tab's close button.
void UserCloseTab(TControl* Target, int32_t Index);
// A splitter dragged by Delta pixels.
void UserDragSplitter(TSplitter* Target, int32_t Delta);
// A tree node expanded or collapsed (its absolute index).
void UserExpand(TControl* Target, int32_t Index, bool Expand);
// A list view's column header.
void UserColumnClick(TControl* Target, int32_t Index);
// The window became the active one.
void UserActivate(TCustomForm* Form);
// A timer's interval passed.
void UserTimer(TTimer* Timer);
// The backend repaints a control that paints itself (its PaintRaster holds the picture).
void UserPaint(TControl* Target);

// Virtual-key codes by name ("VK_RETURN", "F5", "A") and back; -1 when unknown.
int32_t VirtualKeyByName(UnicodeStringView Name);
UnicodeString VirtualKeyName(uint16_t Key);

}  // namespace qd4
