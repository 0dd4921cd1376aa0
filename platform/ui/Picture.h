// TPicture: holds one graphic of any registered class and picks the class
// from a file's extension or a stream's first bytes.
//
// The picture owns its graphic.  Assigning a graphic copies it into a new
// graphic of the same class.  Bitmap() turns the picture into a bitmap (an
// empty one when it held another kind).  In the form stream the picture is its
// "Data" property: the graphic's class name as a short string (empty for no
// graphic), then the graphic's own data.
#pragma once

#include "platform/ui/Bitmap.h"

namespace qd4 {

class TPicture : public TPersistent, public TStreamable {
  QD4_DECLARE_CLASS(TPicture, TPersistent)

 public:
  TPicture() = default;
  ~TPicture() override;

  TGraphic* Graphic() const { return FGraphic; }
  // A copy of Value (nullptr empties the picture).
  void SetGraphic(TGraphic* Value);
  TBitmap* Bitmap();
  void SetBitmap(TBitmap* Value) { SetGraphic(Value); }
  int32_t Width() const { return FGraphic ? FGraphic->Width() : 0; }
  int32_t Height() const { return FGraphic ? FGraphic->Height() : 0; }

  // EInvalidGraphic "Unknown picture file extension (.%s)" for an extension
  // without a registered class.
  void LoadFromFile(const UnicodeString& FileName);
  void SaveToFile(const UnicodeString& FileName);
  // The class from the first bytes: "Unsupported picture format" otherwise.
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream);

  void Assign(const TPersistent* Source) override;
  void DefineProperties(TFiler& Filer) override;
  void ReadData(TStream& Stream);
  void WriteData(TStream& Stream);

  TNotifyEvent OnChange;

 private:
  void Take(TGraphic* g);
  void Changed() { OnChange(this); }

  TGraphic* FGraphic = nullptr;
};

}  // namespace qd4
