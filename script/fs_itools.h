// Type rules, literal and declaration texts, position texts, argument lists.
//
// TypesCompatible(target, source), by the target's kind:
//   fvtInt, fvtInt64  Int, Float, Variant, Enum, Int64
//   fvtBool           Bool, Variant
//   fvtFloat          Int, Float, Variant
//   fvtChar, fvtString Char, String, Variant
//   fvtClass          Variant; Class when ClassInherits(target, source)
//   fvtArray          Array, Variant
//   fvtVariant        every kind
//   fvtEnum           Int, Variant, Int64; Enum of the same type name (any case)
//   fvtConstructor    none
// AssignCompatible is the same, except that an Int target refuses a Float.
//
// Declaration texts ("function Format(Fmt: String; Args: array): String",
// "procedure DecodeDate(Date: TDateTime; var Year, Month, Day: Word)",
// "macrofunction IIF(...)") are parsed tolerantly: a comma may separate
// parameter groups, the result type is the word after the last ":" of the
// whole text, a default may be a number, a quoted text, "-" and a number, or
// the name of a symbol whose value is taken (Null when unknown); a quote that
// is never closed gives a Null default and ends the list.  Any other
// malformed text raises Exception SInvalidDeclaration + the text.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "platform/rtl/Format.h"
#include "script/fs_isymbols.h"
#include "script/fs_parser.h"

namespace qd4 {

class TfsScript;
class TfsXMLItem;

struct TfsTypeRec {
  TfsVarType Typ;
  UnicodeString TypeName;
};

// The kind of the symbol Name in Script and its parents; fvtClass for none.
TfsVarType TypeNameToVarType(const UnicodeString& Name, TfsScript* Script);
bool ClassInherits(const UnicodeString& TargetName, const UnicodeString& SourceName, TfsScript* Script);
bool TypesCompatible(const TfsTypeRec& Target, const TfsTypeRec& Source, TfsScript* Script);
bool AssignCompatible(TfsCustomVariable* Target, TfsCustomVariable* Source, TfsScript* Script);

// "" -> Null; 'text' -> text between the first and last character; integer
// text (sign, "$" hex) -> Integer, or Int64 above 2147483647; otherwise a
// floating text with "." as decimal point (EConvertError when it is none).
Variant ParseLiteral(const UnicodeString& Text);

// A descriptor of the routine the text declares: name, result type name and
// kind, macro mark and the parameters as its items.
std::unique_ptr<TfsCustomVariable> ParseMethodSyntax(const UnicodeString& Syntax, TfsScript* Script);
// The routine's name in a declaration text as ParseMethodSyntax reads it (the
// word after the first), without parsing the rest; empty when there is none.
UnicodeStringView fsDeclaredName(UnicodeStringView Syntax, bool Extended);
// True for a "function" text (a "macrofunction" included).
bool fsIsFunctionSyntax(const UnicodeString& Syntax);

// "12:5" -> Y 12, X 5; "" -> (0, 0); other text raises EConvertError.
TfsPoint SourcePosToPoint(const UnicodeString& Pos);

// One argument of a native formatting routine as a script value.
Variant ConstToVariant(const TFormatArg& Element);
// The elements of a one-dimensional script array as native arguments: integers
// up to 32 bits, floating and date values as Extended, Booleans, Int64,
// strings (one-byte strings cut to 255 characters); Null, Empty and other kinds
// become the integer 0.  The vector owns everything it holds.
std::vector<TFormatArg> VariantArrayToConstArray(const Variant& Values);
inline void FreeConstArray(std::vector<TFormatArg>& Elements) { Elements.clear(); }

// Fills Root with the children Functions, Classes, Types, Variables and Constants
// describing the script's own symbols.
void BuildScriptContentsXML(TfsScript* Script, TfsXMLItem* Root, bool FunctionsOnly);

}  // namespace qd4
