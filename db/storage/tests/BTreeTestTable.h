// Test fixtures for the B-tree: a table of fixed-layout records in memory
// that a record key reference can read, and a tree over a memory page store.
#pragma once

#include <cstring>
#include <map>
#include <vector>

#include "db/core/ABSException.h"
#include "db/core/ABSTypes.h"
#include "db/storage/btree/ABSBTree.h"
#include "db/storage/btree/ABSBTreeKeyRef.h"
#include "db/storage/btree/ABSBTreePageStore.h"

namespace qd4::btree_test {

struct TField {
  UnicodeString Name;
  TABSBaseFieldType Type;
  int32_t Size;  // declared size for texts, 0 for fixed types
};

// Record buffer: 1 null-flag byte (up to 8 fields), then the values in order.
class TTestTable : public TABSKeyTableAccess {
 public:
  explicit TTestTable(std::vector<TField> Fields) : FFields(std::move(Fields)) {
    int32_t offset = 1;
    for (auto& f : FFields) {
      FOffsets.push_back(offset);
      offset += GetBaseFieldTypeDataSize(f.Type, f.Size);
    }
    FRecordSize = offset;
  }
  bool FindKeyField(const UnicodeString& FieldName, TABSKeyFieldInfo& Info) const override {
    for (size_t i = 0; i < FFields.size(); ++i)
      if (FFields[i].Name == FieldName) {
        Info = {int32_t(i), FOffsets[i], GetBaseFieldTypeDataSize(FFields[i].Type, FFields[i].Size), FFields[i].Type};
        return true;
      }
    return false;
  }
  int32_t MemoryRecordBufferSize() const override { return FRecordSize; }
  bool ReadRecordBuffer(int32_t, const uint8_t* RecordID, uint8_t* Buffer) override {
    ++Reads;
    auto it = FRecords.find(IDKey(RecordID));
    if (it == FRecords.end()) return false;
    std::memcpy(Buffer, it->second.data(), size_t(FRecordSize));
    return true;
  }

  std::vector<uint8_t> NewRecord() const { return std::vector<uint8_t>(size_t(FRecordSize), 0); }
  void SetNull(std::vector<uint8_t>& r, int f) const { r[0] |= uint8_t(1 << f); }
  void SetInt(std::vector<uint8_t>& r, int f, int32_t v) const { std::memcpy(&r[size_t(FOffsets[f])], &v, 4); }
  void SetText(std::vector<uint8_t>& r, int f, const std::string& s) const {
    std::memcpy(&r[size_t(FOffsets[f])], s.c_str(), s.size() + 1);
  }
  void Store(const uint8_t* RecordID, std::vector<uint8_t> r) { FRecords[IDKey(RecordID)] = std::move(r); }
  void Erase(const uint8_t* RecordID) { FRecords.erase(IDKey(RecordID)); }

  int Reads = 0;

 private:
  static uint64_t IDKey(const uint8_t* id) {
    uint64_t k = 0;
    std::memcpy(&k, id, kRecordIDSize);
    return k;
  }
  std::vector<TField> FFields;
  std::vector<int32_t> FOffsets;
  int32_t FRecordSize = 0;
  std::map<uint64_t, std::vector<uint8_t>> FRecords;
};

struct TRecordID {
  uint8_t Bytes[kRecordIDSize];
  TRecordID(int32_t PageNo, uint16_t ItemNo) {
    std::memcpy(Bytes, &PageNo, 4);
    std::memcpy(Bytes + 4, &ItemNo, 2);
  }
};

// One tree of a record key reference over a memory page store.
template <class TStore = TABSMemoryIndexPageStore>
class TTestTreeOn {
 public:
  TTestTreeOn(TTestTable& Table, std::vector<TABSKeyColumnDef> Columns, int32_t PageDataSize)
      : FTable(Table), Store(PageDataSize) {
    KeyRef.Assign(Columns, &Table);
    KeyRef.SetReferenceSize(kRecordIDSize);
    TABSBTreePagePtr root = TABSBTreePage::AddIndexPage(&Store, &KeyRef, 0);
    root->InitAsRoot();
    RootPageNo = root->PageNo();
  }
  TABSBTreePagePtr Root() { return TABSBTreePage::GetIndexPage(&Store, &KeyRef, 0, RootPageNo); }

  // The record must be in the table before it is indexed.
  void Insert(const std::vector<uint8_t>& Record, const TRecordID& ID) {
    TABSKeyBuffer key(KeyRef.AllocShortKeyBuffer());
    KeyRef.MakeShortKeyFromRecordBuffer(Record.data(), key.get());
    TABSKeyPath path;
    Root()->InsertLeafEntry(0, key.get(), ID.Bytes, path);
  }
  bool Delete(const std::vector<uint8_t>& Record, const TRecordID& ID) {
    TABSKeyBuffer key(KeyRef.AllocShortKeyBuffer());
    KeyRef.MakeShortKeyFromRecordBuffer(Record.data(), key.get());
    TABSKeyPath path;
    return Root()->DeleteLeafEntry(0, key.get(), ID.Bytes, path);
  }
  bool Find(const std::vector<uint8_t>* Record, const TRecordID& ID, TABSKeyPath& Path) {
    TABSKeyBuffer key(KeyRef.AllocShortKeyBuffer());
    if (Record) KeyRef.MakeShortKeyFromRecordBuffer(Record->data(), key.get());
    Path.Clear();
    return Root()->FindEntry(0, Record ? key.get() : nullptr, ID.Bytes, Path);
  }
  bool FindByCondition(const std::vector<uint8_t>& Record, bool First, TABSSearchCondition Op, TABSKeyPath& Path) {
    TABSKeyBuffer key(KeyRef.AllocShortKeyBuffer());
    KeyRef.MakeShortKeyFromRecordBuffer(Record.data(), key.get());
    Path.Clear();
    return Root()->FindByCondition(0, First, key.get(), Op, Path);
  }
  void Check() {
    TABSKeyPath path;
    Root()->CheckIntegrity(0, path);
  }
  // The reference at the end of a path (its leaf entry).
  uint64_t ReferenceAt(const TABSKeyPath& Path) {
    const TABSKeyPathItem& leaf = Path.Items[Path.Count - 1];
    TABSBTreePagePtr page = TABSBTreePage::GetIndexPage(&Store, &KeyRef, 0, leaf.PageNo);
    uint64_t k = 0;
    std::memcpy(&k, page->GetPReference(leaf.EntryNo), kRecordIDSize);
    return k;
  }
  // All references in leaf order, following the neighbour links from the
  // first (Forward) or the last leaf; EmptyPages counts non-root pages
  // without entries met on the way.
  std::vector<uint64_t> Walk(bool Forward, int& EmptyPages) {
    std::vector<uint64_t> refs;
    EmptyPages = 0;
    TABSKeyPath path;
    bool any = Forward ? Root()->GetFirstPosition(0, path) : Root()->GetLastPosition(0, path);
    if (!any) return refs;
    int32_t no = path.Items[path.Count - 1].PageNo;
    while (no != -1) {
      TABSBTreePagePtr page = TABSBTreePage::GetIndexPage(&Store, &KeyRef, 0, no);
      if (page->EntryCount() == 0 && !page->IsRoot()) ++EmptyPages;
      for (int32_t i = 0; i < page->EntryCount(); ++i) {
        int32_t e = Forward ? i : page->EntryCount() - 1 - i;
        uint64_t k = 0;
        std::memcpy(&k, page->GetPReference(e), kRecordIDSize);
        refs.push_back(k);
      }
      no = Forward ? page->RightPageNo() : page->LeftPageNo();
    }
    return refs;
  }
  int32_t Depth() {
    TABSKeyPath path;
    Root()->GetFirstPosition(0, path);
    return path.Count;
  }

  TTestTable& FTable;
  TStore Store;
  TABSRecordKeyRef KeyRef;
  int32_t RootPageNo = -1;
};

using TTestTree = TTestTreeOn<>;

// A store whose page allocation fails on request.
class TFailingStore : public TABSMemoryIndexPageStore {
 public:
  using TABSMemoryIndexPageStore::TABSMemoryIndexPageStore;
  uint8_t* AddPage(int32_t SessionID, int32_t& PageNo) override {
    if (FailAdd || (FailAt > 0 && --FailAt == 0)) throw EABSException(30015, u"Out of memory");
    return TABSMemoryIndexPageStore::AddPage(SessionID, PageNo);
  }
  bool FailAdd = false;
  int FailAt = 0;  // the FailAt-th page added from now on fails
};

inline uint64_t IDValue(const TRecordID& id) {
  uint64_t k = 0;
  std::memcpy(&k, id.Bytes, kRecordIDSize);
  return k;
}

}  // namespace qd4::btree_test
