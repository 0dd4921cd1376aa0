// TFileTemplateStore: files kept inside a form: a collection of templates,
// each a file name and the file's bytes, stored with the form.
//
// A template is the binary property "TemplateData" of its item in the form
// stream, written only for a template with a name:
//   offset 0    4  length N of the name in bytes (signed 32-bit LE)
//   offset 4    N  the name, ANSI code page, no terminator
//   offset 4+N  4  length M of the data (signed 32-bit LE)
//   offset 8+N  M  the file's bytes
#pragma once

#include <memory>

#include "platform/classes/Collection.h"
#include "platform/classes/Component.h"
#include "platform/classes/Streamable.h"
#include "platform/classes/Streams.h"
#include "platform/rtl/UString.h"

namespace qd4 {

class TFileTemplate : public TCollectionItem, public TStreamable {
  QD4_DECLARE_CLASS(TFileTemplate, TCollectionItem)

 public:
  explicit TFileTemplate(TCollection* Collection = nullptr);
  ~TFileTemplate() override;

  // The name part of the path only (ANSI).
  UnicodeString FileName() const;
  // Keeps the name part of APath and loads the data from APath (a file that
  // cannot be read raises, and the template stays as it was); while the
  // store is being read from a form, only the name.
  void SetFileName(const UnicodeString& APath);
  // The data, rewound to its start; owned by the template.
  TMemoryStream* Data() const;
  // The data as one ANSI text.
  UnicodeString AsString() const;
  void SaveAs(const UnicodeString& aFileName) const;
  // Replaces the data by the file's content; the name stays.
  void LoadFromFile(const UnicodeString& aFileName);

  UnicodeString DisplayName() const override { return FileName(); }
  void SetDisplayName(const UnicodeString& Value) override { SetFileName(Value); }
  void DefineProperties(TFiler& Filer) override;

 private:
  void ReadData(TStream& S);
  void WriteData(TStream& S) const;
  std::unique_ptr<TMemoryStream> FData;
  AnsiString FFileName;
};

class TFileTemplateList : public TOwnedCollection {
  QD4_DECLARE_CLASS(TFileTemplateList, TOwnedCollection)

 public:
  explicit TFileTemplateList(TPersistent* AOwner = nullptr);
  TFileTemplate* GetItems(int Index) const { return static_cast<TFileTemplate*>(Items(Index)); }
};

class TFileTemplateStore : public TComponent {
  QD4_DECLARE_CLASS(TFileTemplateStore, TComponent)

 public:
  explicit TFileTemplateStore(TComponent* AOwner = nullptr);
  ~TFileTemplateStore() override;
  TFileTemplateList* Templates() const { return FTemplates.get(); }
  void SetTemplates(TFileTemplateList* Value) { FTemplates->Assign(Value); }

 protected:
  std::unique_ptr<TFileTemplateList> FTemplates;
};

}  // namespace qd4
