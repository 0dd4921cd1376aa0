/*
 * Translates table definitions between three forms: the platform's TFieldDefs and TIndexDefs, the
 * Adv lists, and the engine's TABSFieldDefs and TABSIndexDefs with their constraint list. The list
 * converters clear their target and refill it in source order, so equal positions mean the same
 * field, and later steps rely on that. Required flags and value bounds sit on the field in the Adv
 * form but are separate constraints in the engine form, so they are split off one way and folded
 * back the other. Index columns travel as ";" lists of names and sizes, and FillZEVIndexDef turns
 * these into per-column settings. Index definitions must be ready before
 * AdvFieldDefsToZEVFieldDefs runs, because it derives constraints from them too.
 */
#include "db/components/ABSDefConverters.h"

#include "db/components/ABSAdvDefs.h"
#include "db/core/ABSException.h"
#include "db/core/ABSSQLTypes.h"
#include "platform/data/DataSet.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

namespace {

// Strips control characters as well as spaces, since everything up to u' ' counts as blank. For a
// text of blanks only, a reaches b and the result is empty.
UnicodeString TrimBlanks(const UnicodeString& s) {
  size_t a = 0, b = s.size();
  while (a < b && s[a] <= u' ') ++a;
  while (b > a && s[b - 1] <= u' ') --b;
  return s.substr(a, b - a);
}

UnicodeString CommasToSemicolons(UnicodeString s) {
  for (char16_t& c : s)
    if (c == u',') c = u';';
  return s;
}

// Split at ";" keeping empty entries, so that positions line up with columns.
std::vector<UnicodeString> SplitKeepingEmpty(const UnicodeString& Text) {
  std::vector<UnicodeString> r;
  // A blank text means no entries at all, not one empty entry.
  if (TrimBlanks(Text).empty()) return r;
  size_t start = 0;
  for (;;) {
    const size_t end = Text.find(u';', start);
    // Two separators in a row give an empty entry: "10;;20" becomes "10", "", "20", and "10;"
    // becomes "10", "".
    r.push_back(TrimBlanks(Text.substr(start, end == UnicodeString::npos ? UnicodeString::npos : end - start)));
    if (end == UnicodeString::npos) break;
    start = end + 1;
  }
  return r;
}

bool ListHas(const TABSNameList& List, const UnicodeString& Name) {
  for (const UnicodeString& n : List)
    if (AnsiSameText(n, Name)) return true;
  return false;
}

UnicodeString Join(const std::vector<UnicodeString>& Items) {
  UnicodeString r;
  for (size_t i = 0; i < Items.size(); ++i) {
    if (i) r += u';';
    r += Items[i];
  }
  return r;
}

}  // namespace

// Commas and semicolons separate alike: "A,B;C" is split as "A;B;C".
TABSNameList SplitIndexFieldList(const UnicodeString& Text) { return SplitFieldNames(CommasToSemicolons(Text)); }

// Carries name, type and size only. The Required flag is dropped here, whereas
// FieldDefsToAdvFieldDefs keeps it.
void FieldDefsToZEVFieldDefs(const TFieldDefs& FieldDefs, TABSFieldDefs& ZEVFieldDefs) {
  ZEVFieldDefs.Clear();
  for (int i = 0; i < FieldDefs.Count(); ++i) {
    const TFieldDef* f = FieldDefs[i];
    TABSFieldDef* d = ZEVFieldDefs.AddCreated();
    d->SetName(f->Name());
    d->SetFieldDefDataType(FieldTypeToAdvancedFieldType(f->DataType()), f->Size());
  }
}

void FieldDefsToAdvFieldDefs(const TFieldDefs& FieldDefs, TABSAdvFieldDefs& AdvFieldDefs) {
  AdvFieldDefs.Clear();
  for (int i = 0; i < FieldDefs.Count(); ++i) {
    const TFieldDef* f = FieldDefs[i];
    AdvFieldDefs.Add(f->Name(), FieldTypeToAdvancedFieldType(f->DataType()), f->Size(), f->Required());
  }
}

// Narrows to what a TFieldDef is given here: name, type, size and Required. Defaults, value
// bounds, autoincrement and BLOB settings do not survive a trip through this form.
void AdvFieldDefsToFieldDefs(const TABSAdvFieldDefs& AdvFieldDefs, TFieldDefs& FieldDefs) {
  FieldDefs.Clear();
  for (int i = 0; i < AdvFieldDefs.Count(); ++i) {
    const TABSAdvFieldDef* a = AdvFieldDefs[i];
    FieldDefs.Add(a->Name, AdvancedFieldTypeToFieldType(a->DataType), a->Size, a->Required);
  }
}

void AdvFieldDefsToZEVFieldDefs(const TABSAdvFieldDefs& AdvFieldDefs, TABSFieldDefs& ZEVFieldDefs,
                                const TABSIndexDefs& ZEVIndexDefs, bool Temporary, TABSConstraintDefs& ConstraintDefs) {
  ZEVFieldDefs.Clear();
  ConstraintDefs.Clear();
  for (int i = 0; i < AdvFieldDefs.Count(); ++i) {
    const TABSAdvFieldDef* a = AdvFieldDefs[i];
    TABSFieldDef* d = ZEVFieldDefs.AddCreated();
    d->SetName(a->Name);
    d->SetFieldDefDataType(a->DataType, a->Size);
    d->BLOBCompressionAlgorithm = a->BLOBCompressionAlgorithm;
    d->BLOBCompressionMode = a->BLOBCompressionMode;
    // A block size of zero or less means "not set" and takes the default.
    d->BLOBBlockSize = a->BLOBBlockSize > 0 ? a->BLOBBlockSize : DefaultStreamBlockSize;
    d->AutoincIncrement = a->AutoincIncrement;
    d->AutoincInitialValue = a->AutoincInitialValue;
    d->AutoincMinValue = a->AutoincMinValue;
    d->AutoincMaxValue = a->AutoincMaxValue;
    d->AutoincCycled = a->AutoincCycled;
    d->DefaultValue.Assign(a->DefaultValue);
    // Must follow the Assign above, as the expression is rebuilt from the default value just
    // stored.
    d->RebuildDefaultValueExpr();
    // Fields of a temporary table get no NOT NULL or check constraints. The index loop below still
    // runs for them.
    if (Temporary) continue;
    if (a->Required) ConstraintDefs.AddNotNull()->SetColumnName(d->Name());
    // One bound is enough for a check. Both are copied, so the missing one stays null and marks
    // that side as open.
    if (!a->MinValue.IsNull() || !a->MaxValue.IsNull()) {
      TABSConstraintDefCheck* c = ConstraintDefs.AddCheck();
      c->SetColumnName(d->Name());
      c->MinValue.Assign(a->MinValue);
      c->MaxValue.Assign(a->MaxValue);
    }
  }
  for (int32_t i = 0; i < ZEVIndexDefs.Count(); ++i)
    AddConstraintForIndexDef(*ZEVIndexDefs.GetIndexDef(i), ConstraintDefs);
}

// VisibleFieldDefs supplies the fields of the result, while FieldDefs is the full list used to
// resolve the constraints. A constraint names its column by object ID; that gives a position in
// FieldDefs, and visibleOf maps the position to the result entry.
void ZEVFieldDefsToAdvFieldDefs(const TABSFieldDefs& VisibleFieldDefs, const TABSFieldDefs& FieldDefs,
                                const TABSConstraintDefs& ConstraintDefs, TABSAdvFieldDefs& AdvFieldDefs) {
  AdvFieldDefs.Clear();
  for (int32_t i = 0; i < VisibleFieldDefs.Count(); ++i) {
    const TABSFieldDef* f = VisibleFieldDefs[i];
    TABSAdvFieldDef* a = AdvFieldDefs.AddFieldDef();
    a->Name = f->Name();
    a->ObjectID = f->ObjectID;
    a->DataType = f->AdvancedFieldType;
    a->Size = f->AdvancedFieldType == aftGuid ? 0 : f->FieldSize;
    a->AutoincIncrement = f->AutoincIncrement;
    a->AutoincInitialValue = f->AutoincInitialValue;
    a->AutoincMinValue = f->AutoincMinValue;
    a->AutoincMaxValue = f->AutoincMaxValue;
    a->AutoincCycled = f->AutoincCycled;
    const auto alg = f->BLOBCompressionAlgorithm;
    // Any algorithm other than these three is shown as no compression.
    a->BLOBCompressionAlgorithm = (alg == acaZLIB || alg == acaBZIP || alg == acaPPM) ? alg : acaNone;
    a->BLOBCompressionMode = f->BLOBCompressionMode;
    a->BLOBBlockSize = f->BLOBBlockSize;
    a->DefaultValue.Assign(f->DefaultValue);
  }
  // The visible definition standing for field position No, nil when hidden.
  auto visibleOf = [&](int32_t No) -> TABSAdvFieldDef* {
    // AdvFieldDefs was filled one for one from VisibleFieldDefs, so index i serves both. With
    // visible fields referring to positions 0 and 2, No = 2 finds entry 1 and No = 1 finds
    // nothing.
    for (int32_t i = 0; i < VisibleFieldDefs.Count(); ++i)
      if (VisibleFieldDefs[i]->FieldNoReference == No) return AdvFieldDefs[i];
    return nullptr;
  };
  for (int32_t i = 0; i < ConstraintDefs.Count(); ++i) {
    const TABSConstraintDef* c = ConstraintDefs.GetConstraintDef(i);
    switch (c->ConstraintType) {
      // Primary and unique keys have no place in a field definition; ZEVIndexDefsToAdvIndexDefs
      // carries them as index options.
      case ctPK:
      case ctUnique: break;
      case ctNotNull: {
        const auto* n = static_cast<const TABSConstraintDefNotNull*>(c);
        const int32_t no = FieldDefs.GetDefNumberByObjectId(n->ColumnObjectID);
        // A column missing from the full list is an error, but one that is merely hidden is
        // skipped below.
        if (no < 0)
          throw EABSException(ABSErr::FieldNotFoundDefConvertersZEVFieldDefsToAdvFieldDefs, {n->ColumnObjectID});
        if (TABSAdvFieldDef* a = visibleOf(no)) a->Required = true;
        break;
      }
      case ctCheck: {
        const auto* k = static_cast<const TABSConstraintDefCheck*>(c);
        const int32_t no = FieldDefs.GetDefNumberByObjectId(k->ColumnObjectID);
        if (no < 0) throw EABSException(ABSErr::FieldNotFoundZEVFieldDefsToAdvFieldDefs, {k->ColumnObjectID});
        if (TABSAdvFieldDef* a = visibleOf(no)) {
          a->MinValue.Assign(k->MinValue);
          a->MaxValue.Assign(k->MaxValue);
        }
        break;
      }
      default: throw EABSException(ABSErr::NotImplementedYetZEVFieldDefsToAdvFieldDefs);
    }
  }
}

// Fields start as not required, and the NOT NULL constraints then raise the flag. Check
// constraints are ignored, as the target receives no bounds.
void ZEVFieldDefsToFieldDefs(const TABSFieldDefs& VisibleFieldDefs, const TABSConstraintDefs& ConstraintDefs,
                             TFieldDefs& FieldDefs) {
  FieldDefs.Clear();
  for (int32_t i = 0; i < VisibleFieldDefs.Count(); ++i) {
    const TABSFieldDef* f = VisibleFieldDefs[i];
    const TFieldType t = AdvancedFieldTypeToFieldType(f->AdvancedFieldType);
    // Types without a length get size 0, and so does a GUID even if it counts as sized.
    const bool sized = IsSizedAdvancedFieldType(f->AdvancedFieldType) && t != ftGuid;
    FieldDefs.Add(f->Name(), t, sized ? f->FieldSize : 0, false);
  }
  for (int32_t i = 0; i < ConstraintDefs.Count(); ++i) {
    const TABSConstraintDef* c = ConstraintDefs.GetConstraintDef(i);
    if (c->ConstraintType != ctNotNull) continue;
    const auto* n = static_cast<const TABSConstraintDefNotNull*>(c);
    const int32_t no = VisibleFieldDefs.GetDefNumberByObjectId(n->ColumnObjectID);
    // Only the visible list is searched here, so a constraint on a hidden column is passed over
    // instead of raising.
    if (no < 0) continue;
    TFieldDef* d = FieldDefs[no];
    // An autoincrement field stays not required even when its column has a NOT NULL constraint.
    if (d->DataType() != ftAutoInc) d->SetRequired(true);
  }
}

// Size limits and the temporary mark are not set here, so they keep the values a new
// TABSAdvIndexDef starts with.
void IndexDefsToAdvIndexDefs(const TIndexDefs& IndexDefs, TABSAdvIndexDefs& AdvIndexDefs) {
  AdvIndexDefs.Clear();
  for (int i = 0; i < IndexDefs.Count(); ++i) {
    const TIndexDef* d = IndexDefs[i];
    TABSAdvIndexDef* a = AdvIndexDefs.AddIndexDef();
    a->Name = d->Name();
    a->Fields = d->Fields();
    a->DescFields = d->DescFields();
    a->CaseInsFields = d->CaseInsFields();
    a->Options = d->Options();
  }
}

void AdvIndexDefsToIndexDefs(const TABSAdvIndexDefs& AdvIndexDefs, TIndexDefs& IndexDefs) {
  IndexDefs.Clear();
  for (int i = 0; i < AdvIndexDefs.Count(); ++i) {
    const TABSAdvIndexDef* a = AdvIndexDefs[i];
    TIndexOptions o = a->Options;
    const UnicodeString fields = TrimBlanks(a->Fields);
    // The option covers the whole index, so it is added only when the list repeats Fields in the
    // same order: "A;B" against "a;b" matches, "B;A" does not. Options already set are never
    // removed. The empty test keeps two blank texts from counting as a match.
    if (!fields.empty() && AnsiSameText(fields, TrimBlanks(a->DescFields))) o |= ixDescending;
    if (!fields.empty() && AnsiSameText(fields, TrimBlanks(a->CaseInsFields))) o |= ixCaseInsensitive;
    TIndexDef* d = IndexDefs.AddIndexDef();
    d->SetName(a->Name);
    d->SetFields(a->Fields);
    d->SetDescFields(a->DescFields);
    d->SetCaseInsFields(a->CaseInsFields);
    d->SetOptions(o);
  }
}

// Builds one engine index from the text lists. An empty Name or Fields raises before IndexDef is
// touched; an unknown field raises after the columns before it were filled. FieldDefs serves only
// to check that the names exist.
void FillZEVIndexDef(TABSIndexDef& IndexDef, const UnicodeString& Name, const UnicodeString& Fields,
                     const TFieldDefs& FieldDefs, const UnicodeString& MaxIndexedSizes,
                     const UnicodeString& CaseInsFields, const UnicodeString& DescFields, bool Temporary,
                     TIndexOptions Options) {
  if (Name.empty()) throw EABSException(ABSErr::InvalidIndexNameFillZEVIndexDef, {Name});
  if (Fields.empty()) throw EABSException(ABSErr::CannotFindIndexFieldFillZEVIndexDef, {Fields});
  IndexDef.SetName(Name);
  IndexDef.IndexType = itBTree;
  IndexDef.Unique = (Options & ixUnique) != 0;
  IndexDef.Primary = (Options & ixPrimary) != 0;
  IndexDef.Temporary = Temporary;
  const TABSNameList names = SplitIndexFieldList(Fields);
  const TABSNameList desc = SplitIndexFieldList(DescFields);
  const TABSNameList nocase = SplitIndexFieldList(CaseInsFields);
  // Sizes are matched by position, so empty entries must be kept, unlike in a list of names.
  const std::vector<UnicodeString> sizes = SplitKeepingEmpty(CommasToSemicolons(MaxIndexedSizes));
  IndexDef.SetColumnCount(int32_t(names.size()));
  for (size_t i = 0; i < names.size(); ++i) {
    if (FieldDefs.IndexOf(names[i]) < 0)
      throw EABSException(ABSErr::CannotFindIndexFieldDefConvertersFillZEVIndexDef, {names[i]});
    TABSIndexColumn* c = IndexDef.GetIndexColumn(int32_t(i));
    c->FieldName = names[i];
    // A list given by name overrides the option for the whole index. With Fields "A;B", DescFields
    // "B" and ixDescending set, only B descends; with DescFields empty, both do.
    // Case-insensitivity follows the same rule.
    c->Descending = desc.empty() ? (Options & ixDescending) != 0 : ListHas(desc, names[i]);
    c->CaseInsensitive = nocase.empty() ? (Options & ixCaseInsensitive) != 0 : ListHas(nocase, names[i]);
    // A missing or empty entry takes the default: "10;;20" over four columns gives 10, default,
    // 20, default. Surplus entries are ignored, and text that is not a number makes StrToInt
    // raise.
    c->MaxIndexedSize = i < sizes.size() && !sizes[i].empty() ? StrToInt(sizes[i]) : kDefaultMaxIndexedSize;
  }
}

void AdvIndexDefsToZEVIndexDefs(const TABSAdvIndexDefs& AdvIndexDefs, const TFieldDefs& FieldDefs,
                                TABSIndexDefs& ZEVIndexDefs) {
  ZEVIndexDefs.Clear();
  for (int i = 0; i < AdvIndexDefs.Count(); ++i) {
    const TABSAdvIndexDef* a = AdvIndexDefs[i];
    FillZEVIndexDef(*ZEVIndexDefs.AddCreated(), a->Name, a->Fields, FieldDefs, a->MaxIndexedSizes, a->CaseInsFields,
                    a->DescFields, a->Temporary, a->Options);
  }
}

// Inverse of AdvIndexDefsToZEVIndexDefs: per-column flags become lists of names, and sizes become
// a list with one entry per column.
void ZEVIndexDefsToAdvIndexDefs(const TABSIndexDefs& ZEVIndexDefs, TABSAdvIndexDefs& AdvIndexDefs) {
  AdvIndexDefs.Clear();
  for (int32_t i = 0; i < ZEVIndexDefs.Count(); ++i) {
    const TABSIndexDef* d = ZEVIndexDefs.GetIndexDef(i);
    std::vector<UnicodeString> all, desc, nocase, sizes;
    for (int32_t c = 0; c < d->ColumnCount(); ++c) {
      const TABSIndexColumn* col = d->GetIndexColumn(c);
      all.push_back(col->FieldName);
      if (col->Descending) desc.push_back(col->FieldName);
      if (col->CaseInsensitive) nocase.push_back(col->FieldName);
      sizes.push_back(IntToStr(col->MaxIndexedSize));
    }
    TABSAdvIndexDef* a = AdvIndexDefs.AddIndexDef();
    a->Name = d->Name();
    a->Fields = Join(all);
    a->DescFields = Join(desc);
    a->CaseInsFields = Join(nocase);
    a->MaxIndexedSizes = Join(sizes);
    // Direction and case are left out of the options because the lists already tell them. An index
    // with no descending column yields an empty DescFields, which FillZEVIndexDef reads as
    // ascending only while ixDescending is unset.
    a->Options = TIndexOptions((d->Unique ? ixUnique : 0) | (d->Primary ? ixPrimary : 0));
    a->Temporary = d->Temporary;
  }
}

}  // namespace qd4
