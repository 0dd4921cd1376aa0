// A small dataset over a vector of rows, written only against the base's
// hooks, as a descendant of another layer would be: it shows that the base
// runs navigation, editing, bookmarks, calculated fields and events by
// itself.  Rows keep their data area (a not-null byte then the native value
// per field); a record buffer adds the calculated area and the record info.
// OnFilterRecord filters while reading; Locate walks the rows.
#pragma once

#include <cstring>
#include <vector>

#include "platform/data/DBConsts.h"
#include "platform/data/DataSet.h"
#include "platform/data/FieldClasses.h"

namespace qd4::test {

// FCursor is an index into Rows: -1 stands before the first row, Rows.size() after the last, -2
// for a bookmark whose row is gone. Each record buffer carries its row's Id, not its index, so the
// cursor can be put back on a buffer's record after other rows were inserted or deleted.
class TVectorDataSet : public TDataSet {
 public:
  struct TRow {
    int32_t Id;
    std::vector<uint8_t> Data;
  };

  explicit TVectorDataSet(TComponent* AOwner = nullptr) : TDataSet(AOwner) {}
  // Close has to run here: once the base destructor has started, virtual calls no longer reach
  // this class's overrides and its vectors are gone.
  ~TVectorDataSet() override {
    Destroying();
    Close();
  }

  std::vector<TRow> Rows;
  bool ReadOnlyData = false;
  // Makes the next post fail with EDatabaseError this many times.
  int FailPosts = 0;

  // A row of values in field order, stored through the fields (the dataset
  // must be open).
  void AddRow(std::initializer_list<Variant> Values) {
    // Values go by position; fields beyond the end of the list keep what Append gave them.
    Append();
    int i = 0;
    for (const Variant& v : Values) Fields()->Fields(i++)->SetAsVariant(v);
    Post();
  }

 protected:
  struct TRecInfo {
    int32_t Id;
    TBookmarkFlag Flag;
  };

  // The trailing parentheses zero the buffer, so each not-null byte starts as null. FBufSize must
  // already be set by InternalOpen.
  TRecordBuffer AllocRecordBuffer() override { return new uint8_t[size_t(FBufSize)](); }
  void FreeRecordBuffer(TRecordBuffer& Buffer) override {
    delete[] Buffer;
    Buffer = nullptr;
  }

  void InternalInitFieldDefs() override {}
  bool IsCursorOpen() const override { return FOpen; }

  // Lays out the record buffer. Two fields with data sizes 4 and 8 get offsets 0 and 5 and make
  // FDataSize 14; with no calculated fields the record info starts at (14 + 7) & ~7 = 16.
  void InternalOpen() override {
    if (DefaultFields()) CreateFields();
    BindFields(true);
    FOffsets.assign(size_t(FieldDefs()->Count()), 0);
    int off = 0;
    for (int i = 0; i < FieldDefs()->Count(); ++i) {
      FOffsets[size_t(i)] = off;
      // Field numbers start at 1. A definition without a field still takes its flag byte, so
      // FOffsets stays indexed by FieldNo - 1.
      TField* f = FieldByNumber(i + 1);
      off += 1 + (f ? f->DataSize() : 0);
    }
    FDataSize = off;
    FInfoOffset = (FDataSize + CalcFieldsSize() + 7) & ~7;  // read in place: aligned
    FBufSize = FInfoOffset + int(sizeof(TRecInfo));
    // A bookmark is the four bytes of the row's Id.
    SetBookmarkSize(4);
    FCursor = -1;
    FOpen = true;
  }

  void InternalClose() override {
    FOpen = false;
    BindFields(false);
    if (DefaultFields()) DestroyFields();
  }

  // One step before row 0, so that the next gmNext read lands on it.
  void InternalFirst() override { FCursor = -1; }
  void InternalLast() override { FCursor = int(Rows.size()); }

  // Moves the cursor and copies the row it reaches. With three rows and FCursor at 2, gmNext parks
  // it at 3 and returns grEOF; a gmPrior after that reads row 2 again. Rows refused by the filter
  // are stepped over in the direction of travel, while gmCurrent reports grError and stays put.
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override {
    for (;;) {
      const int n = int(Rows.size());
      if (GetMode == gmNext) {
        if (FCursor >= n - 1) {
          FCursor = n;
          return grEOF;
        }
        ++FCursor;
      } else if (GetMode == gmPrior) {
        if (FCursor <= 0) {
          FCursor = -1;
          return grBOF;
        }
        --FCursor;
      } else if (FCursor < 0 || FCursor >= n) {
        if (DoCheck) DatabaseError(dbconsts::SRecordNotFound, this);
        return grError;
      }
      std::memcpy(Buffer, Rows[size_t(FCursor)].Data.data(), size_t(FDataSize));
      Info(Buffer) = {Rows[size_t(FCursor)].Id, bfCurrent};
      // The filter runs before the calculated fields are worked out for this row, so they are
      // computed for accepted rows only.
      if (!Accept(Buffer)) {
        if (GetMode == gmCurrent) return grError;
        continue;
      }
      GetCalcFields(Buffer);
      return grOK;
    }
  }

  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override { return Info(Buffer).Flag; }
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override { Info(Buffer).Flag = Value; }
  void GetBookmarkData(TRecordBuffer Buffer, void* Data) override { std::memcpy(Data, &Info(Buffer).Id, 4); }
  void SetBookmarkData(TRecordBuffer Buffer, const void* Data) override { std::memcpy(&Info(Buffer).Id, Data, 4); }
  void InternalGotoBookmark(const void* Bookmark) override {
    int32_t id;
    std::memcpy(&id, Bookmark, 4);
    FCursor = IndexOfId(id);
    if (FCursor < 0) FCursor = -2;  // gone: the next current read fails
  }
  void InternalSetToRecord(TRecordBuffer Buffer) override { InternalGotoBookmark(&Info(Buffer).Id); }
  // Zero flag bytes make the data fields null; the calculated area and the record info are left as
  // they are.
  void InternalInitRecord(TRecordBuffer Buffer) override { std::memset(Buffer, 0, size_t(FDataSize)); }
  void ClearCalcFields(TRecordBuffer Buffer) override { std::memset(Buffer + FDataSize, 0, size_t(CalcFieldsSize())); }

  // Keeps the data area as it was before the edit; RecBuf hands it out in dsOldValue.
  void InternalEdit() override { FOld.assign(ActiveBuffer(), ActiveBuffer() + FDataSize); }

  void InternalPost() override {
    TDataSet::InternalPost();
    // Raised before Rows is touched, so a failed post leaves the rows as they were.
    if (FailPosts > 0) {
      --FailPosts;
      DatabaseError(u"Post failed", this);
    }
    std::vector<uint8_t> data(ActiveBuffer(), ActiveBuffer() + FDataSize);
    if (State() == dsEdit) {
      Rows[size_t(FCursor)].Data = std::move(data);
      return;
    }
    // A buffer flagged bfEOF goes to the end, another one before the cursor's row: with three rows
    // and FCursor at 1 the new row becomes index 1 and the old one moves to 2. The limits cover a
    // cursor before the first or after the last row, and FCursor ends on the new row.
    const int at = Info(ActiveBuffer()).Flag == bfEOF ? int(Rows.size()) : std::max(FCursor, 0);
    Rows.insert(Rows.begin() + std::min(at, int(Rows.size())), TRow{++FNextId, std::move(data)});
    FCursor = std::min(at, int(Rows.size()) - 1);
  }

  // The cursor then stands on the following row, or at Rows.size() if the last one went.
  void InternalDelete() override { Rows.erase(Rows.begin() + FCursor); }

  bool GetCanModify() const override { return !ReadOnlyData; }
  int GetRecordCount() override { return int(Rows.size()); }
  int GetRecNo() override {
    // The cursor may stand on another record than the active one, so it is synchronised before
    // being read. The number counts positions in Rows, filtered or not.
    UpdateCursorPos();
    return State() == dsInsert ? -1 : FCursor + 1;
  }

  // Data fields are found through FOffsets, the others by their own offset behind the data area.
  // False means null or no record; a null Buffer asks just that question.
  bool GetFieldData(TField* Field, void* Buffer) override {
    TRecordBuffer rb = RecBuf();
    if (!rb) return false;
    const uint8_t* p =
        Field->FieldNo() > 0 ? rb + FOffsets[size_t(Field->FieldNo() - 1)] : rb + FDataSize + Field->Offset();
    if (!p[0]) return false;
    if (Buffer) std::memcpy(Buffer, p + 1, size_t(Field->DataSize()));
    return true;
  }
  using TDataSet::GetFieldData;

  void SetFieldData(TField* Field, const void* Buffer) override {
    if (!IsWriteMode(State())) DatabaseError(dbconsts::SNotEditing, this);
    TRecordBuffer rb = RecBuf();
    uint8_t* p;
    if (Field->FieldNo() > 0) {
      // While calculated fields are being computed, only the calculated area may be written.
      if (State() == dsCalcFields) DatabaseError(dbconsts::SNotEditing, this);
      if (Field->ReadOnly() && State() != dsFilter) DatabaseErrorFmt(dbconsts::SFieldReadOnly, {Field->DisplayName()});
      // Validated before anything is stored, so an exception thrown here leaves the old value in
      // place.
      Field->Validate(Buffer);
      p = rb + FOffsets[size_t(Field->FieldNo() - 1)];
    } else {
      p = rb + FDataSize + Field->Offset();
    }
    p[0] = Buffer != nullptr;
    // Clearing the whole value first leaves no old bytes behind when null is stored.
    std::memset(p + 1, 0, size_t(Field->DataSize()));
    if (Buffer) std::memcpy(p + 1, Buffer, size_t(Field->DataSize()));
    // Writes in these passing states are no user edit, so no change event is sent.
    if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue)
      DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
  }
  using TDataSet::SetFieldData;

 public:
  bool Locate(const UnicodeString& KeyFields, const Variant& KeyValues, TLocateOptions) override {
    CheckBrowseMode();
    DoBeforeScroll();
    std::vector<TField*> fields;
    GetFieldList(fields, KeyFields);
    std::vector<uint8_t> buf(size_t(FBufSize), 0);
    int found = -1;
    // In dsFilter the fields read from FFilterBuffer, so each row can be examined without moving
    // the cursor or touching the active record. Nothing fills the calculated area of buf, so
    // calculated fields read as null here.
    const TDataSetState save = SetTempState(dsFilter);
    for (size_t i = 0; i < Rows.size() && found < 0; ++i) {
      std::memcpy(buf.data(), Rows[i].Data.data(), size_t(FDataSize));
      FFilterBuffer = buf.data();
      const Variant v = fields.size() == 1 ? fields[0]->AsVariant() : Null();
      if (!v.IsNull() && v == KeyValues) found = int(i);
    }
    RestoreState(save);
    if (found < 0) return false;
    // Set only on a match; Resync then rebuilds the buffers around the new cursor.
    FCursor = found;
    Resync(rmExact | rmCenter);
    DoAfterScroll();
    return true;
  }

  // Reads rows through a scratch buffer as Locate does, but the cursor and the active record stay
  // put. The first match wins; no match gives Null.
  Variant Lookup(const UnicodeString& KeyFields, const Variant& KeyValues, const UnicodeString& ResultFields) override {
    TField* key = FieldByName(KeyFields);
    TField* result = FieldByName(ResultFields);
    std::vector<uint8_t> buf(size_t(FBufSize), 0);
    Variant r = Null();
    const TDataSetState save = SetTempState(dsFilter);
    for (const TRow& row : Rows) {
      std::memcpy(buf.data(), row.Data.data(), size_t(FDataSize));
      FFilterBuffer = buf.data();
      if (key->AsVariant() == KeyValues) {
        r = result->AsVariant();
        break;
      }
    }
    RestoreState(save);
    return r;
  }

  // Orders by present row position, not by Id: if the rows hold Ids 1, 3, 2, the bookmark of 3
  // comes before that of 2 (1 - 2 = -1). An empty bookmark sorts after a filled one, and two empty
  // ones are equal.
  int CompareBookmarks(const TBookmark& A, const TBookmark& B) override {
    if (A.empty() || B.empty()) return A.empty() && B.empty() ? 0 : A.empty() ? 1 : -1;
    int32_t a, b;
    std::memcpy(&a, A.data(), 4);
    std::memcpy(&b, B.data(), 4);
    return IndexOfId(a) - IndexOfId(b);
  }

  bool BookmarkValid(const TBookmark& B) override {
    // Checked first because the copy below reads exactly four bytes.
    if (B.size() != 4) return false;
    int32_t id;
    std::memcpy(&id, B.data(), 4);
    return IndexOfId(id) >= 0;
  }

 private:
  // Buffer must be a full record buffer; a bare data area such as FOld ends before the info.
  TRecInfo& Info(TRecordBuffer Buffer) { return *reinterpret_cast<TRecInfo*>(Buffer + FInfoOffset); }

  int IndexOfId(int32_t id) const {
    for (size_t i = 0; i < Rows.size(); ++i)
      if (Rows[i].Id == id) return int(i);
    return -1;
  }

  bool Accept(TRecordBuffer Buffer) {
    if (!Filtered() || !OnFilterRecord()) return true;
    // The handler's field reads must reach the buffer under test, not the active record. The state
    // is restored on an exception too, or the dataset would remain in dsFilter.
    const TDataSetState save = SetTempState(dsFilter);
    FFilterBuffer = Buffer;
    bool accept = true;
    try {
      OnFilterRecord()(this, accept);
    } catch (...) {
      RestoreState(save);
      throw;
    }
    RestoreState(save);
    return accept;
  }

  // Picks the record that field reads and writes work on from the dataset's state. Null means
  // there is none, and GetFieldData then reports the field as null.
  TRecordBuffer RecBuf() {
    switch (State()) {
      case dsBrowse: return IsEmpty() ? nullptr : ActiveBuffer();
      case dsEdit:
      case dsInsert: return ActiveBuffer();
      case dsCalcFields: return CalcBuffer();
      case dsFilter: return FFilterBuffer;
      case dsOldValue: return FOld.empty() ? nullptr : FOld.data();
      default: return nullptr;
    }
  }

  bool FOpen = false;
  int FCursor = -1;
  int FDataSize = 0;
  int FInfoOffset = 0;
  int FBufSize = 0;
  // The last Id given out. Closing does not reset it, so a deleted row's Id is not handed to a
  // later one.
  int32_t FNextId = 0;
  std::vector<int> FOffsets;
  std::vector<uint8_t> FOld;
  // Set by Accept, Locate and Lookup, and meaningful only while the state is dsFilter.
  TRecordBuffer FFilterBuffer = nullptr;
};

}  // namespace qd4::test
