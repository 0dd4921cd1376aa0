/*
 * Keeps whole files in memory as collection items and moves them to and from a form stream. A
 * file's bytes enter through SetFileName or LoadFromFile, or through ReadData when a form is
 * loaded, and leave through WriteData, SaveAs or the accessors. Each way in fills a new stream
 * first and swaps it in only when complete, so a failed read leaves the old content.
 */
#include "host/FileTemplateStore.h"

#include <cstring>

#include "platform/classes/Published.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Paths.h"
#include "platform/ui/Filer.h"

namespace qd4 {

namespace {

void WriteInt32(TStream& s, int32_t v) {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  s.WriteBuffer(b, 4);
}

// Builds the value byte by byte, so the host's byte order does not matter: 02 01 00 00 gives 258.
// The top byte is shifted as unsigned because it may reach the sign bit.
int32_t ReadInt32(TStream& s) {
  uint8_t b[4];
  s.ReadBuffer(b, 4);
  return static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
}

}  // namespace

QD4_IMPLEMENT_CLASS(TFileTemplate, TCollectionItem) {
  r.AddProperty(Published(u"FileName", &TFileTemplate::FileName, &TFileTemplate::SetFileName));
}

// FData is never null from here on; the other methods use it without a check.
TFileTemplate::TFileTemplate(TCollection* Collection)
    : TCollectionItem(Collection), FData(std::make_unique<TMemoryStream>()) {}

TFileTemplate::~TFileTemplate() = default;

UnicodeString TFileTemplate::FileName() const { return AnsiToUnicode(FFileName); }

void TFileTemplate::SetFileName(const UnicodeString& APath) {
  // While the form is read the data comes with TemplateData, not from a file.
  auto* owner = Collection() ? dynamic_cast<TComponent*>(Collection()->GetOwner()) : nullptr;
  if (owner && (owner->ComponentState() & csLoading)) {
    FFileName = UnicodeToAnsi(ExtractFileName(APath));
    return;
  }
  auto data = std::make_unique<TMemoryStream>();
  data->LoadFromFile(APath);
  FData = std::move(data);
  FFileName = UnicodeToAnsi(ExtractFileName(APath));
  Changed(false);
}

// Rewinding moves the template's own stream, so callers share one position and a second call
// disturbs a reader still at work.
TMemoryStream* TFileTemplate::Data() const {
  FData->SetPosition(0);
  return FData.get();
}

UnicodeString TFileTemplate::AsString() const {
  AnsiString a(static_cast<size_t>(FData->Size()), '\0');
  if (!a.empty()) std::memcpy(a.data(), FData->Memory(), a.size());
  return AnsiToUnicode(a);
}

void TFileTemplate::SaveAs(const UnicodeString& aFileName) const { FData->SaveToFile(aFileName); }

void TFileTemplate::LoadFromFile(const UnicodeString& aFileName) {
  auto data = std::make_unique<TMemoryStream>();
  data->LoadFromFile(aFileName);
  FData = std::move(data);
}

void TFileTemplate::DefineProperties(TFiler& Filer) {
  // The last argument is the condition for writing: bytes loaded into a template without a name
  // are not stored.
  Filer.DefineBinaryProperty(
      u"TemplateData", [this](TStream& s) { ReadData(s); }, [this](TStream& s) { WriteData(s); }, !FFileName.empty());
}

void TFileTemplate::ReadData(TStream& S) {
  const int32_t n = ReadInt32(S);
  // The length is checked against what is left in the stream before anything is allocated: a
  // length of 5 with 3 bytes left raises, as does a negative one.
  if (n < 0 || n > S.Size() - S.Position()) throw EReadError(u"Template data is not valid");
  AnsiString name(static_cast<size_t>(n), '\0');
  if (n) S.ReadBuffer(name.data(), n);
  const int32_t m = ReadInt32(S);
  if (m < 0 || m > S.Size() - S.Position()) throw EReadError(u"Template data is not valid");
  auto data = std::make_unique<TMemoryStream>();
  if (m) data->CopyFrom(S, m);
  FFileName = std::move(name);
  FData = std::move(data);
}

// The name "a.txt" with 3 bytes of data takes 4 + 5 + 4 + 3 = 16 bytes. Copying from Memory leaves
// the data stream's position alone.
void TFileTemplate::WriteData(TStream& S) const {
  WriteInt32(S, static_cast<int32_t>(FFileName.size()));
  if (!FFileName.empty()) S.WriteBuffer(FFileName.data(), static_cast<int64_t>(FFileName.size()));
  WriteInt32(S, static_cast<int32_t>(FData->Size()));
  if (FData->Size()) S.WriteBuffer(FData->Memory(), FData->Size());
}

QD4_IMPLEMENT_CLASS(TFileTemplateList, TOwnedCollection) {}

TFileTemplateList::TFileTemplateList(TPersistent* AOwner) : TOwnedCollection(AOwner, TFileTemplate::StaticClass()) {}

QD4_IMPLEMENT_CLASS(TFileTemplateStore, TComponent) {
  r.AddProperty(Published(u"Templates", &TFileTemplateStore::Templates, &TFileTemplateStore::SetTemplates));
}

// The list gets the store as its owner; SetFileName follows that link to see whether the store is
// still loading.
TFileTemplateStore::TFileTemplateStore(TComponent* AOwner)
    : TComponent(AOwner), FTemplates(std::make_unique<TFileTemplateList>(this)) {}

TFileTemplateStore::~TFileTemplateStore() = default;

}  // namespace qd4
