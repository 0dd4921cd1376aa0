// The BLOB fields, read and written through the dataset's BLOB streams
// (TDataSet::CreateBlobStream): TBlobField (ftBlob and the other binary
// kinds: ftParadoxOle, ftDBaseOle, ftTypedBinary, ftOraBlob; ftFmtMemo),
// TMemoField (ftMemo, ftOraClob: text in the ANSI code page), TWideMemoField
// (ftWideMemo: UTF-16) and TGraphicField (ftGraphic).  An empty BLOB is null.
// The value of a binary BLOB is its bytes as a byte string (AnsiString), of a
// memo its text.  The display text is the type in brackets, upper case when
// there is content: "(MEMO)", "(memo)".
#pragma once

#include "platform/data/Field.h"

namespace qd4 {

class TBlobField : public TField {
  QD4_DECLARE_CLASS(TBlobField, TField)

 public:
  explicit TBlobField(TComponent* AOwner = nullptr);

  TFieldType BlobType() const { return DataType(); }
  void SetBlobType(TFieldType Value) { SetFieldType(Value); }
  void SetFieldType(TFieldType Value) override;
  // Set by the dataset's BLOB streams when they write; reset when the edit ends.
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  // Bytes of the current content.
  int64_t BlobSize() const;
  void FreeBuffers() override;

  bool IsNull() const override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
  UnicodeString AsString() const override;
  void SetAsString(const UnicodeString& Value) override;
  AnsiString AsAnsiString() const override;
  void SetAsAnsiString(const AnsiString& Value) override;
  TBytes AsBytes() const override;
  void SetAsBytes(const TBytes& Value) override;
  void Clear() override;
  // Another BLOB field's content is copied as it is.
  void Assign(const TPersistent* Source) override;
  using TField::Assign;

  // The whole content of Stream (from its beginning) becomes the field's.
  void LoadFromStream(TStream& Stream);
  // Writes the content at Stream's position.
  void SaveToStream(TStream& Stream) const;
  void LoadFromFile(const UnicodeString& FileName);
  void SaveToFile(const UnicodeString& FileName) const;

 protected:
  void CheckTypeSize(int Value) const override;
  void GetText(UnicodeString& Text, bool DisplayText) const override;
  // The raw content and its replacement.
  AnsiString ReadBlob() const;
  void WriteBlob(const void* Data, size_t Length);
  bool IsTextBlob() const { return DataType() == ftMemo || DataType() == ftFmtMemo || DataType() == ftOraClob; }

 private:
  bool FModified = false;
};

class TMemoField : public TBlobField {
  QD4_DECLARE_CLASS(TMemoField, TBlobField)

 public:
  explicit TMemoField(TComponent* AOwner = nullptr);
};

class TWideMemoField : public TBlobField {
  QD4_DECLARE_CLASS(TWideMemoField, TBlobField)

 public:
  explicit TWideMemoField(TComponent* AOwner = nullptr);

  void SetFieldType(TFieldType) override {}
  Variant AsVariant() const override;
  UnicodeString AsString() const override;
  void SetAsString(const UnicodeString& Value) override;
  AnsiString AsAnsiString() const override;
  void SetAsAnsiString(const AnsiString& Value) override;
};

class TGraphicField : public TBlobField {
  QD4_DECLARE_CLASS(TGraphicField, TBlobField)

 public:
  explicit TGraphicField(TComponent* AOwner = nullptr);
};

}  // namespace qd4
