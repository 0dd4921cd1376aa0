/*
 * Describes the menu classes to scripts as tables of small handlers and registers them in one
 * loop. A handler turns the untyped instance into its menu class, converts the script arguments,
 * calls the platform object and answers a script value. The constructor walks kClasses, and each
 * row leads fsAddClass to the member table of that class.
 */
#include "scriptlib/standard/fs_imenusrtti.h"

#include <cmath>

#include "platform/ui/ImgList.h"
#include "platform/ui/Menus.h"
#include "scriptlib/standard/fs_idecls.h"
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TfsMenusRTTI, TComponent) {}

namespace {

using namespace fsdecl;
using fsdecl::Int;  // over the run-time library's Int(Extended)

// The kMenuItem handlers reach their instance through here, so a call on a nil reference raises
// before a menu item is touched.
TMenuItem& Item(TSelf i) { return fsSelf<TMenuItem>(i); }

// The lambdas capture nothing, which lets them convert to the plain function pointers in
// TfsMemberDecl. Those pointers must return a Variant, so procedures answer kNone.
const TfsMemberDecl kMenuItem[] = {
    fsMethod(u"procedure Add(Item: TMenuItem)",
             [](TSelf i, TCall c) {
               Item(i).Add(&fsArgRef<TMenuItem>(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure Clear",
             [](TSelf i, TCall) {
               Item(i).Clear();
               return kNone;
             }),
    fsMethod(u"procedure Delete(Index: Integer)",
             [](TSelf i, TCall c) {
               Item(i).Delete(fsInt(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure Insert(Index: Integer; Item: TMenuItem)",
             [](TSelf i, TCall c) {
               Item(i).Insert(fsInt(c, 0), &fsArgRef<TMenuItem>(c, 1));
               return kNone;
             }),
    fsMethod(u"procedure Remove(Item: TMenuItem)",
             [](TSelf i, TCall c) {
               Item(i).Remove(&fsArgRef<TMenuItem>(c, 0));
               return kNone;
             }),
    fsMethod(u"function GetParentMenu: TMenu", [](TSelf i, TCall) { return Obj(Item(i).GetParentMenu()); }),
    fsEvent(u"OnClick", fsEventClass<TfsNotifyEvent>()),
    fsProperty(u"Count", u"Integer", [](TSelf i) { return Int(Item(i).Count()); }),
    fsDefaultProperty(u"Items", u"Integer", u"TMenuItem",
                      [](TSelf i, TCall c) { return Obj(Item(i).Items(fsInt(c, 0))); }),
};

// TMenu's Items() gives an item, and the index picks among that item's children.
const TfsMemberDecl kMenu[] = {
    fsIndexProperty(u"Items", u"Integer", u"TMenuItem",
                    [](TSelf i, TCall c) { return Obj(fsSelf<TMenu>(i).Items()->Items(fsInt(c, 0))); }),
};

TPopupMenu& Popup(TSelf i) { return fsSelf<TPopupMenu>(i); }

int32_t ScreenCoord(double v) {
  if (!std::isfinite(v) || v < INT32_MIN || v > INT32_MAX) throw ERangeError(u"Popup position out of range");
  return static_cast<int32_t>(std::lround(v));
}

const TfsMemberDecl kPopupMenu[] = {
    fsEvent(u"OnPopup", fsEventClass<TfsNotifyEvent>()),
    fsMethod(u"procedure Popup(X, Y: Extended)",
             [](TSelf i, TCall c) {
               Popup(i).Popup(ScreenCoord(fsFloat(c, 0)), ScreenCoord(fsFloat(c, 1)));
               return kNone;
             }),
    fsProperty(
        u"PopupComponent", u"TComponent", [](TSelf i) { return Obj(Popup(i).PopupComponent()); },
        [](TSelf i, const Variant& v) { Popup(i).SetPopupComponent(ValueAs<TComponent>(v)); }),
    fsProperty(
        u"Images", u"TCustomImageList", [](TSelf i) { return Obj(Popup(i).Images()); },
        [](TSelf i, const Variant& v) { Popup(i).SetImages(ValueAs<TCustomImageList>(v)); }),
};

// Rows are registered from top to bottom, so TMenu has been added by the time TPopupMenu names it
// as its ancestor.
const TfsClassDecl kClasses[] = {
    {&TCustomImageList::StaticClass, u"TComponent", {}},
    {&TMenuItem::StaticClass, u"TComponent", kMenuItem},
    {&TMenu::StaticClass, u"TComponent", kMenu},
    {&TPopupMenu::StaticClass, u"TMenu", kPopupMenu},
};

}  // namespace

TfsMenusRTTIFunctions::TfsMenusRTTIFunctions(TfsScript* AScript) : TfsRTTIModule(AScript) {
  AScript->AddType(u"TPopupAlignment", fvtInt);
  for (const TfsClassDecl& c : kClasses) fsAddClass(AScript, c);
}

}  // namespace qd4
