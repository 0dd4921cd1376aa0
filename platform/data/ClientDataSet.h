// TCustomClientDataSet and TClientDataSet: the in-memory dataset into which
// answers are loaded and from which requests are built.
//
// Its data come from CreateDataSet (empty, from FieldDefs, or from the
// persistent fields when there are no definitions), from a data packet
// (LoadFromStream, LoadFromFile, Data; DataPacket.h), and from editing;
// SaveToStream / SaveToFile / Data give the packet back.  Closing discards
// the data; opening without data raises "Missing data provider or data
// packet".
//
// Records keep the order they were added in (Insert puts a record before the
// current one, Append at the end) unless an index orders them: IndexFieldNames
// (";"-separated, ascending, case-sensitive) or IndexName (one of IndexDefs,
// with its descending and case-insensitive fields and options).  The view
// shows the records that pass the filter (Filter text, see FilterExpr.h, and
// OnFilterRecord, while Filtered), the range (SetRange ... on the current
// index) and the master (MasterSource, MasterFields matched against the
// first index fields).
//
// A bookmark is a record's number, unique for the life of the data; it is
// valid while the record exists and is in the view (a deleted or filtered out
// record's bookmark is not).
//
// A variant column (ftVariant, TVariantField) holds any script value.  Its
// values live beside the records' bytes, like the BLOBs: each record owns
// its values and an edit owns the values written so far, so copies of the
// record buffers (the buffer ring, the old values, filter and lookup
// buffers) stay plain bytes and never share or leak a value.  A variant
// column cannot be indexed ("Field '%s' holds variants and cannot be
// indexed"), and a data packet has no form for it: saving a dataset with
// one (SaveToStream, SaveToFile, Data) raises "Field '%s' holds variants,
// which a data packet cannot carry".
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"

namespace qd4 {

class TFilterExpression;

// The field list text of the host's client datasets: items separated by
// ";", each "name,letter[,size]" with the letters I (integer), C (string of
// the size given), B (BLOB), L (Boolean), D (date and time), F (float).  The
// definitions are added to FieldDefs in order.  An unknown or missing letter
// raises EFieldListError naming the field; a size that is no number raises
// EConvertError.
class EFieldListError : public EDatabaseError {
 public:
  explicit EFieldListError(const UnicodeString& FieldName);
  UnicodeString ClassName() const override { return u"EFieldListError"; }
  const UnicodeString& FieldName() const { return FFieldName; }

 private:
  UnicodeString FFieldName;
};
void AddFieldDefsFromText(TFieldDefs& FieldDefs, const UnicodeString& Fields);

class TCustomClientDataSet : public TDataSet {
  QD4_DECLARE_CLASS(TCustomClientDataSet, TDataSet)

 public:
  explicit TCustomClientDataSet(TComponent* AOwner = nullptr);
  ~TCustomClientDataSet() override;

  // --- data ---
  // An empty dataset of the definitions, opened.  Raises for an open
  // dataset, for no definitions ("No fields defined. Cannot create
  // dataset"), and for a type or size the packet cannot carry (a variant
  // column excepted).
  void CreateDataSet();
  // Removes every record; the dataset stays open.
  void EmptyDataSet();
  // The packet from Stream's position: definitions and records replace the
  // dataset's, which opens.  A damaged packet raises and changes nothing.
  void LoadFromStream(TStream& Stream);
  // Writes the packet of all records (a pending edit is posted first) at
  // Stream's position.
  void SaveToStream(TStream& Stream);
  void LoadFromFile(const UnicodeString& FileName);
  void SaveToFile(const UnicodeString& FileName);
  // The packet as a variant array of bytes; Null while closed.  Writing
  // Null or Empty closes the dataset, an array (or byte string) loads it.
  Variant Data();
  void SetData(const Variant& Value);
  // Appends the records of a packet with the same fields (names and types);
  // a closed dataset loads it instead.  HitEOF is kept for scripts.
  void AppendData(const Variant& Data, bool HitEOF);
  // Packet bytes.
  std::vector<uint8_t> SavePacket();
  void LoadPacket(const uint8_t* Data, size_t Size);
  // The memory the records of one dataset may take (a packet that asks for
  // more raises "Data packet is too large ..."); 1 GiB by default.
  static int64_t MemoryLimit();
  static void SetMemoryLimit(int64_t Value);

  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }

  // The name of a provider among the owner's components (Provider.h): a
  // dataset that opens without data loads that provider's packet.  A name
  // that finds no provider raises "Missing data provider or data packet".
  const UnicodeString& ProviderName() const { return FProviderName; }
  void SetProviderName(const UnicodeString& Value);
  void SetActive(bool Value) override;

  // --- indexes ---
  TIndexDefs* IndexDefs() const { return FIndexDefs.get(); }
  const UnicodeString& IndexName() const { return FIndexName; }
  // An unknown name raises "Index '%s' not found"; empty means no index.
  void SetIndexName(const UnicodeString& Value);
  const UnicodeString& IndexFieldNames() const { return FIndexFieldNames; }
  void SetIndexFieldNames(const UnicodeString& Value);
  void AddIndex(const UnicodeString& Name, const UnicodeString& Fields, TIndexOptions Options,
                const UnicodeString& DescFields = {}, const UnicodeString& CaseInsFields = {});
  void DeleteIndex(const UnicodeString& Name);
  int IndexFieldCount() const { return int(FIndex.size()); }
  // An index outside raises "Field index out of range".
  TField* IndexFields(int Index) const;

  // --- keys and ranges on the current index ---
  void SetKey();
  void EditKey();
  bool GotoKey();
  void GotoNearest();
  bool FindKey(std::span<const Variant> KeyValues);
  void FindNearest(std::span<const Variant> KeyValues);
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  void ApplyRange();
  void CancelRange();
  void SetRange(std::span<const Variant> StartValues, std::span<const Variant> EndValues);
  // The key being edited (set-key state only, else "Dataset not in edit or
  // insert mode").  0 fields means the leading index fields that were given.
  bool KeyExclusive() const;
  void SetKeyExclusive(bool Value);
  int KeyFieldCount() const;
  void SetKeyFieldCount(int Value);

  // --- master and detail ---
  TDataSource* MasterSource() const { return FMasterLink->DataSource(); }
  // A source linked back to this dataset raises "Circular datalinks are not allowed".
  void SetMasterSource(TDataSource* Value);
  const UnicodeString& MasterFields() const { return FMasterLink->FieldNames(); }
  void SetMasterFields(const UnicodeString& Value) { FMasterLink->SetFieldNames(Value); }
  TDataSource* GetDataSource() const override { return MasterSource(); }
  void GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) override;

  // --- the dataset interface ---
  bool Locate(const UnicodeString& KeyFields, const Variant& KeyValues, TLocateOptions Options) override;
  Variant Lookup(const UnicodeString& KeyFields, const Variant& KeyValues, const UnicodeString& ResultFields) override;
  bool FindRecord(bool Restart, bool GoForward) override;
  int CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override;
  bool BookmarkValid(const TBookmark& Bookmark) override;
  bool GetCurrentRecord(TRecordBuffer Buffer) override;
  bool GetFieldData(TField* Field, void* Buffer) override;
  using TDataSet::GetFieldData;
  void SetFieldData(TField* Field, const void* Buffer) override;
  using TDataSet::SetFieldData;
  std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
  void SetFiltered(bool Value) override;
  void SetFilterText(const UnicodeString& Value) override;
  void SetFilterOptions(TFilterOptions Value) override;
  void SetOnFilterRecord(const TFilterRecordEvent& Value) override;
  bool GetIsIndexField(const TField* Field) const override;
  void Post() override;
  void Cancel() override;
  void SetRecNo(int Value) override;
  std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions IndexTypes) override;

 protected:
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& Buffer) override;
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override {}
  bool IsCursorOpen() const override { return FOpen; }
  void InternalFirst() override { FCursor = -1; }
  void InternalLast() override { FCursor = int(FView.size()); }
  void InternalSetToRecord(TRecordBuffer Buffer) override;
  void InternalGotoBookmark(const void* Bookmark) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override;
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
  void GetBookmarkData(TRecordBuffer Buffer, void* Data) override;
  void SetBookmarkData(TRecordBuffer Buffer, const void* Data) override;
  void InternalInitRecord(TRecordBuffer Buffer) override;
  void ClearCalcFields(TRecordBuffer Buffer) override;
  void InternalInsert() override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalAddRecord(TRecordBuffer Buffer, bool Append) override;
  void InternalRefresh() override;
  bool GetCanModify() const override { return !FReadOnly; }
  int GetRecordCount() override;
  int GetRecNo() override;
  int GetRecordSize() override { return FDataSize; }
  void DoOnNewRecord() override;
  // True from CreateDataSet or a load until the dataset closes: an open then
  // shows those records.
  bool HasData() const { return FHasData; }

 private:
  friend class TClientBlobStream;
  struct TRecord;
  struct TRecInfo;
  struct TIndexField {
    int Field;  // 0-based definition number
    bool Descending;
    bool CaseInsensitive;
  };
  struct TKeyBuffer {
    std::vector<uint8_t> Data;
    bool Modified = false;
    bool Exclusive = false;
    int FieldCount = 0;
  };
  enum TKeyIndex { kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave, kiMaster };
  struct TPacket;

  TRecInfo& Info(TRecordBuffer Buffer) const;
  TRecordBuffer ActiveRecBuf() const;
  TRecord* RecordOf(TRecordBuffer Buffer) const;
  const AnsiString& BlobContent(const TField* Field) const;
  // The value of a variant column in the record buffer being read (Empty
  // for none): the edit's value while the edit buffer is read and the
  // column was written, else the record's.
  const Variant& VariantContent(const TField* Field) const;
  // Forgets the edit's variant values (none written, no edit buffer).
  void ResetEditVariants();
  void StoreBlob(const TField* Field, AnsiString Content);
  void CheckFieldTypes() const;
  void BuildLayout();
  void ResolveIndex();
  void ChangeIndex(const UnicodeString& Name, const UnicodeString& Fields);
  void RebuildOrder();
  // Every record through the keys and the filter; one that raises leaves
  // the view as it was.
  void RebuildView();
  // Takes Expr as the filter and rebuilds the view; a failure puts the old
  // filter back, runs Undo (the settings) and raises.
  void Refilter(std::unique_ptr<TFilterExpression> Expr, const std::function<void()>& Undo);
  // Rebuilds the view and stays on the current record while it is in it.
  void RebuildAndKeep(bool ToFirst);
  bool Passes(TRecord& Rec);
  bool PassesFilter(TRecord& Rec);
  bool PassesKeys(const TRecord& Rec) const;
  int CompareRecords(const uint8_t* A, const uint8_t* B, int Fields) const;
  int CompareKey(const uint8_t* Rec, const TKeyBuffer& Key) const;
  int EffectiveKeyCount(const TKeyBuffer& Key) const;
  bool Less(const TRecord* A, const TRecord* B) const;
  void PlaceInOrder(TRecord* Rec);
  void PlaceInView(TRecord* Rec);
  void RemoveFromView(TRecord* Rec);
  int ViewPos(const TRecord* Rec) const;
  void InitKeyBuffer(TKeyBuffer& Key);
  void SetKeyBuffer(TKeyIndex Index, bool Clear);
  void PostKeyBuffer(bool Commit);
  void SetKeyFields(TKeyIndex Index, std::span<const Variant> Values);
  // The first view position at or after the key (or after it, Exclusive).
  int SeekKey(const TKeyBuffer& Key, bool After) const;
  void MasterChanged(TObject* Sender);
  void MasterDisabled(TObject* Sender);
  int FindMatch(std::vector<TField*>& Fields, const Variant& Values, TLocateOptions Options);
  // The steps of FindMatch over its key.
  struct TMatchKey;
  bool IndexAnswers(const TMatchKey& Key) const;
  int SeekMatch(const TMatchKey& Key) const;
  bool RawMatch(const TRecord& Rec, const TMatchKey& Key, bool& NeedFields) const;
  bool FieldsMatch(const TRecord& Rec, const TMatchKey& Key, std::vector<uint8_t>& Buffer);
  // The fields read a record buffer (in the filter state) while it lives;
  // the state and the buffer before are back when it goes, also on a throw.
  class TBufferReading;
  bool MatchesFilterForFind(TRecord& Rec);
  void LoadParsed(TPacket&& Packet);
  void WritePacket(std::vector<uint8_t>& Out);
  std::unique_ptr<TRecord> NewRecord();

  std::unique_ptr<TIndexDefs> FIndexDefs;
  std::unique_ptr<TMasterDataLink> FMasterLink;
  std::vector<std::unique_ptr<TRecord>> FRecords;  // the order records were added in
  std::unordered_map<int32_t, TRecord*> FById;
  std::vector<TRecord*> FOrder;  // all records, in the current index's order
  std::vector<TRecord*> FView;   // those that pass, in that order
  int FCursor = -1;
  uint32_t FViewGeneration = 0;
  int32_t FNextId = 0;
  bool FOpen = false;
  bool FHasData = false;
  bool FReadOnly = false;
  UnicodeString FProviderName;
  // Layout of a record's data, per definition (0-based).
  std::vector<int> FOffsets;
  std::vector<int> FSizes;
  std::vector<int> FBlobSlot;  // -1 for a field that is no BLOB
  int FBlobCount = 0;
  std::vector<int> FVariantSlot;  // -1 for a field that is no variant column
  int FVariantCount = 0;
  int FDataSize = 0;
  int FInfoOffset = 0;
  int FBufSize = 0;
  // Index choice.
  UnicodeString FIndexName;
  UnicodeString FIndexFieldNames;
  std::vector<TIndexField> FIndex;
  // Filters.
  std::unique_ptr<TFilterExpression> FFilterExpr;
  TRecordBuffer FFilterBuffer = nullptr;
  std::vector<uint8_t> FFilterData;
  // Keys.
  std::array<TKeyBuffer, 7> FKeyBuffers;
  TKeyBuffer* FKeyBuffer = nullptr;
  bool FMasterActive = false;
  // An edit: the BLOBs written so far (none: unchanged) and the old values.
  std::vector<std::optional<AnsiString>> FEditBlobs;
  std::vector<uint8_t> FOldValues;
  // An edit's variant values (none: unchanged) and the buffer they belong
  // to; nil while no record is edited.
  std::vector<std::optional<Variant>> FEditVariants;
  TRecordBuffer FEditBuffer = nullptr;
};

class TClientDataSet : public TCustomClientDataSet {
  QD4_DECLARE_CLASS(TClientDataSet, TCustomClientDataSet)

 public:
  explicit TClientDataSet(TComponent* AOwner = nullptr) : TCustomClientDataSet(AOwner) {}
};

}  // namespace qd4
