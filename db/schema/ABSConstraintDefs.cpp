/*
 * Defines the not-null, check, unique and primary-key constraints and moves them to and from a
 * metadata stream. The list writes a count, then for each constraint a type byte followed by the
 * record the constraint writes for itself. Loading needs that byte first, because it decides which
 * class is created before the new object reads its own record. Save and load methods are therefore
 * pairs that must handle the same fields in the same order. Copies go through Assign, which casts
 * the source, lets the base class copy its part and then copies its own fields; a helper at the
 * end derives a constraint from an index definition.
 */
#include "db/schema/ABSConstraintDefs.h"

#include "db/core/ABSException.h"
#include "db/core/ABSStreams.h"
#include "db/schema/ABSIndexDefs.h"
#include "db/schema/ABSMetadataIO.h"
#include "platform/rtl/Exceptions.h"

namespace qd4 {

namespace {

// Write steps, then read steps, of the not-null and check records: schema
// id, table id, column id, then N and bytes of the three names.
struct TNotNullCodes {
  // One code per step, so an error tells which field failed. A name uses two entries, one for its
  // length and one for its characters, which makes three ids plus three pairs: nine. The order
  // must match the indexes used in SaveRecord and LoadRecord.
  TABSError Write[9];
  TABSError Read[9];
};
constexpr TNotNullCodes kNotNullCodes{
    {ABSErr::CannotWriteNotNullSchemaObjectID, ABSErr::CannotWriteNotNullTableObjectID,
     ABSErr::CannotWriteNotNullColumnObjectID, ABSErr::CannotWriteNotNullSchemaNameCount,
     ABSErr::CannotWriteNotNullSchemaName, ABSErr::CannotWriteNotNullTableNameCount,
     ABSErr::CannotWriteNotNullTableName, ABSErr::CannotWriteNotNullColumnNameCount,
     ABSErr::CannotWriteNotNullColumnName},
    {ABSErr::CannotReadNotNullSchemaObjectID, ABSErr::CannotReadNotNullTableObjectID,
     ABSErr::CannotReadNotNullColumnObjectID, ABSErr::CannotReadNotNullSchemaNameCount,
     ABSErr::CannotReadNotNullSchemaName, ABSErr::CannotReadNotNullTableNameCount, ABSErr::CannotReadNotNullTableName,
     ABSErr::CannotReadNotNullColumnNameCount, ABSErr::CannotReadNotNullColumnName}};
// Check constraints share the record layout of not-null constraints and differ in the codes
// reported. Their two limits have no entry here because the values are stored after this record.
constexpr TNotNullCodes kCheckCodes{
    {ABSErr::CannotWriteCheckSchemaObjectID, ABSErr::CannotWriteCheckTableObjectID,
     ABSErr::CannotWriteCheckColumnObjectID, ABSErr::CannotWriteCheckSchemaNameCount,
     ABSErr::CannotWriteCheckSchemaName, ABSErr::CannotWriteCheckTableNameCount, ABSErr::CannotWriteCheckTableName,
     ABSErr::CannotWriteCheckColumnNameCount, ABSErr::CannotWriteCheckColumnName},
    {ABSErr::CannotReadCheckSchemaObjectID, ABSErr::CannotReadCheckTableObjectID, ABSErr::CannotReadCheckColumnObjectID,
     ABSErr::CannotReadCheckSchemaNameCount, ABSErr::CannotReadCheckSchemaName, ABSErr::CannotReadCheckTableNameCount,
     ABSErr::CannotReadCheckTableName, ABSErr::CannotReadCheckColumnNameCount, ABSErr::CannotReadCheckColumnName}};

// Refuses a name that is too long and does not shorten it, since a cut name could refer to another
// object. A name of exactly kMaxCountedNameLength characters still passes.
UnicodeString CheckedCountedName(UnicodeStringView Value) {
  if (int32_t(Value.size()) > kMaxCountedNameLength)
    throw EABSException(ABSErr::NameIsTooLong, {UnicodeString(Value), kMaxCountedNameLength});
  return UnicodeString(Value);
}

}  // namespace

void TABSConstraintDef::Assign(const TABSMetaObjectDef& Source) {
  // The cast comes before any field is written, so a cast that throws leaves this definition as it
  // was. The Assign methods below keep the same order.
  const auto& s = CastDef<TABSConstraintDef>(Source);
  TABSMetaObjectDef::Assign(Source);
  ConstraintType = s.ConstraintType;
}

// --- not null and check ---

TABSConstraintDefNotNull::TABSConstraintDefNotNull() : TABSConstraintDefNotNull(ctNotNull) {}

// Lets the check constraint reuse this class under its own type code while both start with zero
// ids.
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

// c must point to nine codes in the order of TNotNullCodes. The false given for the names has to
// agree with LoadRecord; the unique constraint passes true in both directions.
void TABSConstraintDefNotNull::SaveRecord(TABSStream& Stream, const TABSError* c) const {
  TABSMetaObjectDef::SaveToStream(Stream);
  WriteInt32(Stream, TableSchemaObjectID, c[0]);
  WriteInt32(Stream, TableObjectID, c[1]);
  WriteInt32(Stream, ColumnObjectID, c[2]);
  WriteCountedShortString(Stream, FTableSchemaName, false, c[3], c[4]);
  WriteCountedShortString(Stream, FTableName, false, c[5], c[6]);
  WriteCountedShortString(Stream, FColumnName, false, c[7], c[8]);
}

// Mirrors SaveRecord step by step, and a field added to one must be added to the other at the same
// place. Fields are filled as they are read, so an error partway leaves the earlier ones already
// replaced.
void TABSConstraintDefNotNull::LoadRecord(TABSStream& Stream, const TABSError* c) {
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
  // The true asks for copies of the limits. A link would leave this definition reading the
  // source's buffers, which may be freed first.
  MinValue.Assign(s.MinValue, true);
  MaxValue.Assign(s.MaxValue, true);
}

// The limits follow the shared record and carry their own type and null flag, so a limit that is
// not set is stored as a null value and needs no marker here.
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
// Reuses the unique constraint with another type code, which is what later tells the two apart in
// the stored list.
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
  // Replaces the whole column list, so columns this definition had before do not remain.
  Columns = s.Columns;
}

void TABSConstraintDefUnique::AddColumn(UnicodeStringView ColumnName, int32_t ColumnObjectID) {
  // The name goes through CutToShortString here, not through CheckedCountedName, so a long column
  // name does not raise NameIsTooLong as it does for a not-null constraint.
  Columns.push_back({CutToShortString(ColumnName), ColumnObjectID});
}

void TABSConstraintDefUnique::SaveToStream(TABSStream& Stream) const {
  TABSMetaObjectDef::SaveToStream(Stream);
  WriteInt32(Stream, TableSchemaObjectID, ABSErr::CannotWriteUniqueSchemaObjectID);
  WriteInt32(Stream, TableObjectID, ABSErr::CannotWriteUniqueTableObjectID);
  WriteInt32(Stream, IndexObjectID, ABSErr::CannotWriteUniqueIndexObjectID);
  WriteCountedShortString(Stream, FTableSchemaName, true, ABSErr::CannotWriteUniqueSchemaNameCount,
                          ABSErr::CannotWriteUniqueSchemaName);
  WriteCountedShortString(Stream, FTableName, true, ABSErr::CannotWriteUniqueTableNameCount,
                          ABSErr::CannotWriteUniqueIndexObjectID);
  WriteCountedShortString(Stream, FIndexName, true, ABSErr::CannotWriteUniqueIndexNameCount,
                          ABSErr::CannotWriteUniqueIndexName);
  // The loader has no end marker to look for, so the count must come before the columns. Within a
  // column the id precedes the name.
  WriteInt32(Stream, int32_t(Columns.size()), ABSErr::CannotWriteUniqueColumnCount);
  for (const auto& c : Columns) {
    WriteInt32(Stream, c.ColumnObjectID, ABSErr::CannotWriteUniqueColumnObjectID);
    WriteCountedShortString(Stream, c.ColumnName, true, ABSErr::CannotWriteUniqueColumnNameCount,
                            ABSErr::CannotWriteUniqueColumnName);
  }
}

void TABSConstraintDefUnique::LoadFromStream(TABSStream& Stream) {
  TABSMetaObjectDef::LoadFromStream(Stream);
  TableSchemaObjectID = ReadInt32(Stream, ABSErr::CannotReadUniqueSchemaObjectID);
  TableObjectID = ReadInt32(Stream, ABSErr::CannotReadUniqueTableObjectID);
  IndexObjectID = ReadInt32(Stream, ABSErr::CannotReadUniqueIndexObjectID);
  FTableSchemaName =
      ReadCountedShortString(Stream, true, ABSErr::CannotReadUniqueSchemaNameCount, ABSErr::CannotReadUniqueSchemaName);
  FTableName =
      ReadCountedShortString(Stream, true, ABSErr::CannotReadUniqueTableNameCount, ABSErr::CannotReadUniqueTableName);
  FIndexName =
      ReadCountedShortString(Stream, true, ABSErr::CannotReadUniqueIndexNameCount, ABSErr::CannotReadUniqueIndexName);
  const int32_t count = ReadInt32(Stream, ABSErr::CannotReadUniqueColumnCount);
  // A negative count can only come from damaged data and is refused before the old columns are
  // dropped. Zero is accepted and gives an empty list.
  if (count < 0) RaiseBadMetadataValue(Stream, ABSErr::CannotReadUniqueColumnCount);
  // Without this, loading into a definition already in use would append to its earlier columns.
  Columns.clear();
  for (int32_t i = 0; i < count; ++i) {
    TABSConstraintColumn c;
    c.ColumnObjectID = ReadInt32(Stream, ABSErr::CannotReadUniqueColumnObjectID);
    c.ColumnName = ReadCountedShortString(Stream, true, ABSErr::CannotReadUniqueColumnNameCount,
                                          ABSErr::CannotReadUniqueColumnName);
    Columns.push_back(std::move(c));
  }
}

// --- the list ---

namespace {

// A new definition of the stored type code Type; nil for a code no definition has.
TABSConstraintDef* NewByType(uint8_t Type) {
  switch (Type) {
    case ctPK: return new TABSConstraintDefPrimary;
    case ctUnique: return new TABSConstraintDefUnique;
    case ctNotNull: return new TABSConstraintDefNotNull;
    case ctCheck: return new TABSConstraintDefCheck;
    // Answers nil and does not throw, because the two callers report an unknown code with
    // different errors.
    default: return nullptr;
  }
}

}  // namespace

// Creates the object and places it in the list at once; the returned pointer is for filling in an
// item the list already holds.
TABSConstraintDef* TABSConstraintDefs::AddByType(uint8_t Type) {
  TABSConstraintDef* d = NewByType(Type);
  if (!d) throw EABSException(ABSErr::NotImplementedYetAddByType);
  InternalAdd(d);
  return d;
}

void TABSConstraintDefs::LoadFromStream(TABSStream& Stream) {
  Clear();
  FLoadedCount = ReadInt32(Stream, ABSErr::CannotReadDefinitionCount);
  for (int32_t i = 0; i < FLoadedCount; ++i) {
    const uint8_t type = ReadUInt8(Stream, ABSErr::CannotReadConstraintType);
    TABSConstraintDef* d = NewByType(type);
    // An unknown type has to stop the load: records carry no overall length, so there is no way to
    // step over one and find the next.
    if (!d) throw EABSException(ABSErr::UnknownConstraintType, {int(type)});
    // Added before its record is read, so that if reading throws the object is still held by the
    // list and not lost.
    InternalAdd(d);
    d->LoadFromStream(Stream);
  }
}

void TABSConstraintDefs::SaveToStream(TABSStream& Stream) const {
  WriteInt32(Stream, Count(), ABSErr::CannotWriteDefinitionCount);
  for (auto* d : FItems) {
    // The type byte belongs to the list format and is not part of the constraint's own record,
    // which is why LoadFromStream above reads it before an object exists. The cast relies on the
    // list holding constraint definitions and nothing else.
    WriteUInt8(Stream, static_cast<TABSConstraintDef*>(d)->ConstraintType, ABSErr::CannotWriteConstraintType);
    d->SaveToStream(Stream);
  }
}

void TABSConstraintDefs::Assign(const TABSMetaObjectDefs& Source) {
  // Empties this list before reading Source, so the two must be different lists.
  Clear();
  for (int32_t i = 0; i < Source.Count(); ++i) {
    const auto* s = static_cast<const TABSConstraintDef*>(Source.GetDef(i));
    // Looks the name up among the definitions copied so far, so two equal names in the source are
    // refused at the second one. Unnamed constraints are exempt and may occur repeatedly.
    if (!s->Name().empty() && GetDefNumberByName(s->Name()) >= 0)
      throw EABSException(ABSErr::DuplicateFieldName, {s->Name()});
    // Creating the object from the source's type code first gives both the same class, which the
    // cast inside Assign depends on.
    AddByType(s->ConstraintType)->Assign(*s);
  }
}

TABSConstraintDefNotNull* TABSConstraintDefs::AddNotNull() {
  // The downcast here and in the next three methods holds because NewByType builds exactly this
  // class for the code passed in.
  return static_cast<TABSConstraintDefNotNull*>(AddByType(ctNotNull));
}
TABSConstraintDefCheck* TABSConstraintDefs::AddCheck() {
  return static_cast<TABSConstraintDefCheck*>(AddByType(ctCheck));
}
TABSConstraintDefPrimary* TABSConstraintDefs::AddPK() {
  return static_cast<TABSConstraintDefPrimary*>(AddByType(ctPK));
}
TABSConstraintDefUnique* TABSConstraintDefs::AddUnique() {
  return static_cast<TABSConstraintDefUnique*>(AddByType(ctUnique));
}

// Adds the constraint that corresponds to an index and returns it, still held by the list. An
// index that is neither primary nor unique adds nothing and gives nil, so callers must check the
// result.
TABSConstraintDefUnique* AddConstraintForIndexDef(const TABSIndexDef& IndexDef, TABSConstraintDefs& ConstraintDefs) {
  TABSConstraintDefUnique* c = nullptr;
  UnicodeString name;
  // Tested before Unique, so an index with both flags set becomes a primary key and gets one
  // constraint, not two.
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
    // Builds a name from the column names in index order: a primary index on A and B gives
    // C_PK$A$B.
    name += u"$" + f;
    c->AddColumn(f);
  }
  c->SetName(name);
  c->SetIndexName(IndexDef.Name());
  // Ties the constraint to its index by id as well as by name, so the index definition should have
  // its final ObjectID before this call; a later change is not carried over.
  c->IndexObjectID = IndexDef.ObjectID;
  return c;
}

}  // namespace qd4
