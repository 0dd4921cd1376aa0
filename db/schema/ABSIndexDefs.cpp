/*
 * Describes indexes as ordered lists of columns with direction, case and size settings, stores
 * them in the metadata stream, and finds an existing index that fits a requested column list.
 * Column definitions are separate heap objects owned by their index, and copying an index copies
 * their contents. Temporary indexes belong to one session: the list leaves them out when saving,
 * and a search passes over those of other sessions.
 */
#include "db/schema/ABSIndexDefs.h"

#include "db/core/ABSException.h"
#include "db/core/ABSStreams.h"
#include "db/schema/ABSFieldDefs.h"
#include "db/schema/ABSMetadataIO.h"
#include "platform/rtl/Exceptions.h"

namespace qd4 {

namespace {

[[noreturn]] void RaiseListLengths(const TABSError& Code, size_t L1, size_t L2) { throw EABSException(Code, {L1, L2}); }

}  // namespace

void TABSIndexDef::Assign(const TABSMetaObjectDef& Source) {
  const auto* s = &CastDef<TABSIndexDef>(Source);
  TABSMetaObjectDef::Assign(Source);
  IndexType = s->IndexType;
  Unique = s->Unique;
  Primary = s->Primary;
  RootPageNo = s->RootPageNo;
  // Brings the column list to the source's length first, since the loop at the end writes into
  // existing column objects by position.
  SetColumnCount(s->ColumnCount());
  Temporary = s->Temporary;
  SessionID = s->SessionID;
  TableState = s->TableState;
  StateEpoch = s->StateEpoch;
  NeedRebuild = s->NeedRebuild;
  for (int32_t i = 0; i < ColumnCount(); ++i) *FColumns[size_t(i)] = *s->FColumns[size_t(i)];
}

// Writes the items in the order LoadFromStream reads them. The session and state members are not
// part of the record, so a read has to give them fresh values.
void TABSIndexDef::SaveToStream(TABSStream& Stream) const {
  TABSMetaObjectDef::SaveToStream(Stream);
  WriteUInt8(Stream, IndexType, ABSErr::CannotWriteIndexIndexType);
  WriteBool(Stream, Unique, ABSErr::CannotWriteIndexUnique);
  WriteBool(Stream, Primary, ABSErr::CannotWriteIndexPrimary);
  WriteInt32(Stream, ColumnCount(), ABSErr::CannotWriteIndexColumnCount);
  WriteInt32(Stream, RootPageNo, ABSErr::CannotWriteIndexRootPageNo);
  for (const auto& c : FColumns) {
    WriteShortString(Stream, c->FieldName, ABSErr::CannotWriteToStreamIndexDefsSaveToStream5,
                     ABSErr::CannotWriteIndexFieldName);
    WriteBool(Stream, c->Descending, ABSErr::CannotWriteIndexDescending);
    WriteBool(Stream, c->CaseInsensitive, ABSErr::CannotWriteIndexCaseInsensitive);
    WriteInt32(Stream, c->MaxIndexedSize, ABSErr::CannotWriteIndexMaxIndexedSize);
  }
}

void TABSIndexDef::LoadFromStream(TABSStream& Stream) {
  TABSMetaObjectDef::LoadFromStream(Stream);
  const uint8_t type = ReadUInt8(Stream, ABSErr::CannotReadIndexIndexType);
  // Tested as a raw byte, before the cast could put an undefined value into IndexType.
  if (type > itAnotherOne) RaiseBadMetadataValue(Stream, ABSErr::CannotReadIndexIndexType);
  IndexType = TABSIndexType(type);
  Unique = ReadBool(Stream, ABSErr::CannotReadIndexUnique);
  Primary = ReadBool(Stream, ABSErr::CannotReadIndexPrimary);
  const int32_t count = ReadInt32(Stream, ABSErr::CannotReadIndexColumnCount);
  // A negative count would otherwise skip the loop below and pass for an index without columns.
  if (count < 0) RaiseBadMetadataValue(Stream, ABSErr::CannotReadIndexColumnCount);
  RootPageNo = ReadInt32(Stream, ABSErr::CannotReadIndexRootPageNo);
  // None of these five come from the stream. Resetting them keeps a reused object from carrying
  // over its earlier state, such as being temporary.
  Temporary = false;
  SessionID = -1;
  TableState = 0;
  StateEpoch = 0;
  NeedRebuild = false;
  // Without this, reading into a definition that already has columns would append to them.
  FColumns.clear();
  // Columns are appended as they arrive, so a damaged count fails on the
  // first missing byte instead of reserving memory for it.
  for (int32_t i = 0; i < count; ++i) {
    auto c = std::make_unique<TABSIndexColumn>();
    c->FieldName =
        ReadShortString(Stream, ABSErr::CannotReadFromStreamIndexDefsLoadFromStream5, ABSErr::CannotReadIndexFieldName);
    c->Descending = ReadBool(Stream, ABSErr::CannotReadIndexDescending);
    c->CaseInsensitive = ReadBool(Stream, ABSErr::CannotReadIndexCaseInsensitive);
    c->MaxIndexedSize = ReadInt32(Stream, ABSErr::CannotReadIndexMaxIndexedSize);
    FColumns.push_back(std::move(c));
  }
}

// Shrinking drops columns from the end and growing adds default ones, so the columns that remain
// keep their settings and their addresses. A negative count empties the list.
void TABSIndexDef::SetColumnCount(int32_t Count) {
  if (Count < 0) Count = 0;
  while (ColumnCount() > Count) FColumns.pop_back();
  while (ColumnCount() < Count) FColumns.push_back(std::make_unique<TABSIndexColumn>());
}

void TABSIndexDef::AssignByNames(const TABSNameList& FieldNames, const TABSNameList& AscDescList,
                                 const TABSNameList& CaseSensitivityList) {
  // Both length checks come before the resize, so mismatched lists raise without altering the
  // index, and the loop can use one position for all three.
  if (AscDescList.size() != FieldNames.size())
    RaiseListLengths(ABSErr::DifferentListLengthsAssignByNames, FieldNames.size(), AscDescList.size());
  if (CaseSensitivityList.size() != FieldNames.size())
    RaiseListLengths(ABSErr::DifferentListLengthsIndexDefAssignByNames, FieldNames.size(), CaseSensitivityList.size());
  SetColumnCount(int32_t(FieldNames.size()));
  for (size_t i = 0; i < FieldNames.size(); ++i) {
    auto& c = *FColumns[i];
    c.FieldName = FieldNames[i];
    // Any word other than DESC gives an ascending column, and any word other than NO_CASE a
    // case-sensitive one.
    c.Descending = AscDescList[i] == u"DESC";
    c.CaseInsensitive = CaseSensitivityList[i] == u"NO_CASE";
    c.MaxIndexedSize = kDefaultMaxIndexedSize;
  }
}

TABSMetaObjectDef* TABSIndexDefs::InternalAddCreated() {
  auto* d = new TABSIndexDef;
  InternalAdd(d);
  return d;
}

void TABSIndexDefs::SaveToStream(TABSStream& Stream) const {
  int32_t stored = 0;
  // The count precedes the records, so it must be taken with the same condition as the writing
  // loop. With three indexes of which one is temporary, it writes 2 and then two records; a count
  // of 3 would promise a record that never comes.
  for (auto* d : FItems) stored += static_cast<TABSIndexDef*>(d)->Temporary ? 0 : 1;
  WriteInt32(Stream, stored, ABSErr::CannotWriteIndexCount);
  for (auto* d : FItems)
    if (!static_cast<TABSIndexDef*>(d)->Temporary) d->SaveToStream(Stream);
}

// Returns the object id, not the position, of the first index in list order that fits, or -1 when
// none does. Names are compared column by column, so the same columns in another order do not
// match.
int32_t TABSIndexDefs::FindIndex(const TABSNameList* FieldNames, const TABSNameList* AscDescList,
                                 const TABSFieldDefs* FieldDefs, int32_t SessionID,
                                 const TABSNameList* CaseSensitivityList) const {
  if (!FieldNames) throw EABSException(ABSErr::NilPointerFindIndex);
  if (!AscDescList) throw EABSException(ABSErr::NilPointerIndexDefsFindIndex);
  if (!CaseSensitivityList) throw EABSException(ABSErr::NilPointerIndexDefsFindIndex2);
  if (FieldNames->size() != AscDescList->size())
    RaiseListLengths(ABSErr::DifferentListLengthsFindIndex, FieldNames->size(), AscDescList->size());
  if (FieldNames->size() != CaseSensitivityList->size())
    RaiseListLengths(ABSErr::DifferentListLengthsIndexDefsFindIndex, FieldNames->size(), CaseSensitivityList->size());
  const size_t k = FieldNames->size();
  for (auto* d : FItems) {
    const auto* index = static_cast<const TABSIndexDef*>(d);
    // An index on more columns orders differently past the given ones, so
    // only an index on exactly these columns answers.
    if (size_t(index->ColumnCount()) != k) continue;
    // A temporary index answers only the session that it belongs to; permanent ones answer every
    // session.
    if (index->Temporary && index->SessionID != SessionID) continue;
    bool ok = true;
    for (size_t i = 0; i < k && ok; ++i) {
      const TABSIndexColumn& c = *index->GetIndexColumn(int32_t(i));
      const UnicodeString& order = (*AscDescList)[i];
      const UnicodeString& cs = (*CaseSensitivityList)[i];
      // Each test can only rule the index out. ASC and DESC demand that direction, while any other
      // word accepts both; likewise a case word other than NO_CASE or CASE sets no condition. A
      // request for DESC therefore rejects an ascending column, but an empty word would take it.
      if (!SameObjectName(c.FieldName, (*FieldNames)[i])) ok = false;
      else if (order == u"ASC" && c.Descending) ok = false;
      else if (order == u"DESC" && !c.Descending) ok = false;
      else if (cs == u"NO_CASE" && !c.CaseInsensitive) ok = false;
      else if (cs == u"CASE" && c.CaseInsensitive) {
        // Ignoring case changes the order of text only, so a case-insensitive index is refused for
        // CASE just when the field is known to be a string. For an integer column, or when
        // FieldDefs is null or lacks the name, it is accepted.
        const TABSFieldDef* f = FieldDefs ? FieldDefs->GetFieldDefByName((*FieldNames)[i]) : nullptr;
        if (f && IsStringFieldType(f->BaseFieldType)) ok = false;
      }
    }
    if (ok) return index->ObjectID;
  }
  return -1;
}

}  // namespace qd4
