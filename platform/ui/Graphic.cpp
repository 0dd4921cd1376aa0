/*
 * Implements the parts of a graphic that do not depend on its format, plus a process-wide table
 * from file extension to graphic class. File and form-stream loading and saving all end in the
 * subclass's LoadFromStream and SaveToStream. Lookups by leading bytes go through the extension
 * table, so they find a class only once its extension is registered. One mutex guards the table.
 */
#include "platform/ui/Graphic.h"

#include <map>
#include <mutex>

#include "platform/rtl/Collation.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TGraphic, TPersistent) {
  r.AddProperty(Published(u"Height", &TGraphic::Height, &TGraphic::SetHeight));
  r.AddProperty(Published(u"Transparent", &TGraphic::Transparent, &TGraphic::SetTransparent));
  r.AddProperty(Published(u"Width", &TGraphic::Width, &TGraphic::SetWidth));
}

void TGraphic::SetTransparent(bool v) {
  if (v == FTransparent) return;
  FTransparent = v;
  Changed();
}

void TGraphic::LoadFromFile(const UnicodeString& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TGraphic::SaveToFile(const UnicodeString& FileName) {
  TFileStream f(FileName, fmCreate);
  SaveToStream(f);
}

void TGraphic::ReadData(TStream& Stream) {
  int32_t size = 0;
  Stream.ReadBuffer(&size, 4);
  // Checked before copying, so a negative or overlong count raises without reaching
  // LoadFromStream.
  if (size < 0 || size > Stream.Size() - Stream.Position()) throw EInvalidGraphic(u"Invalid graphic data size");
  // The loader gets a private copy, so it cannot read past its own block, and the outer stream is
  // left just after it.
  TMemoryStream m;
  if (size) m.CopyFrom(Stream, size);
  m.SetPosition(0);
  LoadFromStream(m);
}

void TGraphic::WriteData(TStream& Stream) {
  // Saved to memory first because the byte count must precede the data.
  TMemoryStream m;
  SaveToStream(m);
  int32_t size = static_cast<int32_t>(m.Size());
  Stream.WriteBuffer(&size, 4);
  if (size) Stream.WriteBuffer(m.Memory(), size);
}

namespace {

struct TFormat {
  UnicodeString Description;
  TClass Class;
};

struct TNoCase {
  bool operator()(const UnicodeString& a, const UnicodeString& b) const { return CompareText(a, b) < 0; }
};

std::mutex gFormatsLock;
std::vector<std::pair<UnicodeString, TFormat>>& Formats() {
  // Allocated once and never freed, so the table stays usable during static destruction.
  static auto* f = new std::vector<std::pair<UnicodeString, TFormat>>;
  return *f;
}

}  // namespace

void RegisterFileFormat(const UnicodeString& Extension, const UnicodeString& Description, TClass GraphicClass) {
  std::lock_guard<std::mutex> g(gFormatsLock);
  for (auto& [ext, f] : Formats())
    if (SameText(ext, Extension)) {
      // Replacing in place keeps the extension's position in GraphicFilter.
      f = {Description, GraphicClass};
      return;
    }
  Formats().push_back({Extension, {Description, GraphicClass}});
}

TClass GraphicClassForExtension(UnicodeStringView Extension) {
  if (!Extension.empty() && Extension[0] == u'.') Extension.remove_prefix(1);
  std::lock_guard<std::mutex> g(gFormatsLock);
  for (auto& [ext, f] : Formats())
    if (SameText(ext, Extension)) return f.Class;
  return nullptr;
}

TClass GraphicClassForSignature(const uint8_t* Data, size_t Size) {
  auto byName = [](const char16_t* ext) { return GraphicClassForExtension(ext); };
  // Size is tested first, so short data is never read past its end.
  if (Size >= 2 && Data[0] == 'B' && Data[1] == 'M') return byName(u"bmp");
  if (Size >= 3 && Data[0] == 0xFF && Data[1] == 0xD8 && Data[2] == 0xFF) return byName(u"jpg");
  if (Size >= 4 && Data[0] == 'Q' && Data[1] == 'D' && Data[2] == 'M' && Data[3] == 'F') return byName(u"qmf");
  return nullptr;
}

UnicodeString GraphicFilter() {
  std::lock_guard<std::mutex> g(gFormatsLock);
  UnicodeString all, each;
  for (auto& [ext, f] : Formats()) {
    if (!all.empty()) all += u";";
    all += u"*." + ext;
    // With bmp "Bitmaps" alone the result is "All (*.bmp)|*.bmp|Bitmaps (*.bmp)|*.bmp".
    each += u"|" + f.Description + u" (*." + ext + u")|*." + ext;
  }
  return u"All (" + all + u")|" + all + each;
}

}  // namespace qd4
