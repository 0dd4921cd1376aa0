#include "db/schema/ABSConstraintDefs.h"

#include "db/core/ABSException.h"
#include "db/core/ABSStreams.h"
#include "db/schema/ABSIndexDefs.h"
#include "db/schema/ABSMetadataIO.h"
#include "platform/rtl/Exceptions.h"

namespace qd4 {

namespace {

// Write codes, then read codes, of the not-null and check records:
// schema id, table id, column id, then N and bytes of the three names.
struct TNotNullCodes {
  int32_t Write[9];
  int32_t Read[9];
};
constexpr TNotNullCodes kNotNullCodes{{10240, 10241, 10242, 10243, 10244, 10245, 10246, 10247, 10248},
                                      {10249, 10250, 10251, 10252, 10253, 10254, 10255, 10256, 10257}};
constexpr TNotNullCodes kCheckCodes{{10227, 10228, 10229, 10221, 10222, 10223, 10224, 10225, 10226},
                                    {10230, 10231, 10232, 10233, 10234, 10235, 10236, 10237, 10238}};

UnicodeString CheckedCountedName(UnicodeStringView Value) {
  if (int32_t(Value.size()) > kMaxCountedNameLength)
    throw EABSException(ABSErr::NameIsTooLong, {UnicodeString(Value), kMaxCountedNameLength});
  return UnicodeString(Value);
}

}  // namespace

void TABSConstraintDef::Assign(const TABSMetaObjectDef& Source) {
  const auto& s = CastDef<TABSConstraintDef>(Source);
  TABSMetaObjectDef::Assign(Source);
  ConstraintType = s.ConstraintType;
}

// --- not null and check ---

TABSConstraintDefNotNull::TABSConstraintDefNotNull() : TABSConstraintDefNotNull(ctNotNull) {}

TABSConstraintDefNotNull::TABSConstraintDefNotNull(TABSConstraintType Type) : TABSConstraintDef(Type) {
  ObjectID = 0;
  SchemaID = 0;
}

void TABSConstraintDefNotNull::Assign(const TABSMetaObjectDef& Source) {
  const auto& s = CastDef<TABSConstraintDefNotNull>(Source);
  TABSConstraintDef::Assign(Source);
  FTableSchemaName = s.FTableSchemaName;
  FTableName = s.FTableName;
  FColumnName = s.FColumnName;
  TableSchemaObjectID = s.TableSchemaObjectID;
  TableObjectID = s.TableObjectID;
  ColumnObjectID = s.ColumnObjectID;
}

void TABSConstraintDefNotNull::SetNames(UnicodeStringView aColumnName, UnicodeStringView aTableName,
                                        UnicodeStringView aSchemaName) {
  SetColumnName(aColumnName);
  SetTableName(aTableName);
  SchemaName = UnicodeString(aSchemaName);
}

void TABSConstraintDefNotNull::SetTableName(UnicodeStringView Value) { FTableName = CheckedCountedName(Value); }
void TABSConstraintDefNotNull::SetTableSchemaName(UnicodeStringView Value) {
  FTableSchemaName = CheckedCountedName(Value);
}
void TABSConstraintDefNotNull::SetColumnName(UnicodeStringView Value) { FColumnName = CheckedCountedName(Value); }

void TABSConstraintDefNotNull::SaveRecord(TABSStream& Stream, const int32_t* c) const {
  TABSMetaObjectDef::SaveToStream(Stream);
  WriteInt32(Stream, TableSchemaObjectID, c[0]);
  WriteInt32(Stream, TableObjectID, c[1]);
  WriteInt32(Stream, ColumnObjectID, c[2]);
  WriteCountedShortString(Stream, FTableSchemaName, false, c[3], c[4]);
  WriteCountedShortString(Stream, FTableName, false, c[5], c[6]);
  WriteCountedShortString(Stream, FColumnName, false, c[7], c[8]);
}

void TABSConstraintDefNotNull::LoadRecord(TABSStream& Stream, const int32_t* c) {
  TABSMetaObjectDef::LoadFromStream(Stream);
  TableSchemaObjectID = ReadInt32(Stream, c[0]);
  TableObjectID = ReadInt32(Stream, c[1]);
  ColumnObjectID = ReadInt32(Stream, c[2]);
  FTableSchemaName = ReadCountedShortString(Stream, false, c[3], c[4]);
  FTableName = ReadCountedShortString(Stream, false, c[5], c[6]);
  FColumnName = ReadCountedShortString(Stream, false, c[7], c[8]);
}

void TABSConstraintDefNotNull::SaveToStream(TABSStream& Stream) const { SaveRecord(Stream, kNotNullCodes.Write); }
void TABSConstraintDefNotNull::LoadFromStream(TABSStream& Stream) { LoadRecord(Stream, kNotNullCodes.Read); }

TABSConstraintDefCheck::TABSConstraintDefCheck() : TABSConstraintDefNotNull(ctCheck) {}

void TABSConstraintDefCheck::Assign(const TABSMetaObjectDef& Source) {
  const auto& s = CastDef<TABSConstraintDefCheck>(Source);
  TABSConstraintDefNotNull::Assign(Source);
  MinValue.Assign(s.MinValue, true);
  MaxValue.Assign(s.MaxValue, true);
}

void TABSConstraintDefCheck::SaveToStream(TABSStream& Stream) const {
  SaveRecord(Stream, kCheckCodes.Write);
  MinValue.SaveToStream(Stream);
  MaxValue.SaveToStream(Stream);
}

void TABSConstraintDefCheck::LoadFromStream(TABSStream& Stream) {
  LoadRecord(Stream, kCheckCodes.Read);
  MinValue.LoadFromStream(Stream);
  MaxValue.LoadFromStream(Stream);
}

// --- unique and primary key ---

TABSConstraintDefUnique::TABSConstraintDefUnique() : TABSConstraintDefUnique(ctUnique) {}
TABSConstraintDefUnique::TABSConstraintDefUnique(TABSConstraintType Type) : TABSConstraintDef(Type) {}
TABSConstraintDefPrimary::TABSConstraintDefPrimary() : TABSConstraintDefUnique(ctPK) {}

void TABSConstraintDefUnique::Assign(const TABSMetaObjectDef& Source) {
  const auto& s = CastDef<TABSConstraintDefUnique>(Source);
  TABSConstraintDef::Assign(Source);
  FTableSchemaName = s.FTableSchemaName;
  FTableName = s.FTableName;
  FIndexName = s.FIndexName;
  TableSchemaObjectID = s.TableSchemaObjectID;
  TableObjectID = s.TableObjectID;
  IndexObjectID = s.IndexObjectID;
  Columns = s.Columns;
}

void TABSConstraintDefUnique::AddColumn(UnicodeStringView ColumnName, int32_t ColumnObjectID) {
  Columns.push_back({CutToShortString(ColumnName), ColumnObjectID});
}

void TABSConstraintDefUnique::SaveToStream(TABSStream& Stream) const {
  TABSMetaObjectDef::SaveToStream(Stream);
  WriteInt32(Stream, TableSchemaObjectID, 30313);
  WriteInt32(Stream, TableObjectID, 30314);
  WriteInt32(Stream, IndexObjectID, 30318);
  WriteCountedShortString(Stream, FTableSchemaName, true, 30315, 30316);
  WriteCountedShortString(Stream, FTableName, true, 30317, 30318);
  WriteCountedShortString(Stream, FIndexName, true, 30323, 30324);
  WriteInt32(Stream, int32_t(Columns.size()), 30319);
  for (const auto& c : Columns) {
    WriteInt32(Stream, c.ColumnObjectID, 30320);
    WriteCountedShortString(Stream, c.ColumnName, true, 30321, 30322);
  }
}

void TABSConstraintDefUnique::LoadFromStream(TABSStream& Stream) {
  TABSMetaObjectDef::LoadFromStream(Stream);
  TableSchemaObjectID = ReadInt32(Stream, 30303);
  TableObjectID = ReadInt32(Stream, 30304);
  IndexObjectID = ReadInt32(Stream, 30317);
  FTableSchemaName = ReadCountedShortString(Stream, true, 30305, 30306);
  FTableName = ReadCountedShortString(Stream, true, 30307, 30308);
  FIndexName = ReadCountedShortString(Stream, true, 30321, 30322);
  const int32_t count = ReadInt32(Stream, 30309);
  if (count < 0) RaiseBadMetadataValue(Stream, 30309);
  Columns.clear();
  for (int32_t i = 0; i < count; ++i) {
    TABSConstraintColumn c;
    c.ColumnObjectID = ReadInt32(Stream, 30310);
    c.ColumnName = ReadCountedShortString(Stream, true, 30311, 30312);
    Columns.push_back(std::move(c));
  }
}

// --- the list ---

TABSConstraintDef* TABSConstraintDefs::AddByType(uint8_t Type, int32_t NativeCode) {
  TABSConstraintDef* d = nullptr;
  switch (Type) {
    case ctPK: d = new TABSConstraintDefPrimary; break;
    case ctUnique: d = new TABSConstraintDefUnique; break;
    case ctNotNull: d = new TABSConstraintDefNotNull; break;
    case ctCheck: d = new TABSConstraintDefCheck; break;
    default:
      if (NativeCode == 30316) throw EABSException(ABSErr::UnknownConstraintType, {int(Type)});
      throw EABSException(NativeCode, u"Not implemented yet");
  }
  InternalAdd(d);
  return d;
}

void TABSConstraintDefs::LoadFromStream(TABSStream& Stream) {
  Clear();
  FLoadedCount = ReadInt32(Stream, 10159);
  for (int32_t i = 0; i < FLoadedCount; ++i) AddByType(ReadUInt8(Stream, 10220), 30316)->LoadFromStream(Stream);
}

void TABSConstraintDefs::SaveToStream(TABSStream& Stream) const {
  WriteInt32(Stream, Count(), 10158);
  for (auto* d : FItems) {
    WriteUInt8(Stream, static_cast<TABSConstraintDef*>(d)->ConstraintType, 10219);
    d->SaveToStream(Stream);
  }
}

void TABSConstraintDefs::Assign(const TABSMetaObjectDefs& Source) {
  Clear();
  for (int32_t i = 0; i < Source.Count(); ++i) {
    const auto* s = static_cast<const TABSConstraintDef*>(Source.GetDef(i));
    if (!s->Name().empty() && GetDefNumberByName(s->Name()) >= 0)
      throw EABSException(ABSErr::DuplicateFieldName, {s->Name()});
    AddByType(s->ConstraintType, 30035)->Assign(*s);
  }
}

TABSConstraintDefNotNull* TABSConstraintDefs::AddNotNull() {
  return static_cast<TABSConstraintDefNotNull*>(AddByType(ctNotNull, 30035));
}
TABSConstraintDefCheck* TABSConstraintDefs::AddCheck() {
  return static_cast<TABSConstraintDefCheck*>(AddByType(ctCheck, 30035));
}
TABSConstraintDefPrimary* TABSConstraintDefs::AddPK() {
  return static_cast<TABSConstraintDefPrimary*>(AddByType(ctPK, 30035));
}
TABSConstraintDefUnique* TABSConstraintDefs::AddUnique() {
  return static_cast<TABSConstraintDefUnique*>(AddByType(ctUnique, 30035));
}

TABSConstraintDefUnique* AddConstraintForIndexDef(const TABSIndexDef& IndexDef, TABSConstraintDefs& ConstraintDefs) {
  TABSConstraintDefUnique* c = nullptr;
  UnicodeString name;
  if (IndexDef.Primary) {
    c = ConstraintDefs.AddPK();
    name = u"C_PK";
  } else if (IndexDef.Unique) {
    c = ConstraintDefs.AddUnique();
    name = u"C_Unique";
  } else {
    return nullptr;
  }
  for (int32_t i = 0; i < IndexDef.ColumnCount(); ++i) {
    const UnicodeString& f = IndexDef.GetIndexColumn(i)->FieldName;
    name += u"$" + f;
    c->AddColumn(f);
  }
  c->SetName(name);
  c->SetIndexName(IndexDef.Name());
  c->IndexObjectID = IndexDef.ObjectID;
  return c;
}

}  // namespace qd4
