/*
 * Keeps a whole table in memory and serves it to TDataSet as a cursor over a sorted, filtered
 * view. FRecords owns the records in their natural order, FOrder lists them in index order, FView
 * holds those that pass the master key, the range and the filter, and FById finds them by number.
 * An edit works in a record buffer, with its BLOBs and variants beside it, until InternalPost
 * moves it into the record and places that anew. Content is loaded and saved as packets, parsed
 * completely before old data is dropped. Code that changes FView must raise FViewGeneration, since
 * buffers cache view positions.
 */
#include "platform/data/ClientDataSet.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/classes/Published.h"
#include "platform/data/BinaryFields.h"
#include "platform/data/DBConsts.h"
#include "platform/data/DataPacket.h"
#include "platform/data/FieldBuffers.h"
#include "platform/data/FieldClasses.h"
#include "platform/data/FilterExpr.h"
#include "platform/data/Provider.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/VarArray.h"

namespace qd4 {

using namespace dbconsts;

namespace {

constexpr const char16_t* SNoFieldDefs = u"No fields defined. Cannot create dataset";
constexpr const char16_t* SNoBlobIndex = u"Field '%s' is a BLOB field and cannot be indexed";
constexpr const char16_t* SNoVariantIndex = u"Field '%s' holds variants and cannot be indexed";
constexpr const char16_t* SVariantNotInPacket = u"Field '%s' holds variants, which a data packet cannot carry";

// The most memory, in bytes, that ParsePacket lets the records of one packet take; 1 << 30 is 1
// GiB. It is atomic because it is shared by the datasets of the process, which may live on
// different threads.
std::atomic<int64_t> GMemoryLimit{int64_t(1) << 30};

// These two groups are the columns for which the case option matters in a search; see IndexAnswers
// and RawMatch.
bool IsAnsiText(TFieldType t) { return t == ftString || t == ftFixedChar || t == ftGuid; }
bool IsWideText(TFieldType t) { return t == ftWideString || t == ftFixedWideChar; }

// Copies instead of casting the pointer: a value begins one byte after its not-null byte and is
// therefore often unaligned.
template <class T>
T Read(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
int Order(T a, T b) {
  // Two comparisons instead of a subtraction, which could overflow. The result is -1, 0 or 1, so
  // CompareRecords can negate it for a descending field.
  return a < b ? -1 : b < a ? 1 : 0;
}

// Two native values of one type (neither null).
int CompareNative(TFieldType t, int size, const uint8_t* a, const uint8_t* b, bool caseIns) {
  // Gives -1, 0 or 1. A type without a case below compares as equal and so has no influence on the
  // order.
  switch (t) {
    case ftString:
    case ftFixedChar: {
      // The scan for the closing zero byte stops after size bytes, so a value that fills its
      // column is not read past its end.
      AnsiStringView x(reinterpret_cast<const char*>(a), strnlen(reinterpret_cast<const char*>(a), size_t(size)));
      AnsiStringView y(reinterpret_cast<const char*>(b), strnlen(reinterpret_cast<const char*>(b), size_t(size)));
      const int c = caseIns ? AnsiCompareText(x, y) : AnsiCompareStr(x, y);
      return Order(c, 0);
    }
    case ftGuid: {
      AnsiStringView x(reinterpret_cast<const char*>(a), strnlen(reinterpret_cast<const char*>(a), size_t(size)));
      AnsiStringView y(reinterpret_cast<const char*>(b), strnlen(reinterpret_cast<const char*>(b), size_t(size)));
      // GUID texts compare without regard to case whatever caseIns says, since the hexadecimal
      // digits mean the same in both cases.
      return Order(CompareText(x, y), 0);
    }
    case ftWideString:
    case ftFixedWideChar: {
      // size counts UTF-16 units here, so unit n lies at bytes 2n and 2n + 1, and both must be
      // zero to end the text. The bytes are tested singly and then copied into strings because the
      // value may be unaligned.
      auto len = [size](const uint8_t* p) {
        size_t n = 0;
        while (n < size_t(size) && (p[2 * n] || p[2 * n + 1])) ++n;
        return n;
      };
      UnicodeString x(len(a), u'\0'), y(len(b), u'\0');
      std::memcpy(x.data(), a, x.size() * 2);
      std::memcpy(y.data(), b, y.size() * 2);
      return Order(caseIns ? AnsiCompareText(x, y) : AnsiCompareStr(x, y), 0);
    }
    case ftShortint: return Order(Read<int8_t>(a), Read<int8_t>(b));
    case ftByte: return Order(Read<uint8_t>(a), Read<uint8_t>(b));
    case ftSmallint: return Order(Read<int16_t>(a), Read<int16_t>(b));
    case ftWord: return Order(Read<uint16_t>(a), Read<uint16_t>(b));
    // Compares truth and not numbers: a stored 1 and a stored -1 are both true and therefore
    // equal.
    case ftBoolean: return Order(Read<int16_t>(a) != 0, Read<int16_t>(b) != 0);
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime: return Order(Read<int32_t>(a), Read<int32_t>(b));
    case ftLongWord: return Order(Read<uint32_t>(a), Read<uint32_t>(b));
    case ftLargeint: return Order(Read<int64_t>(a), Read<int64_t>(b));
    case ftFloat:
    case ftCurrency:
    case ftDateTime: return Order(Read<double>(a), Read<double>(b));
    case ftSingle: return Order(Read<float>(a), Read<float>(b));
    case ftExtended: {
      // An extended value takes 10 bytes in the record. The variables start at zero so that the
      // bytes of a long double beyond those 10 hold nothing undefined.
      long double x = 0, y = 0;
      std::memcpy(&x, a, 10);
      std::memcpy(&y, b, 10);
      return Order(x, y);
    }
    case ftTimeStamp: {
      const auto x = Read<TSQLTimeStamp>(a), y = Read<TSQLTimeStamp>(b);
      // From the largest unit to the smallest; the first difference decides, so the later parts
      // count just between otherwise equal times.
      if (int c = Order(x.Year, y.Year)) return c;
      if (int c = Order(x.Month, y.Month)) return c;
      if (int c = Order(x.Day, y.Day)) return c;
      if (int c = Order(x.Hour, y.Hour)) return c;
      if (int c = Order(x.Minute, y.Minute)) return c;
      if (int c = Order(x.Second, y.Second)) return c;
      return Order(x.Fractions, y.Fractions);
    }
    case ftBCD: return Order(BCDToCurr(Read<TBcd>(a)), BCDToCurr(Read<TBcd>(b)));
    case ftBytes: return Order(std::memcmp(a, b, size_t(size)), 0);
    case ftVarBytes: {
      // The stored length is capped at the column's size before it is used to read. The common
      // part is compared first, and on a tie the shorter value comes first: the bytes 1 2 sort
      // before 1 2 0.
      const uint16_t la = std::min<uint16_t>(Read<uint16_t>(a), uint16_t(size));
      const uint16_t lb = std::min<uint16_t>(Read<uint16_t>(b), uint16_t(size));
      if (int c = std::memcmp(a + 2, b + 2, std::min(la, lb))) return Order(c, 0);
      return Order(la, lb);
    }
    default: return 0;
  }
}

// The layout of a record's data: per field its not-null byte and value
// (BLOBs and variants are kept beside the data, one slot each).
struct TLayout {
  std::vector<int> Offsets, Sizes, BlobSlot, VariantSlot;
  int DataSize = 0;
  int BlobCount = 0;
  int VariantCount = 0;
};

// Gives each field its place; the four vectors run parallel to the fields, with -1 where a field
// has no offset or slot. Fields of 4 bytes, a BLOB and 2 bytes get the offsets 0, -1 and 5, and
// DataSize becomes 8, because one not-null byte precedes each value. ParsePacket and BuildLayout
// both use it, so parsed records fit the open dataset without conversion.
TLayout ComputeLayout(const std::vector<std::pair<TFieldType, int>>& fields) {
  TLayout l;
  for (const auto& [type, size] : fields) {
    if (TField::IsBlobFieldType(type)) {
      l.Offsets.push_back(-1);
      l.Sizes.push_back(0);
      l.BlobSlot.push_back(l.BlobCount++);
      l.VariantSlot.push_back(-1);
    } else if (type == ftVariant) {
      l.Offsets.push_back(-1);
      l.Sizes.push_back(0);
      l.BlobSlot.push_back(-1);
      l.VariantSlot.push_back(l.VariantCount++);
    } else {
      l.Offsets.push_back(l.DataSize);
      const int n = NativeDataSize(type, size);
      l.Sizes.push_back(n);
      l.BlobSlot.push_back(-1);
      l.VariantSlot.push_back(-1);
      l.DataSize += 1 + n;
    }
  }
  return l;
}

}  // namespace

// --- the field list text ---

EFieldListError::EFieldListError(const UnicodeString& FieldName)
    : EDatabaseError(SFieldListNoType + FieldName), FFieldName(FieldName) {}

// Reads items such as "ID,I;Name,C,20", which adds an integer ID and a string Name of size 20.
// Spaces around the parts are dropped and the letter may be in either case. An unknown or absent
// letter raises with the field's name, also for the empty item after a closing semicolon;
// definitions added before that item stay.
void AddFieldDefsFromText(TFieldDefs& FieldDefs, const UnicodeString& Fields) {
  auto trim = [](UnicodeStringView s) {
    while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
    return UnicodeString(s);
  };
  // Returns at least one piece, even for an empty text, so parts[0] below exists.
  auto split = [](const UnicodeString& s, char16_t d) {
    std::vector<UnicodeString> r;
    size_t start = 0;
    for (;;) {
      const size_t p = s.find(d, start);
      r.push_back(s.substr(start, p == UnicodeString::npos ? UnicodeString::npos : p - start));
      if (p == UnicodeString::npos) return r;
      start = p + 1;
    }
  };
  for (const UnicodeString& item : split(Fields, u';')) {
    const std::vector<UnicodeString> parts = split(item, u',');
    const UnicodeString name = trim(parts[0]);
    const UnicodeString letter = parts.size() > 1 ? UpperCase(trim(parts[1])) : UnicodeString();
    if (letter == u"I") FieldDefs.Add(name, ftInteger);
    else if (letter == u"C")
      FieldDefs.Add(name, ftString, StrToInt(parts.size() > 2 ? trim(parts[2]) : UnicodeString()));
    else if (letter == u"B") FieldDefs.Add(name, ftBlob);
    else if (letter == u"L") FieldDefs.Add(name, ftBoolean);
    else if (letter == u"D") FieldDefs.Add(name, ftDateTime);
    else if (letter == u"F") FieldDefs.Add(name, ftFloat);
    else throw EFieldListError(name);
  }
}

// --- records ---

struct TCustomClientDataSet::TRecord {
  // The identity that bookmarks and buffers carry. FById leads from it to the record, so it must
  // be unique among the records of the dataset.
  int32_t Id = 0;
  // FDataSize bytes as laid out by ComputeLayout: for each plain field a not-null byte and then
  // its value.
  std::unique_ptr<uint8_t[]> Data;
  // One per BLOB slot; an empty string is a null BLOB.
  std::vector<AnsiString> Blobs;
  std::vector<Variant> Variants;  // Empty: null
  // True while the record stands in FView. ViewPos trusts it and skips the search when it is
  // false, so it has to change together with the view.
  bool Visible = false;
};

// Lies in each record buffer at FInfoOffset, behind the data and the calculated fields. Id is what
// counts; Pos and Gen are a shortcut that holds just while Gen equals FViewGeneration. In a buffer
// flagged bfInserted, InternalPost takes Id as the record to insert before.
struct TCustomClientDataSet::TRecInfo {
  int32_t Id;
  int32_t Pos;   // the view position it was read from
  uint32_t Gen;  // the view it was read from
  TBookmarkFlag Flag;
};

// What ParsePacket builds from a packet. It stands apart from any dataset, so parsing may fail
// without touching the open one; LoadParsed or AppendData then takes the records over.
struct TCustomClientDataSet::TPacket {
  struct TFieldItem {
    UnicodeString Name;
    TFieldType Type;
    int Size;
    TFieldAttributes Attributes;
    int Precision;
  };
  struct TIndexItem {
    UnicodeString Name, Fields, DescFields, CaseInsFields;
    TIndexOptions Options;
  };
  std::vector<TFieldItem> Fields;
  std::vector<TIndexItem> Indexes;
  std::vector<std::unique_ptr<TRecord>> Records;
};

// A stream over one BLOB of the record being read or edited; what it writes
// becomes the record's BLOB when it is freed.
class TClientBlobStream : public TMemoryStream {
 public:
  // A bmWrite stream counts as modified from the start, so freeing it unused still replaces the
  // BLOB with nothing. The other modes begin with a copy of the present content and store it back
  // just if something was written or resized.
  TClientBlobStream(TCustomClientDataSet& DataSet, TField* Field, TBlobStreamMode Mode)
      : FDataSet(DataSet),
        FHandle(DataSet.Handle()),
        FField(Field),
        FWritable(Mode != bmRead),
        FModified(Mode == bmWrite) {
    if (Mode != bmWrite) {
      const AnsiString& c = DataSet.BlobContent(Field);
      // The base class's Write is named on purpose: the override refuses a bmRead stream and would
      // mark the others as modified.
      if (!c.empty()) TMemoryStream::Write(c.data(), int64_t(c.size()));
      Seek(0, soBeginning);
    }
  }

  ~TClientBlobStream() override {
    // A stream may outlive its dataset or the edit it was made for.
    if (!FModified || !IsLiveHandle(FHandle)) return;
    // The stream can be freed after a post or a cancel; its content then has no edit to go to and
    // is dropped.
    if (FDataSet.State() != dsEdit && FDataSet.State() != dsInsert) return;
    // A destructor must not let an exception out, as that would end the program; failures,
    // including those of event handlers, go to the dataset's handler instead.
    try {
      // The content is stored before the field is marked and the change announced, so a listener
      // that reads the field gets the new bytes.
      FDataSet.StoreBlob(FField, AnsiString(reinterpret_cast<const char*>(Memory()), size_t(Size())));
      if (auto* b = dynamic_cast<TBlobField*>(FField)) b->SetModified(true);
      FDataSet.DataEvent(deFieldChange, reinterpret_cast<intptr_t>(FField));
    } catch (...) {
      FDataSet.InternalHandleException();
    }
  }

  int64_t Write(const void* Buffer, int64_t Count) override {
    if (!FWritable) return 0;
    if (Count > 0) FModified = true;
    return TMemoryStream::Write(Buffer, Count);
  }

  void SetSize(int64_t NewSize) override {
    if (!FWritable) throw EStreamError(u"Stream is read only");
    // A change of size counts as a write, so truncating the stream to 0 clears the BLOB when the
    // stream is freed.
    FModified = true;
    TMemoryStream::SetSize(NewSize);
  }

 private:
  TCustomClientDataSet& FDataSet;
  TObjectHandle FHandle;
  TField* FField;
  bool FWritable;
  bool FModified;
};

// --- class records ---

QD4_IMPLEMENT_CLASS(TCustomClientDataSet, TDataSet) {
  r.AddProperty(Published(u"IndexName", &TCustomClientDataSet::IndexName, &TCustomClientDataSet::SetIndexName));
  r.AddProperty(
      Published(u"IndexFieldNames", &TCustomClientDataSet::IndexFieldNames, &TCustomClientDataSet::SetIndexFieldNames));
  r.AddProperty(Published(u"IndexDefs", &TCustomClientDataSet::IndexDefs, nullptr));
  r.AddProperty(Published(u"IndexFieldCount", &TCustomClientDataSet::IndexFieldCount, nullptr));
  r.AddProperty(
      Published(u"MasterSource", &TCustomClientDataSet::MasterSource, &TCustomClientDataSet::SetMasterSource));
  r.AddProperty(
      Published(u"MasterFields", &TCustomClientDataSet::MasterFields, &TCustomClientDataSet::SetMasterFields));
  r.AddProperty(Published(u"ReadOnly", &TCustomClientDataSet::ReadOnly, &TCustomClientDataSet::SetReadOnly));
  r.AddProperty(
      Published(u"ProviderName", &TCustomClientDataSet::ProviderName, &TCustomClientDataSet::SetProviderName));
  r.AddProperty(Published(u"Data", &TCustomClientDataSet::Data, &TCustomClientDataSet::SetData));
}

QD4_IMPLEMENT_CLASS(TClientDataSet, TCustomClientDataSet) {}

TCustomClientDataSet::TCustomClientDataSet(TComponent* AOwner)
    : TDataSet(AOwner),
      FIndexDefs(std::make_unique<TIndexDefs>(this)),
      FMasterLink(std::make_unique<TMasterDataLink>(this)) {
  FMasterLink->SetOnMasterChange(TNotifyEvent(this, &TCustomClientDataSet::MasterChanged));
  FMasterLink->SetOnMasterDisable(TNotifyEvent(this, &TCustomClientDataSet::MasterDisabled));
}

// Closes here, while the members and overrides of this class still exist for InternalClose to use.
// The link's events are removed before the link goes, so its teardown cannot call back into a
// dataset that is being destroyed.
TCustomClientDataSet::~TCustomClientDataSet() {
  Destroying();
  Close();
  FMasterLink->SetOnMasterChange(nullptr);
  FMasterLink->SetOnMasterDisable(nullptr);
  FMasterLink.reset();
}

int64_t TCustomClientDataSet::MemoryLimit() { return GMemoryLimit; }

void TCustomClientDataSet::SetMemoryLimit(int64_t Value) { GMemoryLimit = Value; }

// --- buffers and their record information ---

TCustomClientDataSet::TRecInfo& TCustomClientDataSet::Info(TRecordBuffer Buffer) const {
  return *reinterpret_cast<TRecInfo*>(Buffer + FInfoOffset);
}

// The buffer starts zeroed, which means null for all its fields. Pos is set to -1 because 0 would
// be a valid view position.
TRecordBuffer TCustomClientDataSet::AllocRecordBuffer() {
  auto* b = new uint8_t[size_t(FBufSize)]();
  Info(b).Pos = -1;
  return b;
}

void TCustomClientDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
  // A later allocation may get the same address; without this it would be taken for the buffer
  // being edited and show that edit's variants.
  if (Buffer == FEditBuffer) FEditBuffer = nullptr;
  delete[] Buffer;
  Buffer = nullptr;
}

// Chooses the buffer that field access works on for the present state; the field methods below all
// start from it. A null result makes fields read as null and makes writes raise. Setting a
// temporary state together with a buffer is thus enough to redirect the fields, as TBufferReading
// does.
TRecordBuffer TCustomClientDataSet::ActiveRecBuf() const {
  switch (State()) {
    case dsBrowse:
    case dsBlockRead: return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue: return ActiveBuffer();
    case dsCalcFields:
    case dsInternalCalc: return CalcBuffer();
    case dsFilter: return FFilterBuffer;
    case dsSetKey: return FKeyBuffer ? FKeyBuffer->Data.data() : nullptr;
    case dsOldValue:
    case dsCurValue:
      // During an edit the old values come from the snapshot that InternalEdit took. Without one
      // the active buffer still holds the stored values, provided it shows a stored record.
      if (!FOldValues.empty()) return const_cast<uint8_t*>(FOldValues.data());
      if (IsEmpty() || Info(ActiveBuffer()).Flag != bfCurrent) return nullptr;
      return ActiveBuffer();
    default: return nullptr;
  }
}

// Null for an inserted buffer: the Id in it belongs to a neighbour and not to the new record.
TCustomClientDataSet::TRecord* TCustomClientDataSet::RecordOf(TRecordBuffer Buffer) const {
  if (!Buffer || Info(Buffer).Flag != bfCurrent) return nullptr;
  auto it = FById.find(Info(Buffer).Id);
  return it == FById.end() ? nullptr : it->second;
}

TBookmarkFlag TCustomClientDataSet::GetBookmarkFlag(TRecordBuffer Buffer) { return Info(Buffer).Flag; }

void TCustomClientDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) { Info(Buffer).Flag = Value; }

void TCustomClientDataSet::GetBookmarkData(TRecordBuffer Buffer, void* Data) { std::memcpy(Data, &Info(Buffer).Id, 4); }

void TCustomClientDataSet::SetBookmarkData(TRecordBuffer Buffer, const void* Data) {
  std::memcpy(&Info(Buffer).Id, Data, 4);
  // The Id may now name another record, so the cached position must not be used. Generation 0
  // sends InternalSetToRecord to the search by Id.
  Info(Buffer).Gen = 0;
}

void TCustomClientDataSet::InternalInitRecord(TRecordBuffer Buffer) {
  // The data only: a record cleared while it is edited keeps its identity.
  std::memset(Buffer, 0, size_t(FDataSize));
  // A new or cleared record has empty BLOBs and null variants.
  FEditBlobs.assign(size_t(FBlobCount), AnsiString());
  // Sets an empty variant instead of resetting the slot: a filled slot overrides the stored record
  // at post time, while an unfilled one would let the old value stand.
  for (std::optional<Variant>& v : FEditVariants) v = Variant();
  FEditBuffer = Buffer;
}

// FEditVariants has a slot per variant column from the open on.
void TCustomClientDataSet::ResetEditVariants() {
  // An unfilled slot means that the edit has not touched the column, so reads and posts fall back
  // to the record.
  for (std::optional<Variant>& v : FEditVariants) v.reset();
  FEditBuffer = nullptr;
}

void TCustomClientDataSet::ClearCalcFields(TRecordBuffer Buffer) {
  // The calculated fields follow the data, and zeroing clears their not-null bytes too, so they
  // read as null until they are calculated.
  std::memset(Buffer + FDataSize, 0, size_t(CalcFieldsSize()));
}

// --- opening ---

void TCustomClientDataSet::CheckFieldTypes() const {
  // Variant columns are let in here although a packet cannot carry them: such a dataset works in
  // memory, and WritePacket is where it is refused.
  for (int i = 0; i < FieldDefs()->Count(); ++i) {
    TFieldDef* d = FieldDefs()->Items(i);
    if (!IsPacketFieldType(d->DataType()) && d->DataType() != ftVariant)
      DatabaseErrorFmt(SFieldTypeNotSupported, {d->Name()}, this);
    if (!PacketFieldSizeValid(d->DataType(), d->Size())) DatabaseError(SInvalidFieldSize, this);
  }
}

// Splits a record buffer into data, calculated fields, padding and TRecInfo. The start of TRecInfo
// is rounded up to a multiple of 8: with 8 bytes of data and 9 of calculated fields, (17 + 7) & ~7
// gives 24. Buffers, key buffers and the filter buffer depend on FBufSize, so they have to be made
// after this.
void TCustomClientDataSet::BuildLayout() {
  std::vector<std::pair<TFieldType, int>> fields;
  for (int i = 0; i < FieldDefs()->Count(); ++i)
    fields.emplace_back(FieldDefs()->Items(i)->DataType(), FieldDefs()->Items(i)->Size());
  TLayout l = ComputeLayout(fields);
  FOffsets = std::move(l.Offsets);
  FSizes = std::move(l.Sizes);
  FBlobSlot = std::move(l.BlobSlot);
  FVariantSlot = std::move(l.VariantSlot);
  FDataSize = l.DataSize;
  FBlobCount = l.BlobCount;
  FVariantCount = l.VariantCount;
  // The record information is read in place: keep it aligned.
  FInfoOffset = (FDataSize + CalcFieldsSize() + 7) & ~7;
  FBufSize = FInfoOffset + int(sizeof(TRecInfo));
}

void TCustomClientDataSet::SetProviderName(const UnicodeString& Value) {
  if (Value == FProviderName) return;
  // A new provider name is accepted just while the dataset is closed; the same name again is no
  // change and passes even when it is open.
  CheckInactive();
  FProviderName = Value;
}

void TCustomClientDataSet::SetActive(bool Value) {
  // Opening without data but with a provider name fetches the packet from the component of that
  // name under the same owner. SetData opens the dataset itself, hence the early return. While a
  // form is loading, the inherited method deals with the value.
  if (Value && !Active() && !FHasData && !FProviderName.empty() && !InState(csLoading)) {
    TComponent* c = Owner() ? Owner()->FindComponent(FProviderName) : nullptr;
    auto* p = dynamic_cast<TCustomProvider*>(c);
    if (!p) DatabaseError(SNoDataProvider, this);
    SetData(p->Data());
    return;
  }
  TDataSet::SetActive(Value);
}

// The steps depend on each other: the layout gives the buffer sizes, the index needs the field
// definitions, the master key needs the index, and the view needs them all.
void TCustomClientDataSet::InternalOpen() {
  if (!FHasData) DatabaseError(SNoDataProvider, this);
  CheckFieldTypes();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  BuildLayout();
  SetBookmarkSize(4);
  for (TKeyBuffer& k : FKeyBuffers) InitKeyBuffer(k);
  FFilterData.assign(size_t(FBufSize), 0);
  FEditBlobs.assign(size_t(FBlobCount), std::nullopt);
  FEditVariants.assign(size_t(FVariantCount), std::nullopt);
  FEditBuffer = nullptr;
  FOldValues.clear();
  ResolveIndex();
  if (Filtered() && !Filter().empty())
    FFilterExpr = std::make_unique<TFilterExpression>(*this, Filter(), FilterOptions());
  // Must come before MasterChanged, which returns at once while FOpen is false.
  FOpen = true;
  FMasterActive = false;
  // The null sender makes MasterChanged fill the master key and leave the rebuilding to the lines
  // below, so the view is built once.
  if (FMasterLink->Active() && !FMasterLink->Fields().empty()) MasterChanged(nullptr);
  RebuildOrder();
  RebuildView();
  FCursor = -1;
}

// Closing drops the data as well: FHasData becomes false, so the next opening needs CreateDataSet,
// a packet or the provider. FView, FOrder and FById hold plain pointers into FRecords and are
// therefore emptied before it.
void TCustomClientDataSet::InternalClose() {
  FOpen = false;
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FFilterExpr.reset();
  FView.clear();
  FOrder.clear();
  FById.clear();
  FRecords.clear();
  FHasData = false;
  FIndex.clear();
  FMasterActive = false;
  FKeyBuffer = nullptr;
  FCursor = -1;
  ++FViewGeneration;
  FEditVariants.clear();
  FEditBuffer = nullptr;
}

// The data bytes start at zero, so the plain fields are null. The Id is raised before use; the
// first record after CreateDataSet gets 1.
std::unique_ptr<TCustomClientDataSet::TRecord> TCustomClientDataSet::NewRecord() {
  auto r = std::make_unique<TRecord>();
  r->Id = ++FNextId;
  r->Data = std::make_unique<uint8_t[]>(size_t(FDataSize));
  r->Blobs.resize(size_t(FBlobCount));
  r->Variants.resize(size_t(FVariantCount));
  return r;
}

// Without field definitions they are taken from the data fields already present. The types are
// checked before the old records go, and FHasData is set with no records so that InternalOpen
// accepts the empty dataset.
void TCustomClientDataSet::CreateDataSet() {
  CheckInactive();
  if (FieldDefs()->Count() == 0)
    for (TField* f : *Fields())
      if (f->FieldKind() == fkData) FieldDefs()->Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
  if (FieldDefs()->Count() == 0) DatabaseError(SNoFieldDefs, this);
  CheckFieldTypes();
  FRecords.clear();
  FById.clear();
  FNextId = 0;
  FHasData = true;
  Open();
}

// FNextId is left as it is, so a bookmark of a removed record cannot match one added later. The
// lists of plain pointers are emptied before their owner FRecords.
void TCustomClientDataSet::EmptyDataSet() {
  CheckActive();
  CheckBrowseMode();
  FView.clear();
  FOrder.clear();
  FById.clear();
  FRecords.clear();
  FCursor = -1;
  ++FViewGeneration;
  First();
}

// --- reading records ---

TGetResult TCustomClientDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool) {
  // FCursor runs from -1, before the first record, to n, after the last; -2 marks a bookmark whose
  // record is gone. With 3 records, gmNext from 2 moves to 3 and returns grEOF, and gmPrior from
  // there goes back to 2. The cursor parks at the ends, so turning round gives the nearest record
  // again.
  const int n = int(FView.size());
  switch (GetMode) {
    case gmNext:
      if (FCursor < -1) FCursor = -1;
      if (FCursor >= n - 1) {
        FCursor = n;
        return grEOF;
      }
      ++FCursor;
      break;
    case gmPrior:
      // The view may have shrunk since the cursor was set; it is first brought back to just after
      // the last record.
      if (FCursor > n) FCursor = n;
      if (FCursor <= 0) {
        FCursor = -1;
        return grBOF;
      }
      --FCursor;
      break;
    case gmCurrent:
      // Also catches -2, so a refetch of a record that has gone fails instead of showing another
      // one.
      if (FCursor < 0 || FCursor >= n) return grError;
      break;
  }
  const TRecord* r = FView[size_t(FCursor)];
  std::memcpy(Buffer, r->Data.get(), size_t(FDataSize));
  // Has to precede GetCalcFields: while the calculated fields are worked out, BLOB and variant
  // columns are found through the Id written here.
  Info(Buffer) = TRecInfo{r->Id, FCursor, FViewGeneration, bfCurrent};
  // A buffer that takes a record is no longer an edit's.
  if (Buffer == FEditBuffer) FEditBuffer = nullptr;
  GetCalcFields(Buffer);
  return grOK;
}

bool TCustomClientDataSet::GetCurrentRecord(TRecordBuffer Buffer) {
  if (IsEmpty() || Info(ActiveBuffer()).Flag != bfCurrent) return false;
  UpdateCursorPos();
  if (FCursor < 0 || FCursor >= int(FView.size())) return false;
  const TRecord* r = FView[size_t(FCursor)];
  std::memcpy(Buffer, r->Data.get(), size_t(FDataSize));
  Info(Buffer) = TRecInfo{r->Id, FCursor, FViewGeneration, bfCurrent};
  if (Buffer == FEditBuffer) FEditBuffer = nullptr;
  return true;
}

// Finds a record's position in the view, -1 if it is not there. With an index, a binary search
// narrows the view to the records of equal key, and the pointer picks the right one among them.
// That works just while the view is sorted by FIndex and the record still has the key it was
// placed with, so a record must leave the view before its data change.
int TCustomClientDataSet::ViewPos(const TRecord* Rec) const {
  if (!Rec || !Rec->Visible) return -1;
  auto first = FView.begin(), last = FView.end();
  if (!FIndex.empty()) {
    auto range = std::equal_range(FView.begin(), FView.end(), const_cast<TRecord*>(Rec),
                                  [this](const TRecord* a, const TRecord* b) { return Less(a, b); });
    first = range.first;
    last = range.second;
  }
  auto it = std::find(first, last, Rec);
  return it == last ? -1 : int(it - FView.begin());
}

void TCustomClientDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
  const TRecInfo& i = Info(Buffer);
  // The cached position serves if the view has not changed since and the record there has the same
  // Id; otherwise the record is searched by Id.
  if (i.Gen == FViewGeneration && i.Pos >= 0 && i.Pos < int(FView.size()) && FView[size_t(i.Pos)]->Id == i.Id) {
    FCursor = i.Pos;
    return;
  }
  InternalGotoBookmark(&i.Id);
}

void TCustomClientDataSet::InternalGotoBookmark(const void* Bookmark) {
  int32_t id;
  std::memcpy(&id, Bookmark, 4);
  auto it = FById.find(id);
  const int pos = it == FById.end() ? -1 : ViewPos(it->second);
  FCursor = pos < 0 ? -2 : pos;  // -2: gone; the next current read fails
}

int TCustomClientDataSet::GetRecordCount() { return FOpen ? int(FView.size()) : 0; }

int TCustomClientDataSet::GetRecNo() {
  // Inside a calculation the number is that of the record being calculated, which need not be the
  // active one.
  TRecordBuffer b = State() == dsCalcFields ? CalcBuffer() : IsEmpty() ? nullptr : ActiveBuffer();
  if (!b || Info(b).Flag != bfCurrent) return -1;
  const TRecInfo& i = Info(b);
  // The same shortcut as in InternalSetToRecord. Positions count from 0 and record numbers from 1;
  // -1 is returned for an inserted, hidden or deleted record.
  if (i.Gen == FViewGeneration && i.Pos >= 0 && i.Pos < int(FView.size()) && FView[size_t(i.Pos)]->Id == i.Id)
    return i.Pos + 1;
  auto it = FById.find(i.Id);
  const int pos = it == FById.end() ? -1 : ViewPos(it->second);
  return pos < 0 ? -1 : pos + 1;
}

void TCustomClientDataSet::SetRecNo(int Value) {
  CheckBrowseMode();
  // A number out of range, or that of the current record, is ignored without an error and without
  // scroll events.
  if (Value < 1 || Value > int(FView.size()) || Value == RecNo()) return;
  DoBeforeScroll();
  FCursor = Value - 1;
  Resync(rmCenter);
  DoAfterScroll();
}

// --- field data ---

const AnsiString& TCustomClientDataSet::BlobContent(const TField* Field) const {
  static const AnsiString empty;
  TRecordBuffer b = ActiveRecBuf();
  if (!b || Field->FieldNo() <= 0) return empty;
  const int slot = FBlobSlot[size_t(Field->FieldNo() - 1)];
  if (slot < 0) return empty;
  // The edit's content counts just for the active buffer: other rows, and the buffer a filter
  // reads, show the stored BLOB. An unfilled slot means that this edit has not written the column.
  if ((State() == dsEdit || State() == dsInsert) && b == ActiveBuffer() && FEditBlobs[size_t(slot)])
    return *FEditBlobs[size_t(slot)];
  const TRecord* r = RecordOf(b);
  return r ? r->Blobs[size_t(slot)] : empty;
}

const Variant& TCustomClientDataSet::VariantContent(const TField* Field) const {
  static const Variant empty;
  TRecordBuffer b = ActiveRecBuf();
  if (!b) return empty;
  const size_t slot = size_t(FVariantSlot[size_t(Field->FieldNo() - 1)]);
  // FEditBuffer and not the state decides here, so a filter or a calculation that reads another
  // buffer during an edit gets the stored variants.
  if (b == FEditBuffer && FEditVariants[slot]) return *FEditVariants[slot];
  const TRecord* r = RecordOf(b);
  return r ? r->Variants[slot] : empty;
}

void TCustomClientDataSet::StoreBlob(const TField* Field, AnsiString Content) {
  const int slot = FBlobSlot[size_t(Field->FieldNo() - 1)];
  FEditBlobs[size_t(slot)] = std::move(Content);
}

// Returns false for null and copies the value if Buffer is given. Fields with a positive FieldNo
// are stored columns; the others lie in the calculated part behind the data, at their own Offset.
bool TCustomClientDataSet::GetFieldData(TField* Field, void* Buffer) {
  TRecordBuffer b = ActiveRecBuf();
  if (!b) return false;
  const uint8_t* p;
  size_t n;
  if (Field->FieldNo() > 0) {
    const size_t i = size_t(Field->FieldNo() - 1);
    if (i >= FOffsets.size()) return false;
    if (FOffsets[i] < 0) {  // a BLOB or a variant: kept beside the data
      // For a BLOB the answer says just whether there is content, and Buffer is left alone; the
      // bytes are read through CreateBlobStream.
      if (FBlobSlot[i] >= 0) return !BlobContent(Field).empty();
      const Variant& v = VariantContent(Field);
      if (v.IsEmpty() || v.IsNull()) return false;
      if (Buffer) *static_cast<Variant*>(Buffer) = v;
      return true;
    }
    p = b + FOffsets[i];
    // The smaller of the column's and the field's size limits the copy, so neither the record nor
    // the caller's buffer is overrun if the two disagree.
    n = size_t(std::min(FSizes[i], Field->DataSize()));
  } else {
    // A key buffer holds index columns, and calculated fields cannot be among those.
    if (State() == dsSetKey) return false;
    p = b + FDataSize + Field->Offset();
    n = size_t(Field->DataSize());
  }
  if (!p[0]) return false;
  if (Buffer) std::memcpy(Buffer, p + 1, n);
  return true;
}

void TCustomClientDataSet::SetFieldData(TField* Field, const void* Buffer) {
  if (!IsWriteMode(State())) DatabaseError(SNotEditing, this);
  TRecordBuffer b = ActiveRecBuf();
  if (!b) DatabaseError(SNotEditing, this);
  if (Field->FieldNo() > 0) {
    if (State() == dsCalcFields) DatabaseError(SNotEditing, this);
    // The read-only rule protects records. Search keys and the filter buffer are not records, so
    // read-only fields may be written there; FindMatch depends on that.
    if (Field->ReadOnly() && State() != dsSetKey && State() != dsFilter)
      DatabaseErrorFmt(SFieldReadOnly, {Field->DisplayName()});
    if (State() == dsSetKey && !GetIsIndexField(Field)) DatabaseErrorFmt(SNotIndexField, {Field->DisplayName()});
    // Validation runs before anything is stored, so a value that is refused leaves the old one in
    // place.
    Field->Validate(Buffer);
    const size_t i = size_t(Field->FieldNo() - 1);
    if (FBlobSlot[i] >= 0) {
      // BLOB content goes through the streams; only a clear comes here.
      if (!Buffer && (State() == dsEdit || State() == dsInsert)) StoreBlob(Field, AnsiString());
    } else if (FVariantSlot[i] >= 0) {
      // Only an edit has somewhere to keep a value (not a filter's buffer).
      if (b != FEditBuffer) DatabaseError(SNotEditing, this);
      FEditVariants[size_t(FVariantSlot[i])] = Buffer ? *static_cast<const Variant*>(Buffer) : Variant();
    } else {
      uint8_t* p = b + FOffsets[i];
      p[0] = Buffer != nullptr;
      // The full width is cleared before the copy, so no bytes of a longer earlier value remain.
      // ApplyRange compares key buffers byte by byte and would otherwise see differences between
      // equal keys.
      std::memset(p + 1, 0, size_t(FSizes[i]));
      if (Buffer) std::memcpy(p + 1, Buffer, size_t(std::min(FSizes[i], Field->DataSize())));
    }
  } else {
    if (State() == dsSetKey) DatabaseErrorFmt(SNotIndexField, {Field->DisplayName()});
    uint8_t* p = b + FDataSize + Field->Offset();
    p[0] = Buffer != nullptr;
    std::memset(p + 1, 0, size_t(Field->DataSize()));
    if (Buffer) std::memcpy(p + 1, Buffer, size_t(Field->DataSize()));
  }
  const TDataSetState s = State();
  // Values written while calculating or into a filter buffer are no edits, so no change is
  // announced for them; writes to a key buffer are announced.
  if (s != dsCalcFields && s != dsInternalCalc && s != dsFilter && s != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
}

// Raises for a field of another dataset, for one without a stored column and for a column that is
// no BLOB. Reading is possible in any state, while the writing modes need an edit or an insert and
// a field that is not read-only.
std::unique_ptr<TStream> TCustomClientDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  if (Field->DataSet() != this || Field->FieldNo() <= 0 || FBlobSlot.size() < size_t(Field->FieldNo()) ||
      FBlobSlot[size_t(Field->FieldNo() - 1)] < 0)
    DatabaseErrorFmt(SFieldTypeNotSupported, {Field->DisplayName()}, this);
  if (Mode != bmRead) {
    if (State() != dsEdit && State() != dsInsert) DatabaseError(SNotEditing, this);
    if (Field->ReadOnly()) DatabaseErrorFmt(SFieldReadOnly, {Field->DisplayName()});
  }
  return std::make_unique<TClientBlobStream>(*this, Field, Mode);
}

// --- editing ---

void TCustomClientDataSet::InternalInsert() {}

// Empty slots mean that nothing has been touched yet. The whole buffer with its record information
// is saved, since ActiveRecBuf serves old values from this copy.
void TCustomClientDataSet::InternalEdit() {
  FEditBlobs.assign(size_t(FBlobCount), std::nullopt);
  ResetEditVariants();
  FEditBuffer = ActiveBuffer();
  FOldValues.assign(ActiveBuffer(), ActiveBuffer() + FBufSize);
}

void TCustomClientDataSet::InternalCancel() {
  FEditBlobs.assign(size_t(FBlobCount), std::nullopt);
  ResetEditVariants();
  FOldValues.clear();
}

bool TCustomClientDataSet::Less(const TRecord* A, const TRecord* B) const {
  return CompareRecords(A->Data.get(), B->Data.get(), int(FIndex.size())) < 0;
}

// The record is searched by pointer because its key may just have changed, which would mislead a
// binary search. It goes in after records of equal key: a key changed to 2 among 1, 2, 2, 3 lands
// behind both 2s.
void TCustomClientDataSet::PlaceInOrder(TRecord* Rec) {
  if (FIndex.empty()) return;  // the order of FRecords, kept by the caller
  auto it = std::find(FOrder.begin(), FOrder.end(), Rec);
  if (it != FOrder.end()) FOrder.erase(it);
  FOrder.insert(std::upper_bound(FOrder.begin(), FOrder.end(), Rec,
                                 [this](const TRecord* a, const TRecord* b) { return Less(a, b); }),
                Rec);
}

void TCustomClientDataSet::RemoveFromView(TRecord* Rec) {
  // ViewPos searches by the record's present key, so this has to run before new data are copied
  // into the record.
  const int pos = ViewPos(Rec);
  if (pos >= 0) FView.erase(FView.begin() + pos);
  Rec->Visible = false;
  ++FViewGeneration;
}

// The record must not be in the view yet and, without an index, must already have its place in
// FOrder, as its position is derived from the visible neighbours there. A record that does not
// pass stays out.
void TCustomClientDataSet::PlaceInView(TRecord* Rec) {
  ++FViewGeneration;
  Rec->Visible = Passes(*Rec);
  if (!Rec->Visible) return;
  if (!FIndex.empty()) {
    FView.insert(std::upper_bound(FView.begin(), FView.end(), Rec,
                                  [this](const TRecord* a, const TRecord* b) { return Less(a, b); }),
                 Rec);
    return;
  }
  // Before the first visible record that follows it.
  auto it = std::find(FOrder.begin(), FOrder.end(), Rec);
  if (it == FOrder.end()) {
    FView.push_back(Rec);
    return;
  }
  for (++it; it != FOrder.end(); ++it)
    if ((*it)->Visible && *it != Rec) {
      FView.insert(std::find(FView.begin(), FView.end(), *it), Rec);
      return;
    }
  FView.push_back(Rec);
}

void TCustomClientDataSet::InternalPost() {
  TDataSet::InternalPost();
  TRecordBuffer b = ActiveBuffer();
  TRecord* rec;
  if (State() == dsEdit) {
    rec = RecordOf(b);
    if (!rec) DatabaseError(SRecordNotFound, this);
    // Out of the view while its key is still the old one.
    const int oldPos = ViewPos(rec);
    RemoveFromView(rec);
    // Copies the stored columns only; the calculated fields and the record information behind them
    // belong to the buffer.
    std::memcpy(rec->Data.get(), b, size_t(FDataSize));
    for (int i = 0; i < FBlobCount; ++i)
      if (FEditBlobs[size_t(i)]) rec->Blobs[size_t(i)] = std::move(*FEditBlobs[size_t(i)]);
    for (int i = 0; i < FVariantCount; ++i)
      if (FEditVariants[size_t(i)]) rec->Variants[size_t(i)] = std::move(*FEditVariants[size_t(i)]);
    PlaceInOrder(rec);
    PlaceInView(rec);
    // An edited record may no longer pass the filter or the range. The cursor then keeps the old
    // position, where the following record now stands.
    FCursor = rec->Visible ? ViewPos(rec) : std::max(oldPos, 0);
  } else {
    std::unique_ptr<TRecord> owned = NewRecord();
    rec = owned.get();
    std::memcpy(rec->Data.get(), b, size_t(FDataSize));
    for (int i = 0; i < FBlobCount; ++i)
      if (FEditBlobs[size_t(i)]) rec->Blobs[size_t(i)] = std::move(*FEditBlobs[size_t(i)]);
    for (int i = 0; i < FVariantCount; ++i)
      if (FEditVariants[size_t(i)]) rec->Variants[size_t(i)] = std::move(*FEditVariants[size_t(i)]);
    // Before the record that was current when the insert began, else at the end.
    size_t at = FRecords.size();
    // An inserted buffer still carries the Id of the record that was current before; if that
    // record is gone, the new one goes to the end.
    if (Info(b).Flag == bfInserted) {
      auto it = FById.find(Info(b).Id);
      if (it != FById.end())
        for (size_t i = 0; i < FRecords.size(); ++i)
          if (FRecords[i].get() == it->second) {
            at = i;
            break;
          }
    }
    const bool atEnd = at == FRecords.size();
    FRecords.insert(FRecords.begin() + ptrdiff_t(at), std::move(owned));
    FById[rec->Id] = rec;
    if (FIndex.empty() && atEnd) {
      // Appending, the usual way to fill a dataset: no search at all.
      FOrder.push_back(rec);
      ++FViewGeneration;
      rec->Visible = Passes(*rec);
      if (rec->Visible) FView.push_back(rec);
      FCursor = rec->Visible ? int(FView.size()) - 1 : int(FView.size());
    } else {
      // Without an index FOrder mirrors FRecords item for item, so the same position at serves for
      // both lists. Each insertion has to keep them in step.
      if (FIndex.empty()) FOrder.insert(FOrder.begin() + ptrdiff_t(at), rec);
      else PlaceInOrder(rec);
      PlaceInView(rec);
      FCursor = rec->Visible ? ViewPos(rec) : std::clamp(FCursor, 0, int(FView.size()));
    }
  }
  FEditBlobs.assign(size_t(FBlobCount), std::nullopt);
  ResetEditVariants();
  FOldValues.clear();
}

void TCustomClientDataSet::InternalAddRecord(TRecordBuffer Buffer, bool Append) {
  std::unique_ptr<TRecord> owned = NewRecord();
  TRecord* rec = owned.get();
  std::memcpy(rec->Data.get(), Buffer, size_t(FDataSize));
  if (Buffer == FEditBuffer)
    for (int i = 0; i < FVariantCount; ++i)
      if (FEditVariants[size_t(i)]) rec->Variants[size_t(i)] = *FEditVariants[size_t(i)];
  size_t at = FRecords.size();
  // Without Append the record goes before the one at the cursor; if the cursor is on no record, it
  // goes to the end.
  if (!Append && FCursor >= 0 && FCursor < int(FView.size())) {
    TRecord* before = FView[size_t(FCursor)];
    for (size_t i = 0; i < FRecords.size(); ++i)
      if (FRecords[i].get() == before) at = i;
  }
  FRecords.insert(FRecords.begin() + ptrdiff_t(at), std::move(owned));
  FById[rec->Id] = rec;
  if (FIndex.empty()) FOrder.insert(FOrder.begin() + ptrdiff_t(at), rec);
  else PlaceInOrder(rec);
  PlaceInView(rec);
  if (rec->Visible) FCursor = ViewPos(rec);
}

void TCustomClientDataSet::InternalDelete() {
  TRecord* rec = RecordOf(ActiveBuffer());
  if (!rec) DatabaseError(SRecordNotFound, this);
  // The position is looked up while the record is still complete. The view, the order and the Id
  // map let go of it before FRecords erases it, as that frees the memory they point to.
  const int pos = ViewPos(rec);
  if (pos >= 0) FView.erase(FView.begin() + pos);
  if (auto it = std::find(FOrder.begin(), FOrder.end(), rec); it != FOrder.end()) FOrder.erase(it);
  FById.erase(rec->Id);
  for (auto it = FRecords.begin(); it != FRecords.end(); ++it)
    if (it->get() == rec) {
      FRecords.erase(it);
      break;
    }
  ++FViewGeneration;
  // The record that followed has moved up into this position, so the cursor stays where it was.
  FCursor = std::max(pos, 0);
  // A record deleted while it was edited takes its edit along.
  FEditBlobs.assign(size_t(FBlobCount), std::nullopt);
  ResetEditVariants();
  FOldValues.clear();
}

void TCustomClientDataSet::InternalRefresh() { RebuildView(); }

void TCustomClientDataSet::DoOnNewRecord() {
  if (FMasterLink->Active()) {
    const auto& master = FMasterLink->Fields();
    // A new detail record takes the master's values in the leading index fields, so that it
    // belongs to the current master record. This happens before the inherited call, so a handler
    // run from there finds them set.
    for (size_t i = 0; i < master.size() && i < FIndex.size(); ++i) IndexFields(int(i))->Assign(*master[i]);
  }
  TDataSet::DoOnNewRecord();
}

// --- order and view ---

int TCustomClientDataSet::CompareRecords(const uint8_t* A, const uint8_t* B, int Fields) const {
  for (int k = 0; k < Fields; ++k) {
    const TIndexField& f = FIndex[size_t(k)];
    const uint8_t* a = A + FOffsets[size_t(f.Field)];
    const uint8_t* b = B + FOffsets[size_t(f.Field)];
    int c;
    // A null sorts before any value and two nulls are equal: null against 5 gives 0 - 1 = -1. A
    // descending field turns the sign, which puts its nulls last.
    if (!a[0] || !b[0]) c = int(a[0] != 0) - int(b[0] != 0);
    else
      c = CompareNative(FieldDefs()->Items(f.Field)->DataType(), FieldDefs()->Items(f.Field)->Size(), a + 1, b + 1,
                        f.CaseInsensitive);
    if (c) return f.Descending ? -c : c;
  }
  return 0;
}

// Tells how many leading index fields a key covers. An explicit FieldCount is used up to the
// length of the index; otherwise the fields are counted up to the first null, so a key with fields
// 1 and 3 filled counts as 1.
int TCustomClientDataSet::EffectiveKeyCount(const TKeyBuffer& Key) const {
  if (Key.FieldCount > 0) return std::min(Key.FieldCount, int(FIndex.size()));
  int n = 0;
  while (n < int(FIndex.size()) && Key.Data[size_t(FOffsets[size_t(FIndex[size_t(n)].Field)])]) ++n;
  return n;
}

int TCustomClientDataSet::CompareKey(const uint8_t* Rec, const TKeyBuffer& Key) const {
  // Just the leading fields of the key are compared, so a record that agrees in those counts as
  // equal. This is how one value on a two-field index selects a whole group.
  return CompareRecords(Rec, Key.Data.data(), EffectiveKeyCount(Key));
}

// Checks the master key and the applied range. A bound takes part just when its buffer is marked
// Modified; with the bounds 10 and 20, a record with 20 passes unless the end is exclusive.
bool TCustomClientDataSet::PassesKeys(const TRecord& Rec) const {
  if (FMasterActive && CompareKey(Rec.Data.get(), FKeyBuffers[kiMaster]) != 0) return false;
  const TKeyBuffer& s = FKeyBuffers[kiCurRangeStart];
  if (s.Modified) {
    const int c = CompareKey(Rec.Data.get(), s);
    if (c < 0 || (c == 0 && s.Exclusive)) return false;
  }
  const TKeyBuffer& e = FKeyBuffers[kiCurRangeEnd];
  if (e.Modified) {
    const int c = CompareKey(Rec.Data.get(), e);
    if (c > 0 || (c == 0 && e.Exclusive)) return false;
  }
  return true;
}

// Redirects the fields to a given record buffer for the lifetime of the object, by means of the
// dsFilter state. The former state and buffer come back even when an exception passes, and since
// they are saved, such objects can be nested.
class TCustomClientDataSet::TBufferReading {
 public:
  TBufferReading(TCustomClientDataSet& DataSet, TRecordBuffer Buffer)
      : FDataSet(DataSet), FBuffer(DataSet.FFilterBuffer), FState(DataSet.SetTempState(dsFilter)) {
    DataSet.FFilterBuffer = Buffer;
  }
  TBufferReading(const TBufferReading&) = delete;
  TBufferReading& operator=(const TBufferReading&) = delete;
  ~TBufferReading() {
    FDataSet.RestoreState(FState);
    FDataSet.FFilterBuffer = FBuffer;
  }

 private:
  TCustomClientDataSet& FDataSet;
  TRecordBuffer FBuffer;
  TDataSetState FState;
};

bool TCustomClientDataSet::PassesFilter(TRecord& Rec) {
  if (!Filtered() || (!FFilterExpr && !OnFilterRecord())) return true;
  return MatchesFilterForFind(Rec);
}

bool TCustomClientDataSet::MatchesFilterForFind(TRecord& Rec) {
  std::memcpy(FFilterData.data(), Rec.Data.get(), size_t(FDataSize));
  // Calculated fields are not worked out for a filter; clearing them makes them null instead of
  // leaving another record's values.
  ClearCalcFields(FFilterData.data());
  // The Id lets BLOB and variant columns find their record. Position -1 and generation 0 keep the
  // entry from being used as a cached view position.
  Info(FFilterData.data()) = TRecInfo{Rec.Id, -1, 0, bfCurrent};
  TBufferReading reading(*this, FFilterData.data());
  bool accept = true;
  if (FFilterExpr) accept = FFilterExpr->Evaluate();
  // The event is asked just about records that the expression accepts. An error in the event goes
  // to the handler, whereas one in the expression passes on to the caller.
  if (accept && OnFilterRecord()) {
    try {
      OnFilterRecord()(this, accept);
    } catch (...) {
      InternalHandleException();
    }
  }
  return accept;
}

bool TCustomClientDataSet::Passes(TRecord& Rec) { return PassesKeys(Rec) && PassesFilter(Rec); }

// The stable sort keeps records of equal key in their natural order. FView still has the old order
// afterwards, so RebuildView has to follow before positions are used.
void TCustomClientDataSet::RebuildOrder() {
  FOrder.clear();
  FOrder.reserve(FRecords.size());
  for (const auto& r : FRecords) FOrder.push_back(r.get());
  if (!FIndex.empty())
    std::stable_sort(FOrder.begin(), FOrder.end(), [this](const TRecord* a, const TRecord* b) { return Less(a, b); });
  ++FViewGeneration;
}

void TCustomClientDataSet::RebuildView() {
  // Remembers the record and not its position, since the position may change. If the record is
  // still visible, the cursor returns to it, otherwise it goes to -1. The new view is built aside,
  // so the old one is intact if a filter raises.
  TRecord* cur = FCursor >= 0 && FCursor < int(FView.size()) ? FView[size_t(FCursor)] : nullptr;
  std::vector<TRecord*> view;
  view.reserve(FOrder.size());
  try {
    for (TRecord* r : FOrder) {
      r->Visible = Passes(*r);
      if (r->Visible) view.push_back(r);
    }
  } catch (...) {
    // A filter that fails on some record leaves the view as it was.
    for (TRecord* r : FOrder) r->Visible = false;
    for (TRecord* r : FView) r->Visible = true;
    throw;
  }
  FView = std::move(view);
  ++FViewGeneration;
  const int pos = ViewPos(cur);
  FCursor = pos >= 0 ? pos : -1;
}

void TCustomClientDataSet::RebuildAndKeep(bool ToFirst) {
  // The active row may differ from the cursor; it has to be brought in line first, because
  // RebuildView keeps the record at the cursor.
  UpdateCursorPos();
  RebuildView();
  if (ToFirst || FCursor < 0) First();
  else Resync(0);
}

// --- indexes ---

void TCustomClientDataSet::ResolveIndex() {
  // A bad field name raises when FIndex is already emptied or partly filled; ChangeIndex therefore
  // resolves the old names again after a failure.
  FIndex.clear();
  auto fieldIndex = [this](const UnicodeString& name) {
    const int i = FieldDefs()->IndexOf(name);
    if (i < 0) DatabaseErrorFmt(SFieldNotFound, {name}, this);
    if (TField::IsBlobFieldType(FieldDefs()->Items(i)->DataType())) DatabaseErrorFmt(SNoBlobIndex, {name}, this);
    if (FieldDefs()->Items(i)->DataType() == ftVariant) DatabaseErrorFmt(SNoVariantIndex, {name}, this);
    return i;
  };
  auto contains = [](const std::vector<UnicodeString>& list, const UnicodeString& name) {
    return std::any_of(list.begin(), list.end(), [&](const UnicodeString& n) { return AnsiSameText(n, name); });
  };
  // Field names take precedence over a named index and sort ascending and case-sensitively. With
  // neither set, FIndex stays empty and the natural order applies.
  if (!FIndexFieldNames.empty()) {
    for (const UnicodeString& n : SplitFieldNames(FIndexFieldNames)) FIndex.push_back({fieldIndex(n), false, false});
  } else if (!FIndexName.empty()) {
    TIndexDef* d = FIndexDefs->Find(FIndexName);
    const std::vector<UnicodeString> desc = SplitFieldNames(d->DescFields());
    const std::vector<UnicodeString> caseIns = SplitFieldNames(d->CaseInsFields());
    for (const UnicodeString& n : SplitFieldNames(d->Fields())) {
      // A list of descending fields decides field by field; the index-wide option counts just when
      // that list is empty. With the fields A and B and DescFields naming B, A ascends and B
      // descends even if ixDescending is set. The case rule works alike.
      const bool isDesc = contains(desc, n) || (desc.empty() && (d->Options() & ixDescending));
      const bool isCaseIns = contains(caseIns, n) || (caseIns.empty() && (d->Options() & ixCaseInsensitive));
      FIndex.push_back({fieldIndex(n), isDesc, isCaseIns});
    }
  }
}

void TCustomClientDataSet::SetIndexFieldNames(const UnicodeString& Value) {
  // The two index properties exclude each other: setting one clears the other. An equal value is
  // therefore no change unless an index name has to be cleared as well.
  if (Value == FIndexFieldNames && (Value.empty() || FIndexName.empty())) return;
  ChangeIndex(u"", Value);
}

void TCustomClientDataSet::SetIndexName(const UnicodeString& Value) {
  if (Value == FIndexName && FIndexFieldNames.empty()) return;
  ChangeIndex(Value, u"");
}

// An index that does not resolve leaves the old one in force.
void TCustomClientDataSet::ChangeIndex(const UnicodeString& Name, const UnicodeString& Fields) {
  if (Active()) CheckBrowseMode();
  const UnicodeString oldName = FIndexName, oldFields = FIndexFieldNames;
  FIndexName = Name;
  FIndexFieldNames = Fields;
  // While the dataset is closed the names are just kept; InternalOpen resolves them, and a wrong
  // one raises there.
  if (!Active()) return;
  try {
    ResolveIndex();
  } catch (...) {
    FIndexFieldNames = oldFields;
    FIndexName = oldName;
    ResolveIndex();
    throw;
  }
  // The range keys were filled for the fields of the old index and mean nothing for the new one.
  FKeyBuffers[kiCurRangeStart].Modified = FKeyBuffers[kiCurRangeEnd].Modified = false;
  // Has to precede RebuildOrder, which raises the generation: until then a buffer's cached
  // position still holds. A search by ViewPos would use the new index on a view that is still
  // sorted by the old one.
  UpdateCursorPos();
  if (FMasterLink->Active() && !FMasterLink->Fields().empty()) MasterChanged(nullptr);
  RebuildOrder();
  RebuildAndKeep(false);
}

// Expression indexes are refused. Field names are checked here just while the dataset is open;
// otherwise a wrong one shows when the index is used.
void TCustomClientDataSet::AddIndex(const UnicodeString& Name, const UnicodeString& Fields, TIndexOptions Options,
                                    const UnicodeString& DescFields, const UnicodeString& CaseInsFields) {
  if (Name.empty()) DatabaseErrorFmt(SIndexNotFound, {Name}, this);
  if (Options & ixExpression) DatabaseErrorFmt(SFieldTypeNotSupported, {Name}, this);
  if (Active())
    for (const UnicodeString& n : SplitFieldNames(Fields))
      if (FieldDefs()->IndexOf(n) < 0) DatabaseErrorFmt(SFieldNotFound, {n}, this);
  TIndexDef* d = FIndexDefs->Add(Name, Fields, Options);
  d->SetDescFields(DescFields);
  d->SetCaseInsFields(CaseInsFields);
}

void TCustomClientDataSet::DeleteIndex(const UnicodeString& Name) {
  TIndexDef* d = FIndexDefs->Find(Name);
  // Found out before the deletion, since d must not be used after it. Deleting the index in use
  // brings back the natural order.
  const bool current = AnsiSameText(d->Name(), FIndexName);
  if (current && Active()) CheckBrowseMode();
  FIndexDefs->Delete(d->Index());
  if (current) SetIndexName(UnicodeString());
}

TField* TCustomClientDataSet::IndexFields(int Index) const {
  if (Index < 0 || Index >= int(FIndex.size())) DatabaseError(SFieldIndexError, this);
  const int def = FIndex[size_t(Index)].Field;
  // Index entries count field definitions from 0, while field numbers start at 1. A definition may
  // have no field object when the fields were set up by hand, hence the check.
  TField* f = FieldByNumber(def + 1);
  if (!f) DatabaseErrorFmt(SIndexFieldMissing, {FieldDefs()->Items(def)->Name()}, this);
  return f;
}

bool TCustomClientDataSet::GetIsIndexField(const TField* Field) const {
  if (Field->FieldNo() <= 0) return false;
  return std::any_of(FIndex.begin(), FIndex.end(),
                     [&](const TIndexField& f) { return f.Field == Field->FieldNo() - 1; });
}

std::unique_ptr<TIndexDefs> TCustomClientDataSet::PSGetIndexDefs(TIndexOptions IndexTypes) {
  return GetIndexDefs(*FIndexDefs, IndexTypes);
}

// --- keys and ranges ---

void TCustomClientDataSet::InitKeyBuffer(TKeyBuffer& Key) {
  Key.Data.assign(size_t(FBufSize), 0);
  Key.Modified = false;
  Key.Exclusive = false;
  Key.FieldCount = 0;
}

void TCustomClientDataSet::SetKeyBuffer(TKeyIndex Index, bool Clear) {
  CheckBrowseMode();
  FKeyBuffer = &FKeyBuffers[Index];
  // The copy is taken before the buffer is cleared, so Cancel can bring the former key back. In
  // the dsSetKey state the fields write into this key buffer instead of a record.
  FKeyBuffers[kiSave] = *FKeyBuffer;
  if (Clear) InitKeyBuffer(*FKeyBuffer);
  SetState(dsSetKey);
  SetModified(FKeyBuffer->Modified);
  DataEvent(deDataSetChange, 0);
}

void TCustomClientDataSet::PostKeyBuffer(bool Commit) {
  DataEvent(deCheckBrowseMode, 0);
  // A committed key takes the dataset's Modified flag, which decides whether a range bound is
  // applied at all; a cancelled one gets the saved copy back.
  if (Commit) FKeyBuffer->Modified = Modified();
  else *FKeyBuffer = FKeyBuffers[kiSave];
  SetState(dsBrowse);
  DataEvent(deDataSetChange, 0);
}

void TCustomClientDataSet::Post() {
  TDataSet::Post();
  if (State() == dsSetKey) PostKeyBuffer(true);
}

void TCustomClientDataSet::Cancel() {
  TDataSet::Cancel();
  if (State() == dsSetKey) PostKeyBuffer(false);
}

void TCustomClientDataSet::SetKey() { SetKeyBuffer(kiLookup, true); }
void TCustomClientDataSet::EditKey() { SetKeyBuffer(kiLookup, false); }
void TCustomClientDataSet::SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }
void TCustomClientDataSet::SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }
void TCustomClientDataSet::EditRangeStart() { SetKeyBuffer(kiRangeStart, false); }
void TCustomClientDataSet::EditRangeEnd() { SetKeyBuffer(kiRangeEnd, false); }

bool TCustomClientDataSet::KeyExclusive() const {
  if (State() != dsSetKey) DatabaseError(SNotEditing, this);
  return FKeyBuffer->Exclusive;
}

void TCustomClientDataSet::SetKeyExclusive(bool Value) {
  if (State() != dsSetKey) DatabaseError(SNotEditing, this);
  FKeyBuffer->Exclusive = Value;
}

int TCustomClientDataSet::KeyFieldCount() const {
  if (State() != dsSetKey) DatabaseError(SNotEditing, this);
  return FKeyBuffer->FieldCount;
}

void TCustomClientDataSet::SetKeyFieldCount(int Value) {
  if (State() != dsSetKey) DatabaseError(SNotEditing, this);
  FKeyBuffer->FieldCount = std::max(Value, 0);
}

// Fills a key from values as if they had been entered in the key state, then restores state and
// key buffer, also on failure. More values than index fields raise through IndexFields. FieldCount
// is set to the number of values, so null values take part: one value on a two-field index
// compares the first field alone.
void TCustomClientDataSet::SetKeyFields(TKeyIndex Index, std::span<const Variant> Values) {
  if (FIndex.empty()) DatabaseError(SNoFieldIndexes, this);
  TKeyBuffer* saveKey = FKeyBuffer;
  const TDataSetState save = SetTempState(dsSetKey);
  try {
    FKeyBuffer = &FKeyBuffers[Index];
    InitKeyBuffer(*FKeyBuffer);
    for (size_t i = 0; i < Values.size(); ++i) IndexFields(int(i))->SetAsVariant(Values[i]);
    FKeyBuffer->FieldCount = int(Values.size());
    FKeyBuffer->Modified = Modified();
  } catch (...) {
    RestoreState(save);
    FKeyBuffer = saveKey;
    throw;
  }
  RestoreState(save);
  FKeyBuffer = saveKey;
}

// A binary search in the view, which must be sorted by the current index. Without After it gives
// the first record not less than the key, with it the first one greater: for 3 in the keys 1, 3,
// 3, 5 that is 1 and 3. The number of records is returned if there is none.
int TCustomClientDataSet::SeekKey(const TKeyBuffer& Key, bool After) const {
  auto it = std::partition_point(FView.begin(), FView.end(), [&](const TRecord* r) {
    const int c = CompareKey(r->Data.get(), Key);
    return After ? c <= 0 : c < 0;
  });
  return int(it - FView.begin());
}

bool TCustomClientDataSet::GotoKey() {
  if (FIndex.empty()) DatabaseError(SNoFieldIndexes, this);
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  const TKeyBuffer& key = FKeyBuffers[kiLookup];
  const int pos = SeekKey(key, false);
  // SeekKey gives the next greater record when the key is absent, so equality has to be tested. On
  // a miss the cursor is not moved, though DoBeforeScroll has already run.
  if (pos >= int(FView.size()) || CompareKey(FView[size_t(pos)]->Data.get(), key) != 0) return false;
  FCursor = pos;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
  return true;
}

void TCustomClientDataSet::GotoNearest() {
  if (FIndex.empty()) DatabaseError(SNoFieldIndexes, this);
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  const TKeyBuffer& key = FKeyBuffers[kiLookup];
  const int pos = SeekKey(key, key.Exclusive);
  // Past the end the last record is taken: in the keys 1, 3, 5 the key 4 leads to position 2, and
  // 9 gives 3, reduced to 2.
  FCursor = std::min(pos, int(FView.size()) - 1);
  Resync(rmCenter);
  DoAfterScroll();
}

bool TCustomClientDataSet::FindKey(std::span<const Variant> KeyValues) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, KeyValues);
  return GotoKey();
}

void TCustomClientDataSet::FindNearest(std::span<const Variant> KeyValues) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, KeyValues);
  GotoNearest();
}

void TCustomClientDataSet::ApplyRange() {
  if (FIndex.empty()) DatabaseError(SNoFieldIndexes, this);
  CheckBrowseMode();
  auto same = [](const TKeyBuffer& a, const TKeyBuffer& b) {
    return a.Modified == b.Modified && a.Exclusive == b.Exclusive && a.FieldCount == b.FieldCount && a.Data == b.Data;
  };
  // The range being entered and the range in force are kept apart, so changes to the first have no
  // effect before this call. If they are equal, the view and the current record stay as they are.
  if (same(FKeyBuffers[kiRangeStart], FKeyBuffers[kiCurRangeStart]) &&
      same(FKeyBuffers[kiRangeEnd], FKeyBuffers[kiCurRangeEnd]))
    return;
  FKeyBuffers[kiCurRangeStart] = FKeyBuffers[kiRangeStart];
  FKeyBuffers[kiCurRangeEnd] = FKeyBuffers[kiRangeEnd];
  RebuildView();
  First();
}

void TCustomClientDataSet::CancelRange() {
  CheckBrowseMode();
  InitKeyBuffer(FKeyBuffers[kiRangeStart]);
  InitKeyBuffer(FKeyBuffers[kiRangeEnd]);
  // The entered bounds are cleared in any case, but the view is rebuilt just when a range was in
  // force.
  if (!FKeyBuffers[kiCurRangeStart].Modified && !FKeyBuffers[kiCurRangeEnd].Modified) return;
  InitKeyBuffer(FKeyBuffers[kiCurRangeStart]);
  InitKeyBuffer(FKeyBuffers[kiCurRangeEnd]);
  RebuildAndKeep(false);
}

void TCustomClientDataSet::SetRange(std::span<const Variant> StartValues, std::span<const Variant> EndValues) {
  CheckBrowseMode();
  SetKeyFields(kiRangeStart, StartValues);
  SetKeyFields(kiRangeEnd, EndValues);
  ApplyRange();
}

// --- master and detail ---

void TCustomClientDataSet::SetMasterSource(TDataSource* Value) {
  if (Value && IsLinkedTo(Value)) DatabaseError(SCircularDataLink, this);
  FMasterLink->SetDataSource(Value);
}

void TCustomClientDataSet::MasterChanged(TObject* Sender) {
  if (!FOpen) return;
  // Without a sender the call comes from opening or from a change of index, and that caller looks
  // after the view itself.
  if (Sender) CheckBrowseMode();
  // The first index fields take the master fields' values (the platform
  // raises "Field index out of range" for more master fields than that).
  const auto& master = FMasterLink->Fields();
  TKeyBuffer* saveKey = FKeyBuffer;
  const TDataSetState save = SetTempState(dsSetKey);
  try {
    FKeyBuffer = &FKeyBuffers[kiMaster];
    InitKeyBuffer(*FKeyBuffer);
    for (size_t i = 0; i < master.size(); ++i) IndexFields(int(i))->Assign(*master[i]);
    // The explicit count makes null master values part of the comparison; counting up to the first
    // null would instead let records with any value in that field through.
    FKeyBuffer->FieldCount = int(master.size());
  } catch (...) {
    RestoreState(save);
    FKeyBuffer = saveKey;
    throw;
  }
  RestoreState(save);
  FKeyBuffer = saveKey;
  // Set after the key is complete, since PassesKeys uses the key as soon as this is true.
  FMasterActive = true;
  if (!Sender) return;  // opening or changing the index: the caller rebuilds
  RebuildView();
  First();
}

void TCustomClientDataSet::MasterDisabled(TObject*) {
  if (!FMasterActive) return;
  // Turned off before the rebuild, so the master key no longer limits the view and the details of
  // other masters appear too.
  FMasterActive = false;
  if (!Active()) return;
  RebuildView();
  First();
}

void TCustomClientDataSet::GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
  if (!FMasterLink->Active()) return;
  MasterFields = FMasterLink->Fields();
  // The detail list ends with the index, so it can be shorter than the list of master fields.
  for (size_t i = 0; i < MasterFields.size() && i < FIndex.size(); ++i) DetailFields.push_back(IndexFields(int(i)));
}

// --- filters ---

void TCustomClientDataSet::SetFiltered(bool Value) {
  if (!Active()) {
    TDataSet::SetFiltered(Value);
    return;
  }
  CheckBrowseMode();
  if (Value == Filtered()) return;
  std::unique_ptr<TFilterExpression> expr;
  // Parsed before any setting changes, so a faulty expression raises with the old filter fully in
  // force.
  if (Value && !Filter().empty()) expr = std::make_unique<TFilterExpression>(*this, Filter(), FilterOptions());
  TDataSet::SetFiltered(Value);
  // The base setting is changed first because PassesFilter reads it during the rebuild; the
  // function passed here takes it back if the rebuild fails.
  Refilter(std::move(expr), [&] { TDataSet::SetFiltered(!Value); });
}

void TCustomClientDataSet::Refilter(std::unique_ptr<TFilterExpression> Expr, const std::function<void()>& Undo) {
  // After the swap Expr holds the former expression, ready to be put back if the rebuild raises.
  std::swap(FFilterExpr, Expr);
  try {
    RebuildView();
  } catch (...) {
    // The view is as it was: so are the filter and its settings.
    FFilterExpr = std::move(Expr);
    Undo();
    throw;
  }
  First();
}

void TCustomClientDataSet::SetFilterText(const UnicodeString& Value) {
  if (!Active()) {
    TDataSet::SetFilterText(Value);
    return;
  }
  CheckBrowseMode();
  if (Value == Filter()) return;
  std::unique_ptr<TFilterExpression> expr;
  if (Filtered() && !Value.empty()) expr = std::make_unique<TFilterExpression>(*this, Value, FilterOptions());
  const UnicodeString old = Filter();
  TDataSet::SetFilterText(Value);
  // Without filtering just the text is kept. FFilterExpr stays empty then, and FindRecord parses
  // the text when it needs it.
  if (!Filtered()) return;
  Refilter(std::move(expr), [&] { TDataSet::SetFilterText(old); });
}

void TCustomClientDataSet::SetFilterOptions(TFilterOptions Value) {
  if (!Active()) {
    TDataSet::SetFilterOptions(Value);
    return;
  }
  CheckBrowseMode();
  std::unique_ptr<TFilterExpression> expr;
  // Takes the new options from Value, as the property still has the old ones at this point.
  if (Filtered() && !Filter().empty()) expr = std::make_unique<TFilterExpression>(*this, Filter(), Value);
  const TFilterOptions old = FilterOptions();
  TDataSet::SetFilterOptions(Value);
  if (!Filtered()) return;
  Refilter(std::move(expr), [&] { TDataSet::SetFilterOptions(old); });
}

void TCustomClientDataSet::SetOnFilterRecord(const TFilterRecordEvent& Value) {
  if (Active()) CheckBrowseMode();
  TDataSet::SetOnFilterRecord(Value);
  if (!Active() || !Filtered()) return;
  RebuildView();
  First();
}

// --- searching ---

namespace {

// The key values, one per field: the items of an array; for one field the
// value itself (the item of an array of one).
std::vector<Variant> KeyValueList(const Variant& KeyValues, size_t n) {
  std::vector<Variant> values(n);
  for (size_t i = 0; i < n; ++i) {
    // For a single field an array of one item is unwrapped, while a longer array is passed on
    // whole, as the value of a byte field can itself be an array. For more fields, item i is
    // counted from the array's own lower bound.
    if (n == 1)
      values[0] = KeyValues.IsArray() && VarArrayHighBound(KeyValues, 1) == VarArrayLowBound(KeyValues, 1)
                      ? VarArrayGet(KeyValues, {VarArrayLowBound(KeyValues, 1)})
                      : KeyValues;
    else values[i] = VarArrayGet(KeyValues, {VarArrayLowBound(KeyValues, 1) + int32_t(i)});
  }
  return values;
}

// A field of the record's own bytes (no BLOB, no variant column), compared as it lies.
bool IsRawField(const TField* f) {
  return f->FieldKind() == fkData && f->FieldNo() > 0 && !f->IsBlob() && f->DataType() != ftVariant;
}

bool IsNoValue(const Variant& v) { return v.IsNull() || v.IsEmpty(); }

}  // namespace

// What a search looks for: the fields, their values, the values in the
// fields' native forms (Bytes, a record buffer) and as texts.
struct TCustomClientDataSet::TMatchKey {
  TMatchKey(std::vector<TField*>& SearchFields, const Variant& KeyValues, TLocateOptions Options, int BufSize)
      : Fields(SearchFields),
        Values(KeyValueList(KeyValues, SearchFields.size())),
        CaseInsensitive(Options & loCaseInsensitive),
        Partial(Options & loPartialKey),
        Bytes(size_t(BufSize), 0) {}
  // A reference to the caller's list, so the key must not outlive it.
  std::vector<TField*>& Fields;
  std::vector<Variant> Values;
  bool CaseInsensitive, Partial;
  std::vector<uint8_t> Bytes;
  bool RawOnly = true;               // every field is raw
  std::vector<UnicodeString> Texts;  // upper-cased when case-insensitive
  std::vector<AnsiString> Ansi;
  bool TextMatches(UnicodeString s, size_t i) const {
    if (CaseInsensitive) s = AnsiUpperCase(s);
    // A record text shorter than the key cannot match here: "Smith" matches the partial key "Smi",
    // but "Sm" does not.
    if (Partial) return s.compare(0, Texts[i].size(), Texts[i]) == 0;
    return s == Texts[i];
  }
};

// The current index answers a search for its leading fields.
bool TCustomClientDataSet::IndexAnswers(const TMatchKey& Key) const {
  // The search fields must be the first index fields in the same order: an index on A and B serves
  // a search for A or for A and B, but not for B alone. Partial keys are excluded, since the index
  // comparison works on whole values.
  const size_t n = Key.Fields.size();
  bool indexed = Key.RawOnly && !Key.Partial && FIndex.size() >= n;
  for (size_t k = 0; indexed && k < n; ++k) {
    const TFieldType t = Key.Fields[k]->DataType();
    if (FIndex[k].Field != Key.Fields[k]->FieldNo() - 1) indexed = false;
    // For text columns the index must treat case as the search does; otherwise the order of the
    // view would not group the wanted matches. Other types have no case.
    if ((IsAnsiText(t) || IsWideText(t)) && FIndex[k].CaseInsensitive != Key.CaseInsensitive) indexed = false;
  }
  return indexed;
}

// The first view position of the key by the current index, -1 for none.
int TCustomClientDataSet::SeekMatch(const TMatchKey& Key) const {
  // n and not the effective key count is used, so fields that are null in the key are compared too
  // and find null records.
  const int n = int(Key.Fields.size());
  auto it = std::partition_point(FView.begin(), FView.end(), [&](const TRecord* r) {
    return CompareRecords(r->Data.get(), Key.Bytes.data(), n) < 0;
  });
  if (it != FView.end() && CompareRecords((*it)->Data.get(), Key.Bytes.data(), n) == 0) return int(it - FView.begin());
  return -1;
}

// The record's bytes against the key's; NeedFields tells that the rest is
// for FieldsMatch (texts with options, fields that are not raw).
bool TCustomClientDataSet::RawMatch(const TRecord& Rec, const TMatchKey& Key, bool& NeedFields) const {
  bool ok = true;
  // Stops as soon as NeedFields is set, also when the caller sets it beforehand. True then means
  // just that nothing has failed so far, and FieldsMatch has to decide.
  for (size_t i = 0; ok && i < Key.Fields.size() && !NeedFields; ++i) {
    TField* f = Key.Fields[i];
    const size_t d = size_t(f->FieldNo() - 1);
    const uint8_t* a = Rec.Data.get() + FOffsets[d];
    const uint8_t* b = Key.Bytes.data() + FOffsets[d];
    const bool keyNull = IsNoValue(Key.Values[i]);
    if (!a[0] || keyNull) {
      // A null matches a null and nothing else.
      ok = !a[0] && keyNull;
      continue;
    }
    const TFieldType t = f->DataType();
    if (IsAnsiText(t) && !Key.CaseInsensitive) {
      const AnsiString& s = Key.Ansi[i];
      // The last byte of the column is left out of the scan, so a text that fills the column ends
      // there. The bytes are then compared directly, which is cheaper than going through the
      // field.
      const size_t len = strnlen(reinterpret_cast<const char*>(a + 1), size_t(FSizes[d] - 1));
      if (Key.Partial) ok = len >= s.size() && std::memcmp(a + 1, s.data(), s.size()) == 0;
      else ok = len == s.size() && std::memcmp(a + 1, s.data(), len) == 0;
    } else if (IsAnsiText(t) || IsWideText(t)) {
      NeedFields = true;  // the texts with options are read through the fields
    } else {
      ok = CompareNative(t, FieldDefs()->Items(int(d))->Size(), a + 1, b + 1, false) == 0;
    }
  }
  return ok;
}

// The record's values through the fields (texts with options, calculated,
// lookup, BLOB and variant fields) against the key's; Buffer is a record
// buffer to read them from.
bool TCustomClientDataSet::FieldsMatch(const TRecord& Rec, const TMatchKey& Key, std::vector<uint8_t>& Buffer) {
  std::memcpy(Buffer.data(), Rec.Data.get(), size_t(FDataSize));
  Info(Buffer.data()) = TRecInfo{Rec.Id, -1, 0, bfCurrent};
  // The search may name calculated or lookup fields, so they are worked out for this record, after
  // its Id is in place.
  GetCalcFields(Buffer.data());
  TBufferReading reading(*this, Buffer.data());
  bool ok = true;
  for (size_t i = 0; ok && i < Key.Fields.size(); ++i) {
    const Variant v = Key.Fields[i]->AsVariant();
    const Variant& k = Key.Values[i];
    // If either side is text, both are compared as text, so the number 5 matches the key "5";
    // otherwise the variants are compared by value.
    if (v.IsNull() || IsNoValue(k)) ok = v.IsNull() && IsNoValue(k);
    else if (VarIsStr(v) || VarIsStr(k)) ok = Key.TextMatches(VarToStr(v), i);
    else ok = v == k;
  }
  return ok;
}

int TCustomClientDataSet::FindMatch(std::vector<TField*>& Fields, const Variant& KeyValues, TLocateOptions Options) {
  const size_t n = Fields.size();
  TMatchKey key(Fields, KeyValues, Options, FBufSize);
  // The key values in the fields' native forms, through the fields.
  {
    // Redirects writing as well: the fields turn the key values into the same bytes a record would
    // hold, in key.Bytes. The block ends this before records are read.
    TBufferReading reading(*this, key.Bytes.data());
    for (size_t i = 0; i < n; ++i)
      if (IsRawField(Fields[i])) Fields[i]->SetAsVariant(key.Values[i]);
  }
  key.RawOnly = std::all_of(Fields.begin(), Fields.end(), IsRawField);
  if (IndexAnswers(key)) return SeekMatch(key);

  // One test per field: raw bytes, or text with the options.
  key.Texts.resize(n);
  key.Ansi.resize(n);
  for (size_t i = 0; i < n; ++i)
    if (!IsNoValue(key.Values[i])) {
      key.Texts[i] = VarToStr(key.Values[i]);
      key.Ansi[i] = UnicodeToAnsi(key.Texts[i]);
      if (key.CaseInsensitive) key.Texts[i] = AnsiUpperCase(key.Texts[i]);
    }
  std::vector<uint8_t> buf(size_t(FBufSize), 0);
  for (size_t pos = 0; pos < FView.size(); ++pos) {
    const TRecord& r = *FView[pos];
    // If some field is not raw, RawMatch is passed over and each record is tested through the
    // fields.
    bool needFields = !key.RawOnly;
    bool ok = RawMatch(r, key, needFields);
    if (needFields && ok) ok = FieldsMatch(r, key, buf);
    if (ok) return int(pos);
  }
  return -1;
}

bool TCustomClientDataSet::Locate(const UnicodeString& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
  CheckBrowseMode();
  DoBeforeScroll();
  std::vector<TField*> fields;
  GetFieldList(fields, KeyFields);
  const int pos = FindMatch(fields, KeyValues, Options);
  // The cursor is set after a match is found, so a miss leaves the current record where it is.
  if (pos < 0) return false;
  FCursor = pos;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
  return true;
}

Variant TCustomClientDataSet::Lookup(const UnicodeString& KeyFields, const Variant& KeyValues,
                                     const UnicodeString& ResultFields) {
  if (!Active()) return Null();
  std::vector<TField*> fields;
  GetFieldList(fields, KeyFields);
  const int pos = FindMatch(fields, KeyValues, 0);
  if (pos < 0) return Null();
  const TRecord* r = FView[size_t(pos)];
  // Uses a buffer of its own, so the cursor stays put and no scroll events arise. The result
  // fields, including calculated ones, are read from it while reading redirects the fields.
  std::vector<uint8_t> buf(size_t(FBufSize), 0);
  std::memcpy(buf.data(), r->Data.get(), size_t(FDataSize));
  Info(buf.data()) = TRecInfo{r->Id, -1, 0, bfCurrent};
  GetCalcFields(buf.data());
  TBufferReading reading(*this, buf.data());
  return FieldValues(ResultFields);
}

bool TCustomClientDataSet::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  CursorPosChanged();
  // The filter decides which records match, filtered or not.
  const bool ownTemp = !FFilterExpr && !Filter().empty();
  if (ownTemp) FFilterExpr = std::make_unique<TFilterExpression>(*this, Filter(), FilterOptions());
  const int n = int(FView.size());
  // Starts one step outside the range, since the loop steps first: with Restart the first position
  // tried is 0 going forward and n - 1 going back. Otherwise the current record itself is skipped.
  int pos = Restart ? (GoForward ? -1 : n) : FCursor;
  const int step = GoForward ? 1 : -1;
  int found = -1;
  try {
    for (pos += step; pos >= 0 && pos < n; pos += step)
      if ((!FFilterExpr && !OnFilterRecord()) || MatchesFilterForFind(*FView[size_t(pos)])) {
        found = pos;
        break;
      }
  } catch (...) {
    if (ownTemp) FFilterExpr.reset();
    throw;
  }
  if (ownTemp) FFilterExpr.reset();
  if (found < 0) return false;
  FCursor = found;
  Resync(rmExact | rmCenter);
  SetFound(true);
  DoAfterScroll();
  return true;
}

// --- bookmarks ---

int TCustomClientDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  // Two empty bookmarks are equal, and an empty one sorts after any other.
  if (Bookmark1.empty() || Bookmark2.empty())
    return Bookmark1.empty() && Bookmark2.empty() ? 0 : Bookmark1.empty() ? 1 : -1;
  if (Bookmark1.size() != 4 || Bookmark2.size() != 4) DatabaseError(SInvalidBookmark, this);
  int32_t a, b;
  std::memcpy(&a, Bookmark1.data(), 4);
  std::memcpy(&b, Bookmark2.data(), 4);
  if (a == b) return 0;
  auto ia = FById.find(a), ib = FById.find(b);
  const int pa = ia == FById.end() ? -1 : ViewPos(ia->second);
  const int pb = ib == FById.end() ? -1 : ViewPos(ib->second);
  // When both records are visible their view positions decide. Otherwise the Ids do, which still
  // gives a definite order for hidden or deleted records.
  if (pa >= 0 && pb >= 0) return pa < pb ? -1 : 1;
  return a < b ? -1 : 1;
}

bool TCustomClientDataSet::BookmarkValid(const TBookmark& Bookmark) {
  if (!FOpen || Bookmark.size() != 4) return false;
  int32_t id;
  std::memcpy(&id, Bookmark.data(), 4);
  auto it = FById.find(id);
  // A record hidden by the filter, the range or the master counts as not valid, because the cursor
  // cannot stand on it.
  return it != FById.end() && it->second->Visible;
}

// --- packets ---

void TCustomClientDataSet::WritePacket(std::vector<uint8_t>& Out) {
  const int nf = FieldDefs()->Count();
  // Checked before anything is written, so an unsuitable dataset yields no partial packet.
  for (int i = 0; i < nf; ++i)
    if (FieldDefs()->Items(i)->DataType() == ftVariant)
      DatabaseErrorFmt(SVariantNotInPacket, {FieldDefs()->Items(i)->Name()}, this);
  TPacketWriter w;
  WritePacketHeader(w);
  w.U16(uint16_t(nf));
  for (int i = 0; i < nf; ++i) {
    TFieldDef* d = FieldDefs()->Items(i);
    w.Str(d->Name());
    w.U8(uint8_t(d->DataType()));
    w.U32(uint32_t(d->Size()));
    w.U8(d->Attributes());
    // Kept within 0 to 64 because ParsePacket rejects a higher precision.
    w.U8(uint8_t(std::clamp(d->Precision(), 0, 64)));
  }
  w.U16(uint16_t(FIndexDefs->Count()));
  for (int i = 0; i < FIndexDefs->Count(); ++i) {
    TIndexDef* x = FIndexDefs->Items(i);
    w.Str(x->Name());
    w.Str(x->Fields());
    w.Str(x->DescFields());
    w.Str(x->CaseInsFields());
    w.U8(x->Options());
  }
  // Writes FRecords and not the view, so hidden records go out too, in natural order and not in
  // that of the index.
  w.U32(uint32_t(FRecords.size()));
  // One bit per field, rounded up to whole bytes: 9 fields need (9 + 7) / 8 = 2 bytes.
  std::vector<uint8_t> bitmap(size_t((nf + 7) / 8));
  for (const auto& r : FRecords) {
    std::fill(bitmap.begin(), bitmap.end(), 0);
    for (int i = 0; i < nf; ++i) {
      const bool isNull = FBlobSlot[size_t(i)] >= 0 ? r->Blobs[size_t(FBlobSlot[size_t(i)])].empty()
                                                    : !r->Data[size_t(FOffsets[size_t(i)])];
      // A set bit means null, and no value follows for that field. Field 10 has bit 2 of byte 1,
      // the value 4.
      if (isNull) bitmap[size_t(i / 8)] |= uint8_t(1 << (i % 8));
    }
    w.Bytes(bitmap.data(), bitmap.size());
    for (int i = 0; i < nf; ++i) {
      if (bitmap[size_t(i / 8)] & (1 << (i % 8))) continue;
      TFieldDef* d = FieldDefs()->Items(i);
      if (FBlobSlot[size_t(i)] >= 0) {
        const AnsiString& b = r->Blobs[size_t(FBlobSlot[size_t(i)])];
        if (b.size() > UINT32_MAX) DatabaseError(u"BLOB too large for a data packet", this);
        w.U32(uint32_t(b.size()));
        w.Bytes(b.data(), b.size());
      } else {
        WritePacketValue(w, d->DataType(), d->Size(), r->Data.get() + FOffsets[size_t(i)] + 1);
      }
    }
  }
  // The total length is known just now, so it is put afterwards into the header, at byte 8.
  w.PatchU64(8, w.Size());
  Out = std::move(w.Data());
}

namespace {

// Reads a packet into definitions and records; raises for anything damaged.
template <class TPacket, class TRecord>
void ParsePacket(const uint8_t* Data, size_t Size, TPacket& P) {
  // The first reader takes the packet's length from the header, and the second is limited to that
  // length, so bytes after the packet are not taken for content. The header is then skipped.
  TPacketReader r(Data, Size);
  const uint64_t size = ReadPacketHeader(r, Size);
  TPacketReader body(Data, size_t(size));
  body.Bytes(kPacketHeaderSize);

  const uint16_t nf = body.U16();
  if (nf == 0 || nf > kMaxPacketFields) TPacketReader::Damaged(u"field count");
  std::vector<std::pair<TFieldType, int>> types;
  for (uint16_t i = 0; i < nf; ++i) {
    typename TPacket::TFieldItem f;
    f.Name = body.Str();
    const uint8_t type = body.U8();
    const uint32_t fsize = body.U32();
    f.Attributes = body.U8();
    f.Precision = body.U8();
    if (f.Name.empty() || f.Name.size() > size_t(kMaxPacketNameLength)) TPacketReader::Damaged(u"field name");
    for (const auto& other : P.Fields)
      if (AnsiSameText(other.Name, f.Name)) TPacketReader::Damaged(u"duplicate field name");
    f.Type = TFieldType(type);
    if (!IsPacketFieldType(f.Type) || type > ftSingle) TPacketReader::Damaged(u"field type");
    if (!PacketFieldSizeValid(f.Type, fsize)) TPacketReader::Damaged(u"field size");
    if (f.Precision > 64) TPacketReader::Damaged(u"field precision");
    f.Size = int(fsize);
    types.emplace_back(f.Type, f.Size);
    P.Fields.push_back(std::move(f));
  }
  auto fieldOf = [&](const UnicodeString& name) -> int {
    for (size_t i = 0; i < P.Fields.size(); ++i)
      if (AnsiSameText(P.Fields[i].Name, name)) return int(i);
    return -1;
  };
  const uint16_t ni = body.U16();
  if (ni > kMaxPacketIndexes) TPacketReader::Damaged(u"index count");
  for (uint16_t i = 0; i < ni; ++i) {
    typename TPacket::TIndexItem x;
    x.Name = body.Str();
    x.Fields = body.Str();
    x.DescFields = body.Str();
    x.CaseInsFields = body.Str();
    x.Options = body.U8();
    // The mask 63 admits the six lowest option bits. Expression indexes are refused here as in
    // AddIndex.
    if (x.Name.empty() || (x.Options & ~uint8_t(63)) || (x.Options & ixExpression)) TPacketReader::Damaged(u"index");
    for (const auto& other : P.Indexes)
      if (AnsiSameText(other.Name, x.Name)) TPacketReader::Damaged(u"duplicate index name");
    // Names in all three lists must be existing fields that are no BLOBs, so a loaded index can
    // later be resolved.
    for (const UnicodeString* list : {&x.Fields, &x.DescFields, &x.CaseInsFields})
      for (const UnicodeString& n : SplitFieldNames(*list)) {
        const int f = fieldOf(n);
        if (f < 0 || TField::IsBlobFieldType(P.Fields[size_t(f)].Type)) TPacketReader::Damaged(u"index field");
      }
    if (SplitFieldNames(x.Fields).empty()) TPacketReader::Damaged(u"index without fields");
    P.Indexes.push_back(std::move(x));
  }

  // The same layout as for the open dataset, so the records can be taken over as they are.
  const TLayout l = ComputeLayout(types);
  const uint32_t count = body.U32();
  const size_t bitmapSize = (size_t(nf) + 7) / 8;
  // Every record takes its bitmap at least: the count cannot ask for more.
  P.Records.reserve(std::min<size_t>(count, body.Remaining() / bitmapSize));
  const int64_t limit = TCustomClientDataSet::MemoryLimit();
  int64_t used = 0;
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t* bitmap = body.Bytes(bitmapSize);
    // The record's share is added and checked before its memory is allocated, so a packet with a
    // huge record count stops at the limit. BLOB contents are added below as they are read.
    used += int64_t(l.DataSize) + int64_t(sizeof(TRecord)) + int64_t(l.BlobCount) * int64_t(sizeof(AnsiString));
    if (used > limit) DatabaseErrorFmt(SPacketTooLarge, {int64_t(count), l.DataSize});
    auto rec = std::make_unique<TRecord>();
    // Numbers the records from 1 without gaps; LoadParsed relies on that when it sets FNextId to
    // the record count.
    rec->Id = int32_t(k + 1);
    rec->Data = std::make_unique<uint8_t[]>(size_t(l.DataSize));
    rec->Blobs.resize(size_t(l.BlobCount));
    for (size_t i = 0; i < nf; ++i) {
      if (bitmap[i / 8] & (1 << (i % 8))) continue;
      const auto& f = P.Fields[i];
      if (l.BlobSlot[i] >= 0) {
        const uint32_t n = body.U32();
        const uint8_t* p = body.Bytes(n);
        used += int64_t(n);
        if (used > limit) DatabaseErrorFmt(SPacketTooLarge, {int64_t(count), l.DataSize});
        rec->Blobs[size_t(l.BlobSlot[i])].assign(reinterpret_cast<const char*>(p), n);
      } else {
        uint8_t* v = rec->Data.get() + l.Offsets[i];
        // The memory starts at zero, so null fields need no work; a value gets its not-null byte
        // here and its bytes behind it.
        v[0] = 1;
        ReadPacketValue(body, f.Type, f.Size, v + 1);
      }
    }
    // Unused bits of the bitmap must be clear.
    if (nf % 8 && (bitmap[bitmapSize - 1] >> (nf % 8))) TPacketReader::Damaged(u"null bitmap");
    P.Records.push_back(std::move(rec));
  }
  if (body.Remaining() != 0) TPacketReader::Damaged(u"data after the records");
}

}  // namespace

void TCustomClientDataSet::LoadParsed(TPacket&& P) {
  // Comes first because closing empties FRecords and clears FHasData, both of which are set anew
  // below.
  Close();
  FieldDefs()->BeginUpdate();
  FieldDefs()->Clear();
  for (const auto& f : P.Fields) {
    TFieldDef* d = FieldDefs()->AddFieldDef();
    d->SetName(f.Name);
    d->SetDataType(f.Type);
    d->SetSize(f.Size);
    d->SetAttributes(f.Attributes);
    d->SetPrecision(f.Precision);
  }
  FieldDefs()->EndUpdate();
  FIndexDefs->BeginUpdate();
  FIndexDefs->Clear();
  for (const auto& x : P.Indexes) {
    TIndexDef* d = FIndexDefs->AddIndexDef();
    d->SetName(x.Name);
    d->SetOptions(x.Options);
    d->SetFields(x.Fields);
    d->SetDescFields(x.DescFields);
    d->SetCaseInsFields(x.CaseInsFields);
  }
  FIndexDefs->EndUpdate();
  BuildLayout();
  FRecords = std::move(P.Records);
  FById.clear();
  FById.reserve(FRecords.size());
  for (const auto& r : FRecords) FById[r->Id] = r.get();
  // The highest Id given by ParsePacket; NewRecord continues from the next one.
  FNextId = int32_t(FRecords.size());
  FHasData = true;
  Open();
}

void TCustomClientDataSet::LoadPacket(const uint8_t* Data, size_t Size) {
  TPacket p;
  // Parses into a separate object first: a damaged packet raises here and leaves the open dataset
  // as it was.
  ParsePacket<TPacket, TRecord>(Data, Size, p);
  LoadParsed(std::move(p));
}

std::vector<uint8_t> TCustomClientDataSet::SavePacket() {
  CheckActive();
  CheckBrowseMode();
  std::vector<uint8_t> out;
  WritePacket(out);
  return out;
}

void TCustomClientDataSet::LoadFromStream(TStream& Stream) {
  const int64_t pos = Stream.Position();
  const int64_t avail = std::max<int64_t>(Stream.Size() - pos, 0);
  uint8_t head[kPacketHeaderSize] = {};
  // Reads the header alone to learn the packet's length, then just that many bytes in all. The
  // stream ends up right behind the packet, so other data may follow it.
  const int64_t got = Stream.Read(head, std::min<int64_t>(avail, int64_t(kPacketHeaderSize)));
  TPacketReader r(head, size_t(got));
  const uint64_t size = ReadPacketHeader(r, size_t(avail));
  std::vector<uint8_t> data(static_cast<size_t>(size));
  std::memcpy(data.data(), head, kPacketHeaderSize);
  Stream.ReadBuffer(data.data() + kPacketHeaderSize, int64_t(size - kPacketHeaderSize));
  LoadPacket(data.data(), data.size());
}

void TCustomClientDataSet::SaveToStream(TStream& Stream) {
  const std::vector<uint8_t> p = SavePacket();
  Stream.WriteBuffer(p.data(), int64_t(p.size()));
}

void TCustomClientDataSet::LoadFromFile(const UnicodeString& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TCustomClientDataSet::SaveToFile(const UnicodeString& FileName) {
  // The packet is complete before the file is created, so an error while building it does not
  // touch an existing file.
  const std::vector<uint8_t> p = SavePacket();
  TFileStream f(FileName, fmCreate);
  f.WriteBuffer(p.data(), int64_t(p.size()));
}

Variant TCustomClientDataSet::Data() {
  if (!Active()) return Null();
  const std::vector<uint8_t> p = SavePacket();
  return BytesToVariant(p.data(), p.size());
}

void TCustomClientDataSet::SetData(const Variant& Value) {
  // A null value closes the dataset, the counterpart of Data, which returns null for a closed one.
  if (Value.IsNull() || Value.IsEmpty()) {
    Close();
    return;
  }
  const TBytes b = VariantToBytes(Value);
  LoadPacket(b.data(), b.size());
}

void TCustomClientDataSet::AppendData(const Variant& Data, bool) {
  if (!Active()) {
    SetData(Data);
    return;
  }
  if (Data.IsNull() || Data.IsEmpty()) return;
  const TBytes b = VariantToBytes(Data);
  TPacket p;
  ParsePacket<TPacket, TRecord>(b.data(), b.size(), p);
  // The fields must agree in number, order, name, type and size, as the parsed records are taken
  // over without conversion. Names are compared without case, and the packet's indexes are not
  // used.
  bool same = int(p.Fields.size()) == FieldDefs()->Count();
  for (size_t i = 0; same && i < p.Fields.size(); ++i) {
    TFieldDef* d = FieldDefs()->Items(int(i));
    same =
        AnsiSameText(d->Name(), p.Fields[i].Name) && d->DataType() == p.Fields[i].Type && d->Size() == p.Fields[i].Size;
  }
  if (!same) DatabaseError(SPacketFieldMismatch, this);
  CheckBrowseMode();
  UpdateCursorPos();
  for (auto& r : p.Records) {
    // The parsed Ids start at 1 and would clash with those present, so new ones are given. The map
    // entry is made before the record is moved, since r is empty afterwards.
    r->Id = ++FNextId;
    FById[r->Id] = r.get();
    FRecords.push_back(std::move(r));
  }
  // The new records were just added at the end of FRecords; order and view are built once for all
  // of them instead of record by record.
  RebuildOrder();
  RebuildView();
  Resync(0);
}

}  // namespace qd4
