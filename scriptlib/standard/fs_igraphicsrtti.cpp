/*
 * Lets scripts draw and handle pictures, by binding the platform's drawing classes to Pascal
 * declarations held in constant tables. A call arrives with an instance handle and an argument
 * list; the matching function casts the handle, reads the arguments by position and forwards to
 * the canvas, graphic or picture. The constructor fills the script in a fixed order: colour
 * constants, then enumerations, then the classes. Colour values travel as plain integers
 * throughout, both as constants and as pixels.
 */
#include "scriptlib/standard/fs_igraphicsrtti.h"

#include "platform/ui/Bitmap.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Metafile.h"
#include "platform/ui/Picture.h"
#include "scriptlib/standard/fs_idecls.h"
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TfsGraphicsRTTI, TComponent) {}

namespace {

using namespace fsdecl;
using fsdecl::Int;  // over the run-time library's Int(Extended)

// Shared constructor body for classes that need no arguments. fsConstructed supplies the instance
// that belongs to this call, and its address is returned to the script as an object value.
Variant Create(TSelf i, TCall c) { return Obj(&fsConstructed(i, c)); }

// One table serves TFont, TPen and TBrush, since their constructor is the sole member they add
// here.
const TfsMemberDecl kCreate[] = {
    fsConstructor(u"constructor Create", Create),
};

TCanvas& Cv(TSelf i) { return fsSelf<TCanvas>(i); }

// Drawing calls with coordinates as separate integers. TMetafileCanvas is linked to TCanvas and so
// shares these rows, apart from the constructor, which it declares anew.
const TfsMemberDecl kCanvas[] = {
    fsConstructor(u"constructor Create", Create),
    fsMethod(u"procedure Draw(X, Y: Integer; Graphic: TGraphic)",
             [](TSelf i, TCall c) {
               Cv(i).Draw(fsInt(c, 0), fsInt(c, 1), fsArg<TGraphic>(c, 2));
               return kNone;
             }),
    fsMethod(u"procedure Ellipse(X1, Y1, X2, Y2: Integer)",
             [](TSelf i, TCall c) {
               Cv(i).Ellipse(fsInt(c, 0), fsInt(c, 1), fsInt(c, 2), fsInt(c, 3));
               return kNone;
             }),
    fsMethod(u"procedure LineTo(X, Y: Integer)",
             [](TSelf i, TCall c) {
               Cv(i).LineTo(fsInt(c, 0), fsInt(c, 1));
               return kNone;
             }),
    fsMethod(u"procedure MoveTo(X, Y: Integer)",
             [](TSelf i, TCall c) {
               Cv(i).MoveTo(fsInt(c, 0), fsInt(c, 1));
               return kNone;
             }),
    fsMethod(u"procedure Rectangle(X1, Y1, X2, Y2: Integer)",
             [](TSelf i, TCall c) {
               Cv(i).Rectangle(fsInt(c, 0), fsInt(c, 1), fsInt(c, 2), fsInt(c, 3));
               return kNone;
             }),
    fsMethod(u"procedure RoundRect(X1, Y1, X2, Y2, X3, Y3: Integer)",
             [](TSelf i, TCall c) {
               Cv(i).RoundRect(fsInt(c, 0), fsInt(c, 1), fsInt(c, 2), fsInt(c, 3), fsInt(c, 4), fsInt(c, 5));
               return kNone;
             }),
    fsMethod(u"procedure StretchDraw(X1, Y1, X2, Y2: Integer; Graphic: TGraphic)",
             [](TSelf i, TCall c) {
               // The script passes four numbers in place of a rectangle, which is put together
               // here. StretchDraw(0, 0, 100, 50, G) gives the rectangle 0, 0, 100, 50 and takes
               // the graphic from index 4.
               Cv(i).StretchDraw(TRect{fsInt(c, 0), fsInt(c, 1), fsInt(c, 2), fsInt(c, 3)}, fsArg<TGraphic>(c, 4));
               return kNone;
             }),
    fsMethod(u"function TextHeight(const Text: string): Integer",
             [](TSelf i, TCall c) { return Int(Cv(i).TextHeight(fsStr(c, 0))); }),
    fsMethod(u"procedure TextOut(X, Y: Integer; const Text: string)",
             [](TSelf i, TCall c) {
               Cv(i).TextOut(fsInt(c, 0), fsInt(c, 1), fsStr(c, 2));
               return kNone;
             }),
    fsMethod(u"function TextWidth(const Text: string): Integer",
             [](TSelf i, TCall c) { return Int(Cv(i).TextWidth(fsStr(c, 0))); }),
    fsIndexProperty(
        u"Pixels", u"Integer, Integer", u"TColor",
        [](TSelf i, TCall c) { return Int(Cv(i).Pixels(fsInt(c, 0), fsInt(c, 1))); },
        [](TSelf i, TCall c) {
          // The two indexes come first and the assigned value last: Pixels[3, 4] := clRed arrives
          // as 3, 4 and the colour number, which is cast back to TColor.
          Cv(i).SetPixels(fsInt(c, 0), fsInt(c, 1), static_cast<TColor>(fsInt(c, 2)));
          return kNone;
        }),
};

TGraphic& Gr(TSelf i) { return fsSelf<TGraphic>(i); }

// TMetafile and TBitmap are linked to TGraphic, so loading, saving and size reach them from here.
// Height and Width can be set, unlike those of TPicture below.
const TfsMemberDecl kGraphic[] = {
    fsConstructor(u"constructor Create", Create),
    fsMethod(u"procedure LoadFromFile(const Filename: string)",
             [](TSelf i, TCall c) {
               Gr(i).LoadFromFile(fsStr(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure SaveToFile(const Filename: string)",
             [](TSelf i, TCall c) {
               Gr(i).SaveToFile(fsStr(c, 0));
               return kNone;
             }),
    fsProperty(
        u"Height", u"Integer", [](TSelf i) { return Int(Gr(i).Height()); },
        [](TSelf i, const Variant& v) { Gr(i).SetHeight(v.AsInteger()); }),
    fsProperty(
        u"Width", u"Integer", [](TSelf i) { return Int(Gr(i).Width()); },
        [](TSelf i, const Variant& v) { Gr(i).SetWidth(v.AsInteger()); }),
};

TPicture& Pic(TSelf i) { return fsSelf<TPicture>(i); }

// There is no constructor row for pictures, and both sizes are read-only, having getters alone.
const TfsMemberDecl kPicture[] = {
    fsMethod(u"procedure LoadFromFile(const Filename: string)",
             [](TSelf i, TCall c) {
               Pic(i).LoadFromFile(fsStr(c, 0));
               return kNone;
             }),
    fsMethod(u"procedure SaveToFile(const Filename: string)",
             [](TSelf i, TCall c) {
               Pic(i).SaveToFile(fsStr(c, 0));
               return kNone;
             }),
    fsProperty(u"Height", u"Integer", [](TSelf i) { return Int(Pic(i).Height()); }),
    fsProperty(u"Width", u"Integer", [](TSelf i) { return Int(Pic(i).Width()); }),
};

// A metafile canvas has no instance before its constructor (it is made only
// from its metafile).
const TfsMemberDecl kMetafileCanvas[] = {
    fsConstructor(u"constructor Create(AMetafile: TMetafile; ReferenceDevice: Integer)",
                  [](TSelf, TCall c) {
                    // The handle is ignored and the object is made here, because it needs its
                    // metafile from the first argument. The new pointer goes straight into the
                    // returned value; this code keeps no copy and does not delete it.
                    return Obj(new TMetafileCanvas(&fsArgRef<TMetafile>(c, 0), static_cast<uint32_t>(fsInt(c, 1))));
                  }),
};

// Without a setter a script can draw on the bitmap's canvas but cannot put another in its place.
const TfsMemberDecl kBitmap[] = {
    fsProperty(u"Canvas", u"TCanvas", [](TSelf i) { return Obj(fsSelf<TBitmap>(i).Canvas()); }),
};

// Parents that appear here stand before their children: TGraphic before TMetafile and TBitmap,
// TCanvas before TMetafileCanvas. The constructor adds the rows in this order.
const TfsClassDecl kClasses[] = {
    {&TFont::StaticClass, u"TPersistent", kCreate},     {&TPen::StaticClass, u"TPersistent", kCreate},
    {&TBrush::StaticClass, u"TPersistent", kCreate},    {&TCanvas::StaticClass, u"TPersistent", kCanvas},
    {&TGraphic::StaticClass, u"TPersistent", kGraphic}, {&TPicture::StaticClass, u"TPersistent", kPicture},
    {&TMetafile::StaticClass, u"TGraphic", {}},         {&TMetafileCanvas::StaticClass, u"TCanvas", kMetafileCanvas},
    {&TBitmap::StaticClass, u"TGraphic", kBitmap},
};

}  // namespace

void TfsGraphicsRTTIFunctions::AddColorConst(const UnicodeString& Name) {
  TColor c;
  // The colour variable has no value until the lookup succeeds, so it must not be read outside
  // this condition. The constant is a signed 32-bit integer, so a colour with its top bit set
  // appears to scripts as a negative number.
  if (IdentToColor(Name, c)) Script()->AddConst(Name, u"Integer", Variant(int32_t(c)));
}

TfsGraphicsRTTIFunctions::TfsGraphicsRTTIFunctions(TfsScript* AScript) : TfsRTTIModule(AScript) {
  // Just the name is passed on; AddColorConst looks the value up itself, so it works the same for
  // a single name given by a caller.
  for (const auto& [name, color] : ColorNames()) AddColorConst(name);
  AScript->AddEnumSet(u"TFontStyles", u"fsBold, fsItalic, fsUnderline, fsStrikeout");
  AScript->AddEnum(u"TFontPitch", u"fpDefault, fpVariable, fpFixed");
  AScript->AddEnum(u"TPenStyle", u"psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame");
  // The list is one string joined from two literals. The comma and space that end the first piece
  // must stay, or pmMergeNotPen and pmMaskNotPen would run together into one name.
  AScript->AddEnum(u"TPenMode",
                   u"pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot, pmMergeNotPen, "
                   u"pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor");
  AScript->AddEnum(u"TBrushStyle",
                   u"bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross");
  for (const TfsClassDecl& c : kClasses) fsAddClass(AScript, c);
}

}  // namespace qd4
