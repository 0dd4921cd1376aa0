// Base of the table metadata definitions (fields, indexes, constraints) and
// of their owning lists.  Definitions write themselves to the table metadata
// stream; its layout is drawn in ABSMetadataIO.h.
//
// Names are held as text and stored as one-byte characters of the ANSI code
// page, at most 255 of them: SetName cuts longer names, as every stored name
// is a short string.  Names compare with the locale's case rules.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/UString.h"

namespace qd4 {

class TABSStream;

constexpr int32_t kMaxShortStringLength = 255;

// The first 255 characters of S.
UnicodeString CutToShortString(UnicodeStringView S);
// Names equal after upper-casing both with the locale's rules.
bool SameObjectName(UnicodeStringView A, UnicodeStringView B);

class TABSMetaObjectDef {
 public:
  TABSMetaObjectDef() = default;
  virtual ~TABSMetaObjectDef() = default;
  TABSMetaObjectDef(const TABSMetaObjectDef&) = delete;
  TABSMetaObjectDef& operator=(const TABSMetaObjectDef&) = delete;

  // Copies Name, ObjectID, SchemaName and SchemaID.  Subclasses copy their
  // own fields and raise EInvalidCast for a Source of another class.
  virtual void Assign(const TABSMetaObjectDef& Source);
  // The stored prefix: name (count byte, characters), ObjectID (int32).
  virtual void LoadFromStream(TABSStream& Stream);
  virtual void SaveToStream(TABSStream& Stream) const;

  const UnicodeString& Name() const { return FName; }
  void SetName(UnicodeStringView Value) { FName = CutToShortString(Value); }

  int32_t ObjectID = -1;
  UnicodeString SchemaName;  // not stored
  int32_t SchemaID = -1;     // not stored

 protected:
  UnicodeString FName;
};

// Source as a T, for the subclasses' Assign; EInvalidCast for a Source of
// another class.
template <class T>
const T& CastDef(const TABSMetaObjectDef& Source) {
  const auto* s = dynamic_cast<const T*>(&Source);
  if (!s) throw EInvalidCast(u"Invalid class typecast");
  return *s;
}

// An ordered list that owns its definitions.
class TABSMetaObjectDefs {
 public:
  TABSMetaObjectDefs() = default;
  virtual ~TABSMetaObjectDefs();
  TABSMetaObjectDefs(const TABSMetaObjectDefs&) = delete;
  TABSMetaObjectDefs& operator=(const TABSMetaObjectDefs&) = delete;

  virtual int32_t Count() const { return int32_t(FItems.size()); }
  // Appends Def; the list takes ownership.
  virtual void InternalAdd(TABSMetaObjectDef* Def);
  // Creates a definition of the list's kind, appends and returns it.  The
  // base raises MethodNotOverridedInClass (the method is not overridden).
  virtual TABSMetaObjectDef* InternalAddCreated();
  // Clears, then reads the int32 count (10159) and that many definitions.
  // A failure keeps the definitions read so far.
  virtual void LoadFromStream(TABSStream& Stream);
  // The int32 count (10158), then every definition in order.
  virtual void SaveToStream(TABSStream& Stream) const;
  // Clears, then copies Source definition by definition; a name already in
  // this list raises DuplicateFieldName.  Unnamed definitions (constraints before they
  // get their automatic names) never clash.
  virtual void Assign(const TABSMetaObjectDefs& Source);
  virtual void Delete(int32_t Index);
  // The list takes ownership of Def.
  virtual void Insert(int32_t Index, TABSMetaObjectDef* Def);
  virtual void Move(int32_t CurIndex, int32_t NewIndex);
  virtual void Clear();

  // Index out of range: EListError.  Inline: record buffers read every
  // field's definition per row.
  TABSMetaObjectDef* GetDef(int32_t Index) const {
    if (Index < 0 || size_t(Index) >= FItems.size()) CheckIndex(Index);
    return FItems[size_t(Index)];
  }
  // Frees the definition it replaces and owns Value.
  void SetDef(int32_t Index, TABSMetaObjectDef* Value);
  int32_t GetDefNumberByName(UnicodeStringView Name) const;  // -1 when none
  TABSMetaObjectDef* GetDefByName(UnicodeStringView Name) const;
  int32_t GetDefNumberByObjectId(int32_t ID) const;  // -1 when none
  TABSMetaObjectDef* GetDefByObjectId(int32_t ID) const;
  // The count read by the last LoadFromStream.
  int32_t LoadedCount() const { return FLoadedCount; }

  // The class name that error messages report.
  virtual UnicodeString ClassName() const { return u"TABSMetaObjectDefs"; }

 protected:
  void CheckIndex(int32_t Index) const;
  std::vector<TABSMetaObjectDef*> FItems;
  int32_t FLoadedCount = 0;
};

}  // namespace qd4
