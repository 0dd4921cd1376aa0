// The general library's function that stands on the dataset interface:
// ExpDataSetToExt, the export of records to a file of fixed-layout records.
#include <algorithm>
#include <vector>

#include "platform/classes/Streams.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Files.h"
#include "scriptlib/host/FS_RTTIRoutines.h"
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4::fsrtti {

namespace {

constexpr const char16_t* SVariantNoImage = u"Field '%s' holds variants, which a record image cannot carry";

// One record: a text field takes its Size bytes; any other field its native
// buffer, after zero bytes that align it (to 2 for a 2-byte buffer, to 4 for
// any other); nothing follows the last field.
void WriteRecordImage(TStream& out, TDataSet& ds) {
  std::vector<uint8_t> image;
  for (int f = 0; f < ds.FieldCount(); ++f) {
    TField* field = ds.Fields()->Fields(f);
    if (field->DataType() == ftString) {
      // The text in the ANSI code page, blank-padded (or cut) to Size bytes.
      AnsiString text = UnicodeToAnsi(field->AsString());
      const size_t size = static_cast<size_t>(std::max(0, field->Size()));
      text.resize(size, ' ');
      image.insert(image.end(), text.begin(), text.end());
      continue;
    }
    const size_t size = static_cast<size_t>(std::max(0, field->DataSize()));
    const size_t offset = image.size();
    if (size == 2) {
      if (offset % 2) image.push_back(0);
    } else if (offset % 4) {
      image.insert(image.end(), 4 - offset % 4, 0);
    }
    std::vector<uint8_t> data(size, 0);
    if (size && !field->GetData(data.data(), true)) std::fill(data.begin(), data.end(), 0);
    image.insert(image.end(), data.begin(), data.end());
  }
  if (!image.empty()) out.WriteBuffer(image.data(), static_cast<int64_t>(image.size()));
}

}  // namespace

Variant ExpDataSetToExt(TCall c) {
  const UnicodeString file = fsStr(c, 0);
  TDataSet& ds = fsArgRef<TDataSet>(c, 1);
  c.SetVParam(2, Variant(UnicodeString()));
  const bool append = c.Count() > 3 && fsBool(c, 3) && qd4::FileExists(file);
  // A variant's native buffer is a live value (texts and arrays by
  // reference), which has no bytes to write: refused before the file is touched.
  for (int f = 0; f < ds.FieldCount(); ++f)
    if (ds.Fields()->Fields(f)->DataType() == ftVariant)
      DatabaseErrorFmt(SVariantNoImage, {ds.Fields()->Fields(f)->DisplayName()});
  TFileStream out(file, append ? fmOpenWrite : fmCreate);
  if (append) out.Seek(0, soEnd);
  // From the current record on: the current one is written even when Eof is
  // already set (Last sets it), so a dataset at its last record gives one.
  if (ds.Active() && !ds.IsEmpty()) do {
      WriteRecordImage(out, ds);
      ds.Next();
    } while (!ds.Eof());
  return Variant(true);
}

}  // namespace qd4::fsrtti
