/*
 * Publishes the imaging classes to the script engine. Each member table pairs Pascal declarations
 * with lambdas that turn the engine's instance handle into the C++ object and forward the call;
 * kClasses ties the tables to their classes and parent names. Constructing TImageEnRTTIFunctions
 * adds the enumeration set and then these classes to one script, while RegisterImageEnClasses
 * needs no script and registers the component classes. Events travel the other way, with
 * fsViewChangeEvent handing the arguments to a script handler.
 */
#include "scriptlib/packs/ImageEn_RTTI.h"

#include "scriptlib/packs/ImageEn.h"
#include "scriptlib/standard/fs_idecls.h"
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4 {

namespace {

using namespace fsdecl;
using fsdecl::Int;  // over the run-time library's Int(Extended)

TIEBaseBitmap& Bmp(TSelf i) { return fsSelf<TIEBaseBitmap>(i); }
TIOParamsVals& Par(TSelf i) { return fsSelf<TIOParamsVals>(i); }
TImageEnIO& IO(TSelf i) { return fsSelf<TImageEnIO>(i); }
TImageEnProc& Proc(TSelf i) { return fsSelf<TImageEnProc>(i); }
TImageEnView& View(TSelf i) { return fsSelf<TImageEnView>(i); }

// Without setters, scripts can only read the size; TIEBitmap has an empty table and gets both
// members through its parent.
const TfsMemberDecl kBaseBitmap[] = {
    fsProperty(u"Width", u"Integer", [](TSelf i) { return Int(Bmp(i).Width()); }),
    fsProperty(u"Height", u"Integer", [](TSelf i) { return Int(Bmp(i).Height()); }),
};

// Dpi stands for two fields: reading gives DpiX, while writing 300 sets DpiX and DpiY to 300.
// Assignments are stored as given, so a PNG_Compression of 20 stays 20 here and is cut to 9 only
// in png::Encode.
const TfsMemberDecl kParams[] = {
    fsProperty(
        u"Width", u"Integer", [](TSelf i) { return Int(Par(i).Width); },
        [](TSelf i, const Variant& v) { Par(i).Width = v.AsInteger(); }),
    fsProperty(
        u"Height", u"Integer", [](TSelf i) { return Int(Par(i).Height); },
        [](TSelf i, const Variant& v) { Par(i).Height = v.AsInteger(); }),
    fsProperty(
        u"Dpi", u"Integer", [](TSelf i) { return Int(Par(i).Dpi()); },
        [](TSelf i, const Variant& v) { Par(i).SetDpi(v.AsInteger()); }),
    fsProperty(
        u"FileType", u"Integer", [](TSelf i) { return Int(Par(i).FileType); },
        [](TSelf i, const Variant& v) { Par(i).FileType = v.AsInteger(); }),
    fsProperty(
        u"J2000_Rate", u"Double", [](TSelf i) { return Variant(Par(i).J2000_Rate); },
        [](TSelf i, const Variant& v) { Par(i).J2000_Rate = v.AsDouble(); }),
    fsProperty(
        u"PNG_Compression", u"Integer", [](TSelf i) { return Int(Par(i).PNG_Compression); },
        [](TSelf i, const Variant& v) { Par(i).PNG_Compression = v.AsInteger(); }),
};

const TfsMemberDecl kIO[] = {
    fsProperty(u"Params", u"TIOParamsVals", [](TSelf i) { return Obj(IO(i).Params()); }),
    fsMethod(u"procedure LoadFromStream(Stream: TStream)",
             [](TSelf i, TCall c) {
               IO(i).LoadFromStream(fsArgRef<TStream>(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure SaveToStream(Stream: TStream; FileType: Integer)",
             [](TSelf i, TCall c) {
               IO(i).SaveToStream(fsArgRef<TStream>(c, 0), fsInt(c, 1));
               return kNone;
             }),
    fsMethod(u"procedure LoadFromFile(const FileName: String)",
             [](TSelf i, TCall c) {
               // The script declaration has no format parameter, so -1 is passed and the content
               // decides; SaveToFile below does likewise with the extension.
               IO(i).LoadFromFile(fsStr(c, 0), -1);
               return kNone;
             }),
    fsMethod(u"procedure SaveToFile(const FileName: String)",
             [](TSelf i, TCall c) {
               IO(i).SaveToFile(fsStr(c, 0), -1);
               return kNone;
             }),
    fsMethod(u"procedure PrintImage(MarginLeft, MarginTop, MarginRight, MarginBottom: double; VerticalPos, "
             u"HorizontalPos, Size: integer; SpecWidth, SpecHeight, GammaCorrection: double)",
             [](TSelf i, TCall c) {
               // Positions follow the declaration: 0 to 3 are the margins, 4 to 6 the integers, 7
               // to 9 the last doubles. Changing one side alone would shift the values.
               IO(i).PrintImage(fsFloat(c, 0), fsFloat(c, 1), fsFloat(c, 2), fsFloat(c, 3), fsInt(c, 4), fsInt(c, 5),
                                fsInt(c, 6), fsFloat(c, 7), fsFloat(c, 8), fsFloat(c, 9));
               return kNone;
             }),
};

// Defaults are written in the declaration text, and the handlers read their positions without
// asking how many arguments came, so they count on the engine to fill in the rest. Keep the text
// in step with the C++ defaults: FilterType 0 is rfNone.
const TfsMemberDecl kProc[] = {
    fsMethod(u"procedure Resample(NewWidth, NewHeight: integer; FilterType: Integer = 0)",
             [](TSelf i, TCall c) {
               Proc(i).Resample(fsInt(c, 0), fsInt(c, 1), fsInt(c, 2));
               return kNone;
             }),
    fsMethod(u"procedure PasteFromClipboard",
             [](TSelf i, TCall) {
               Proc(i).PasteFromClipboard();
               return kNone;
             }),
    fsMethod(u"function IsClipboardAvailable: boolean",
             [](TSelf i, TCall) { return Variant(Proc(i).IsClipboardAvailable()); }),
    fsProperty(u"AttachedIEBitmap", u"TIEBitmap", [](TSelf i) { return Obj(Proc(i).AttachedIEBitmap()); }),
    fsMethod(u"procedure CropSel(TransparencyOnly: Boolean = False)",
             [](TSelf i, TCall c) {
               Proc(i).CropSel(fsBool(c, 0));
               return kNone;
             }),
    fsMethod(u"function SelCopyToClip(UseInternalFormat: Boolean = True): Boolean",
             [](TSelf i, TCall c) { return Variant(Proc(i).SelCopyToClip(fsBool(c, 0))); }),
    fsMethod(u"procedure SelPasteFromClip(MergeAlpha: Boolean = true; MaintainAspectRatio: Boolean = false)",
             [](TSelf i, TCall c) {
               Proc(i).SelPasteFromClip(fsBool(c, 0), fsBool(c, 1));
               return kNone;
             }),
};

// IO and Proc have no setters and hand out objects the view owns. Zoom goes through SetZoom, so a
// script's assignment gets the same lower limit and change event as C++ code.
const TfsMemberDecl kView[] = {
    fsProperty(u"IO", u"TImageEnIO", [](TSelf i) { return Obj(View(i).IO()); }),
    fsProperty(u"Proc", u"TImageEnProc", [](TSelf i) { return Obj(View(i).Proc()); }),
    fsProperty(
        u"Zoom", u"Double", [](TSelf i) { return Variant(View(i).Zoom()); },
        [](TSelf i, const Variant& v) { View(i).SetZoom(v.AsDouble()); }),
    fsEvent(u"OnViewChange", fsEventClass<TfsViewChangeEvent>()),
    fsMethod(u"procedure Clear",
             [](TSelf i, TCall) {
               View(i).Clear();
               return kNone;
             }),
    fsMethod(u"procedure DeSelect",
             [](TSelf i, TCall) {
               View(i).DeSelect();
               return kNone;
             }),
    fsMethod(u"procedure Assign(Source: TObject)",
             [](TSelf i, TCall c) {
               View(i).Assign(fsArg<TObject>(c, 0));
               return kNone;
             }),
};

const TfsMemberDecl kDBView[] = {
    fsMethod(u"procedure LoadPicture",
             [](TSelf i, TCall) {
               fsSelf<TImageEnDBView>(i).LoadPicture();
               return kNone;
             }),
};

// The constructor adds the entries from first to last. Here imaging parents stand before their
// descendants, and a class used as a property type, such as TIOParamsVals in kIO, before the class
// with that property; keep new entries in that order.
const TfsClassDecl kClasses[] = {
    {&TIEBaseBitmap::StaticClass, u"TObject", kBaseBitmap},   {&TIEBitmap::StaticClass, u"TIEBaseBitmap", {}},
    {&TIOParamsVals::StaticClass, u"TObject", kParams},       {&TImageEnIO::StaticClass, u"TComponent", kIO},
    {&TImageEnProc::StaticClass, u"TComponent", kProc},       {&TIEView::StaticClass, u"TCustomControl", {}},
    {&TImageEnView::StaticClass, u"TIEView", kView},          {&TImageEn::StaticClass, u"TImageEnView", {}},
    {&TImageEnDBView::StaticClass, u"TImageEnView", kDBView},
};

}  // namespace

// Leaves out the plain objects (bitmaps and parameters) and the TIEView base.
void RegisterImageEnClasses() {
  RegisterClasses({TImageEnView::StaticClass(), TImageEn::StaticClass(), TImageEnDBView::StaticClass(),
                   TImageEnIO::StaticClass(), TImageEnProc::StaticClass()});
}

TImageEnRTTIFunctions::TImageEnRTTIFunctions(TfsScript* AScript) : TfsRTTIModule(AScript) {
  // The names run in the order of the mi bits: miSelect is third and has the value 4,
  // miMovingScroll twelfth with 2048. A new name belongs at the place of its bit.
  AScript->AddEnumSet(u"TIEMouseInteract",
                      u"miZoom,miScroll,miSelect,miSelectPolygon,miSelectCircle,miSelectZoom,miSelectMagicWand,"
                      u"miSelectLasso,miMoveLayers,miResizeLayers,miRotateLayers,miMovingScroll");
  for (const TfsClassDecl& c : kClasses) fsAddClass(AScript, c);
}

// The arguments go in the order of TIEViewChangeEvent, sender first; a zoom change arrives with
// Change 1.
void fsViewChangeEvent(TfsCustomEvent& e, TObject* Sender, int32_t Change) {
  e.InvokeHandler({fsObjectToValue(Sender), Variant(Change)});
}

}  // namespace qd4
