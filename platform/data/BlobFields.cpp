/*
 * Converts the content of BLOB columns to and from bytes, ANSI text, UTF-16 text and variants.
 * ReadBlob fetches the whole content through a bmRead stream and WriteBlob replaces it through a
 * bmWrite stream; the accessors are conversions around these two. The wide memo overrides the text
 * side because its bytes are UTF-16, while the memo and graphic classes differ just in their data
 * type. A write needs a dataset state in which a write stream can be had, and FModified decides
 * how IsNull finds its answer.
 */
#include "platform/data/BlobFields.h"

#include <cstring>

#include "platform/classes/Published.h"
#include "platform/data/BinaryFields.h"
#include "platform/data/DBConsts.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"

namespace qd4 {

using namespace dbconsts;

QD4_IMPLEMENT_CLASS(TBlobField, TField) {
  r.AddProperty(Published(u"BlobType", &TBlobField::BlobType, &TBlobField::SetBlobType, tkEnumeration, u"TFieldType"));
  r.AddProperty(Published(u"BlobSize", &TBlobField::BlobSize, nullptr, tkInteger));
  r.AddProperty(Published(u"Modified", &TBlobField::Modified, &TBlobField::SetModified));
}

TBlobField::TBlobField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftBlob); }

void TBlobField::CheckTypeSize(int Value) const {
  if (Value < 0) DatabaseError(SInvalidFieldSize);
}

// A kind that is no BLOB, or ftWideMemo, is ignored without an error. The text accessors here use
// the ANSI code page, so UTF-16 content needs TWideMemoField.
void TBlobField::SetFieldType(TFieldType Value) {
  if (IsBlobFieldType(Value) && Value != ftWideMemo) SetDataType(Value);
}

// The cast is needed because CreateBlobStream is not const; a bmRead stream changes nothing. The
// whole content is copied into memory.
AnsiString TBlobField::ReadBlob() const {
  std::unique_ptr<TStream> s = const_cast<TBlobField*>(this)->CreateBlobStream(bmRead);
  AnsiString r(size_t(s->Size()), '\0');
  s->SetPosition(0);
  if (!r.empty()) s->ReadBuffer(r.data(), int64_t(r.size()));
  return r;
}

// A bmWrite stream starts empty, so Length 0 leaves an empty content, which is what Clear relies
// on. The client dataset's stream hands its bytes over when it is freed, here at the closing
// brace.
void TBlobField::WriteBlob(const void* Data, size_t Length) {
  std::unique_ptr<TStream> s = CreateBlobStream(bmWrite);
  if (Length) s->WriteBuffer(Data, int64_t(Length));
}

int64_t TBlobField::BlobSize() const {
  std::unique_ptr<TStream> s = const_cast<TBlobField*>(this)->CreateBlobStream(bmRead);
  return s->Size();
}

// After a write the present size decides: Clear writes no bytes, BlobSize gives 0 and the field is
// null. Before a write the inherited test serves.
bool TBlobField::IsNull() const { return FModified ? BlobSize() == 0 : TField::IsNull(); }

void TBlobField::FreeBuffers() {
  if (!FModified) return;
  if (DataSet()) DataSet()->CloseBlob(this);
  FModified = false;
}

AnsiString TBlobField::AsAnsiString() const { return ReadBlob(); }

void TBlobField::SetAsAnsiString(const AnsiString& Value) { WriteBlob(Value.data(), Value.size()); }

UnicodeString TBlobField::AsString() const { return AnsiToUnicode(ReadBlob()); }

void TBlobField::SetAsString(const UnicodeString& Value) { SetAsAnsiString(UnicodeToAnsi(Value)); }

TBytes TBlobField::AsBytes() const {
  AnsiString a = ReadBlob();
  return TBytes(a.begin(), a.end());
}

void TBlobField::SetAsBytes(const TBytes& Value) { WriteBlob(Value.data(), Value.size()); }

Variant TBlobField::AsVariant() const {
  if (IsNull()) return Null();
  if (IsTextBlob()) return Variant(AsString());
  return Variant(ReadBlob());
}

// Arrays and byte strings go in byte for byte; other values go in as text through the virtual
// SetAsString, so a wide memo stores UTF-16.
void TBlobField::SetAsVariant(const Variant& Value) {
  if (Value.IsNull() || Value.IsEmpty()) {
    Clear();
  } else if (Value.IsArray()) {
    SetAsBytes(VariantToBytes(Value));
  } else if (Value.VarType() == varString) {
    SetAsAnsiString(Value.AsAnsiString());
  } else {
    SetAsString(Value.AsString());
  }
}

void TBlobField::Clear() { WriteBlob(nullptr, 0); }

void TBlobField::Assign(const TPersistent* Source) {
  if (const auto* b = dynamic_cast<const TBlobField*>(Source)) {
    // The source is read to the end before the write stream opens, so a field can be assigned to
    // itself.
    AnsiString a = b->ReadBlob();
    WriteBlob(a.data(), a.size());
    return;
  }
  TField::Assign(Source);
}

void TBlobField::LoadFromStream(TStream& Stream) {
  std::unique_ptr<TStream> s = CreateBlobStream(bmWrite);
  s->CopyFrom(Stream, 0);
}

void TBlobField::SaveToStream(TStream& Stream) const {
  std::unique_ptr<TStream> s = const_cast<TBlobField*>(this)->CreateBlobStream(bmRead);
  Stream.CopyFrom(*s, 0);
}

void TBlobField::LoadFromFile(const UnicodeString& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TBlobField::SaveToFile(const UnicodeString& FileName) const {
  TFileStream f(FileName, fmCreate);
  SaveToStream(f);
}

void TBlobField::GetText(UnicodeString& Text, bool) const {
  UnicodeString name = u"(" + FieldTypeName(DataType()) + u")";
  Text = IsNull() ? LowerCase(name) : UpperCase(name);
}

QD4_IMPLEMENT_CLASS(TMemoField, TBlobField) {}

TMemoField::TMemoField(TComponent* AOwner) : TBlobField(AOwner) { SetDataType(ftMemo); }

QD4_IMPLEMENT_CLASS(TWideMemoField, TBlobField) {}

TWideMemoField::TWideMemoField(TComponent* AOwner) : TBlobField(AOwner) { SetDataType(ftWideMemo); }

UnicodeString TWideMemoField::AsString() const {
  AnsiString a = ReadBlob();
  // Two bytes make one character; an odd last byte is dropped, so 5 bytes give 2 characters.
  UnicodeString w(a.size() / 2, u'\0');
  std::memcpy(w.data(), a.data(), w.size() * 2);
  return w;
}

void TWideMemoField::SetAsString(const UnicodeString& Value) { WriteBlob(Value.data(), Value.size() * 2); }

AnsiString TWideMemoField::AsAnsiString() const { return UnicodeToAnsi(AsString()); }

void TWideMemoField::SetAsAnsiString(const AnsiString& Value) { SetAsString(AnsiToUnicode(Value)); }

// Needed because IsTextBlob does not list ftWideMemo: the inherited method would return the raw
// bytes instead of text.
Variant TWideMemoField::AsVariant() const {
  if (IsNull()) return Null();
  return Variant(AsString());
}

QD4_IMPLEMENT_CLASS(TGraphicField, TBlobField) {}

TGraphicField::TGraphicField(TComponent* AOwner) : TBlobField(AOwner) { SetDataType(ftGraphic); }

}  // namespace qd4
