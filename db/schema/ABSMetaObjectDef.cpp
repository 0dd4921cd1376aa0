/*
 * Implements the named definitions of table metadata and the list that owns them through raw
 * pointers. Loading clears the list, reads a count and has the virtual InternalAddCreated append
 * an object of the right kind, which then reads its own record; saving writes the same order back.
 * Lookups are linear scans that give the first match, and names go through a cheap ASCII
 * comparison before any locale case mapping.
 */
#include "db/schema/ABSMetaObjectDef.h"

#include <algorithm>

#include "db/core/ABSException.h"
#include "db/core/ABSLocalization.h"
#include "db/core/ABSStreams.h"
#include "db/schema/ABSMetadataIO.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

UnicodeString CutToShortString(UnicodeStringView S) {
  return UnicodeString(S.substr(0, std::min<size_t>(S.size(), kMaxShortStringLength)));
}

namespace {

// Names are nearly always ASCII, and looked up at every statement: two ASCII
// names compare without case mapping.  1 the same, 0 not, -1 a character
// outside ASCII (only the full case mapping can tell).
int SameAsciiName(UnicodeStringView A, UnicodeStringView B) {
  auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
  const size_t n = std::min(A.size(), B.size());
  // Unequal lengths already rule out a match, but the scan goes on: a later character outside
  // ASCII must still turn the answer into -1.
  int same = A.size() == B.size() ? 1 : 0;
  for (size_t i = 0; i < n; ++i) {
    // This outranks a mismatch found earlier, so the caller may trust 0 as final only because both
    // names were seen to be pure ASCII.
    if (A[i] >= 0x80 || B[i] >= 0x80) return -1;
    if (upper(A[i]) != upper(B[i])) same = 0;
  }
  for (size_t i = n; i < A.size(); ++i)
    if (A[i] >= 0x80) return -1;
  for (size_t i = n; i < B.size(); ++i)
    if (B[i] >= 0x80) return -1;
  return same;
}

}  // namespace

bool SameObjectName(UnicodeStringView A, UnicodeStringView B) {
  if (A.size() != B.size()) return false;
  const int ascii = SameAsciiName(A, B);
  return ascii >= 0 ? ascii == 1 : ZEVWideUpperCase(A) == ZEVWideUpperCase(B);
}

void TABSMetaObjectDef::Assign(const TABSMetaObjectDef& Source) {
  FName = Source.FName;
  ObjectID = Source.ObjectID;
  SchemaName = Source.SchemaName;
  SchemaID = Source.SchemaID;
}

// SchemaName and SchemaID are not in the record and keep the values they had before the load.
void TABSMetaObjectDef::LoadFromStream(TABSStream& Stream) {
  FName = ReadShortString(Stream, ABSErr::CannotReadFromStreamMetaObjectDefLoadFromStream,
                          ABSErr::CannotReadDefinitionName);
  ObjectID = ReadInt32(Stream, ABSErr::CannotReadDefinitionObjectID);
}

void TABSMetaObjectDef::SaveToStream(TABSStream& Stream) const {
  WriteShortString(Stream, FName, ABSErr::CannotWriteToStreamMetaObjectDefSaveToStream,
                   ABSErr::CannotWriteDefinitionName);
  WriteInt32(Stream, ObjectID, ABSErr::CannotWriteDefinitionObjectID);
}

TABSMetaObjectDefs::~TABSMetaObjectDefs() {
  // Deletes directly instead of calling the virtual Clear, because the subclass part of the object
  // is already destroyed here.
  for (auto* d : FItems) delete d;
}

void TABSMetaObjectDefs::InternalAdd(TABSMetaObjectDef* Def) { FItems.push_back(Def); }

TABSMetaObjectDef* TABSMetaObjectDefs::InternalAddCreated() {
  throw EABSException(ABSErr::MethodNotOverridedInClass, {u"InternalAddCreated", ClassName()});
}

void TABSMetaObjectDefs::LoadFromStream(TABSStream& Stream) {
  Clear();
  // Set before any record is read, so after a failed load it holds the stream's count while
  // Count() may be smaller.
  FLoadedCount = ReadInt32(Stream, ABSErr::CannotReadDefinitionCount);
  // The definition joins the list before it reads its record, so one that fails halfway stays in
  // the list, partly filled. A count of zero or less reads nothing.
  for (int32_t i = 0; i < FLoadedCount; ++i) InternalAddCreated()->LoadFromStream(Stream);
}

void TABSMetaObjectDefs::SaveToStream(TABSStream& Stream) const {
  WriteInt32(Stream, Count(), ABSErr::CannotWriteDefinitionCount);
  for (auto* d : FItems) d->SaveToStream(Stream);
}

void TABSMetaObjectDefs::Assign(const TABSMetaObjectDefs& Source) {
  Clear();
  for (auto* s : Source.FItems) {
    // Checks against the definitions copied so far; on a clash those stay in this list.
    if (!s->Name().empty() && GetDefNumberByName(s->Name()) >= 0)
      throw EABSException(ABSErr::DuplicateFieldName, {s->Name()});
    InternalAddCreated()->Assign(*s);
  }
}

void TABSMetaObjectDefs::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(u"List index out of bounds (" + IntToStr(Index) + u")");
}

void TABSMetaObjectDefs::Delete(int32_t Index) {
  CheckIndex(Index);
  delete FItems[size_t(Index)];
  FItems.erase(FItems.begin() + Index);
}

void TABSMetaObjectDefs::Insert(int32_t Index, TABSMetaObjectDef* Def) {
  // Index equal to Count() appends. For a bad index Def is freed first, since the list owns it
  // from the call on, and CheckIndex then raises.
  if (Index < 0 || Index > Count()) {
    delete Def;
    CheckIndex(Index);
  }
  FItems.insert(FItems.begin() + Index, Def);
}

void TABSMetaObjectDefs::Move(int32_t CurIndex, int32_t NewIndex) {
  if (CurIndex == NewIndex) return;
  CheckIndex(CurIndex);
  CheckIndex(NewIndex);
  auto* d = FItems[size_t(CurIndex)];
  // NewIndex is the position after the removal: moving 0 to 2 in a, b, c leaves b, c and then
  // gives b, c, a.
  FItems.erase(FItems.begin() + CurIndex);
  FItems.insert(FItems.begin() + NewIndex, d);
}

void TABSMetaObjectDefs::Clear() {
  while (!FItems.empty()) Delete(0);
}

void TABSMetaObjectDefs::SetDef(int32_t Index, TABSMetaObjectDef* Value) {
  CheckIndex(Index);
  // Storing the pointer already held must not free it.
  if (FItems[size_t(Index)] == Value) return;
  delete FItems[size_t(Index)];
  FItems[size_t(Index)] = Value;
}

int32_t TABSMetaObjectDefs::GetDefNumberByName(UnicodeStringView Name) const {
  UnicodeString key;
  bool keyMade = false;
  for (size_t i = 0; i < FItems.size(); ++i) {
    const int ascii = SameAsciiName(FItems[i]->Name(), Name);
    if (ascii == 1) return int32_t(i);
    if (ascii == 0) continue;
    // The upper-cased key is made at most once per lookup, and only when a comparison meets a
    // character outside ASCII.
    if (!keyMade) {
      key = ZEVWideUpperCase(Name);
      keyMade = true;
    }
    if (ZEVWideUpperCase(FItems[i]->Name()) == key) return int32_t(i);
  }
  return -1;
}

TABSMetaObjectDef* TABSMetaObjectDefs::GetDefByName(UnicodeStringView Name) const {
  const int32_t i = GetDefNumberByName(Name);
  return i < 0 ? nullptr : FItems[size_t(i)];
}

int32_t TABSMetaObjectDefs::GetDefNumberByObjectId(int32_t ID) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i]->ObjectID == ID) return int32_t(i);
  return -1;
}

TABSMetaObjectDef* TABSMetaObjectDefs::GetDefByObjectId(int32_t ID) const {
  const int32_t i = GetDefNumberByObjectId(ID);
  return i < 0 ? nullptr : FItems[size_t(i)];
}

}  // namespace qd4
