/*
 * Lets scripts keep the layout of a component as a binary value in table xecblob and put it back
 * later. A store or restore call goes through Arguments, which unpacks the script's values, and
 * KindOf, which picks the pair of functions that fit the component. The layout passes through a
 * memory stream in both directions, and BuildLayoutFilter gives both sides the same row key.
 * Clearing needs no component and works on the table alone.
 */
#include "scriptlib/packs/StoreZEV_RTTI.h"

#include "host/CDataSQL.h"
#include "platform/classes/Streams.h"
#include "platform/rtl/NumConvert.h"
#include "platform/uipack/cxGrid.h"
#include "platform/uipack/cxMisc.h"
#include "platform/uipack/cxPivotGrid.h"
#include "platform/uipack/cxTreeList.h"
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4 {

namespace {

using TCall = TfsMethodHelper&;

constexpr const char16_t* cZorScript = u"ZorScript";
constexpr const char16_t* cDatabase = u"CData";

// How a kind of component keeps its layout: its default node, and its
// stream store and restore.
struct TLayoutKind {
  int32_t Node = 0;
  void (*Store)(TComponent& c, TStream& s) = nullptr;
  void (*Restore)(TComponent& c, TStream& s) = nullptr;
};

// The properties store writes to and reads from its storage: switched to the
// stream for the call, switched back after, whatever happens.
class TStorageOnStream {
 public:
  // Type and stream are copied in the initialiser list, before the body overwrites them, so the
  // destructor can put back the caller's settings even when StoreTo or RestoreFrom throws.
  TStorageOnStream(TcxPropertiesStore& p, TStream& s) : FStore(p), FType(p.StorageType), FStream(p.StorageStream) {
    p.StorageType = 2;
    p.StorageStream = &s;
  }
  ~TStorageOnStream() {
    FStore.StorageType = FType;
    FStore.StorageStream = FStream;
  }
  TStorageOnStream(const TStorageOnStream&) = delete;
  TStorageOnStream& operator=(const TStorageOnStream&) = delete;

 private:
  TcxPropertiesStore& FStore;
  int32_t FType;
  TStream* FStream;
};

// The first matching test wins, and the static_cast in each lambda relies on the Is test just
// before it. The numbers 61 to 66 become part of the row key when the script gives no node, so
// changing one would leave layouts already stored under it unfound.
TLayoutKind KindOf(TComponent& c) {
  if (c.Is<TcxPropertiesStore>())
    return {61,
            [](TComponent& x, TStream& s) {
              auto& p = static_cast<TcxPropertiesStore&>(x);
              TStorageOnStream on(p, s);
              p.StoreTo(false);
            },
            [](TComponent& x, TStream& s) {
              auto& p = static_cast<TcxPropertiesStore&>(x);
              TStorageOnStream on(p, s);
              p.RestoreFrom();
            }};
  if (c.Is<TcxCustomGridView>())
    return {62, [](TComponent& x, TStream& s) { static_cast<TcxCustomGridView&>(x).StoreToStream(s); },
            [](TComponent& x, TStream& s) { static_cast<TcxCustomGridView&>(x).RestoreFromStream(s); }};
  if (c.Is<TcxCustomTreeList>())
    return {63, [](TComponent& x, TStream& s) { static_cast<TcxCustomTreeList&>(x).StoreToStream(s); },
            [](TComponent& x, TStream& s) { static_cast<TcxCustomTreeList&>(x).RestoreFromStream(s); }};
  if (c.Is<TcxCustomVerticalGrid>())
    return {64, [](TComponent& x, TStream& s) { static_cast<TcxCustomVerticalGrid&>(x).StoreToStream(s); },
            [](TComponent& x, TStream& s) { static_cast<TcxCustomVerticalGrid&>(x).RestoreFromStream(s); }};
  if (c.Is<TcxCustomPivotGrid>())
    return {65, [](TComponent& x, TStream& s) { static_cast<TcxCustomPivotGrid&>(x).StoreToStream(s); },
            [](TComponent& x, TStream& s) { static_cast<TcxCustomPivotGrid&>(x).RestoreFromStream(s); }};
  if (c.Is<TdxDockingManager>())
    return {66, [](TComponent& x, TStream& s) { static_cast<TdxDockingManager&>(x).SaveLayoutToStream(s); },
            [](TComponent& x, TStream& s) { static_cast<TdxDockingManager&>(x).LoadLayoutFromStream(s); }};
  return {};
}

// The row key; every part is a number, so the text carries nothing else.
UnicodeString BuildLayoutFilter(int32_t Owner, int32_t Concept, int32_t Node, int32_t Parent) {
  // Owner 7, concept 60, node 62 and parent 0 give: owner = 7 AND concept = 60 AND node = 62 AND
  // parent = 0.
  return u"owner = " + IntToStr(Owner) + u" AND concept = " + IntToStr(Concept) + u" AND node = " + IntToStr(Node) +
         u" AND parent = " + IntToStr(Parent);
}

struct TLayoutCall {
  TComponent* Component;
  TLayoutKind Kind;
  int32_t Owner, Parent, Node, Concept;
};

TLayoutCall Arguments(TCall c) {
  TLayoutCall r{&fsArgRef<TComponent>(c, 0), {}, fsInt(c, 1), fsInt(c, 2), fsInt(c, 3), fsInt(c, 4)};
  r.Kind = KindOf(*r.Component);
  // A node of 0 becomes the kind's own number, so a grid view is keyed by 62, while a script's 5
  // stays 5.
  if (r.Node == 0) r.Node = r.Kind.Node;
  return r;
}

// Zero stands for no row, an empty row or a null id, so real ids have to start at 1.
int32_t FirstId(const TSQLResult& r) {
  return r.Rows.empty() || r.Rows[0].empty() || r.Rows[0][0].IsNull() ? 0 : r.Rows[0][0].AsInteger();
}

Variant StoreProperties(TCall c) {
  const TLayoutCall a = Arguments(c);
  if (!a.Kind.Store) return Variant(0);
  TMemoryStream layout;
  a.Kind.Store(*a.Component, layout);
  // The length is passed along because a layout is binary and may hold zero bytes, which would cut
  // a plain C string short.
  const AnsiString bytes(reinterpret_cast<const char*>(layout.Memory()), static_cast<size_t>(layout.Size()));
  const UnicodeString filter = BuildLayoutFilter(a.Owner, a.Concept, a.Node, a.Parent);
  const int32_t id = FirstId(ExecSQL(cDatabase, u"SELECT id FROM xecblob WHERE " + filter, {}, 1));
  if (id < 1)
    ExecSQL(cDatabase,
            u"INSERT INTO xecblob (owner, concept, node, parent, val) VALUES (:owner, :concept, :node, :parent, :val)",
            {a.Owner, a.Concept, a.Node, a.Parent, bytes});
  else ExecSQL(cDatabase, u"UPDATE xecblob SET val = :val WHERE id = " + IntToStr(id), {bytes});
  return Variant(0);
}

Variant RestoreProperties(TCall c) {
  const TLayoutCall a = Arguments(c);
  if (!a.Kind.Restore) return Variant(0);
  const TSQLResult r =
      ExecSQL(cDatabase,
              u"SELECT id, val FROM xecblob WHERE " + BuildLayoutFilter(a.Owner, a.Concept, a.Node, a.Parent), {}, 1);
  if (FirstId(r) == 0 || r.Rows[0].size() < 2 || r.Rows[0][1].IsNull()) return Variant(0);
  const AnsiString bytes = r.Rows[0][1].AsAnsiString();
  if (bytes.empty()) return Variant(0);
  TMemoryStream layout;
  layout.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Write leaves the position at the end, where a restore would find nothing left to read.
  layout.SetPosition(0);
  try {
    a.Kind.Restore(*a.Component, layout);
  } catch (const Exception&) {
    // A layout the pack cannot read: the component keeps what it has.
  }
  return Variant(0);
}

Variant ClearProperties(TCall c) {
  // Node and parent are left out of the condition, so this removes the layouts of all components
  // stored under the owner and concept.
  ExecSQL(cDatabase,
          u"DELETE FROM xecblob WHERE owner = " + IntToStr(fsInt(c, 0)) + u" AND concept = " + IntToStr(fsInt(c, 1)),
          {});
  return Variant(0);
}

// The parameter order here must agree with the indexes Arguments reads, and the default concept 60
// must stay equal in the three declarations, or a clear without a concept would miss what a store
// wrote.
const TfsMethodEntry kFunctions[] = {
    {u"procedure Store_Properties(AComponent: TComponent; AOwner: Integer; AParent: Integer = 0; ANode: Integer = 0; "
     u"AConcept: Integer = 60)",
     StoreProperties, cZorScript},
    {u"procedure Restore_Properties(AComponent: TComponent; AOwner: Integer; AParent: Integer = 0; ANode: Integer = 0; "
     u"AConcept: Integer = 60)",
     RestoreProperties, cZorScript},
    {u"procedure Clear_Properties(AOwner: Integer; AConcept: Integer = 60)", ClearProperties, cZorScript},
};

}  // namespace

TStoreABSRTTIFunctions::TStoreABSRTTIFunctions(TfsScript* AScript) : TfsRTTIModule(AScript) {
  AScript->AddMethods(kFunctions);
}

}  // namespace qd4
