// The data-aware image view, from a client dataset's BLOB field.
#include <gtest/gtest.h>

#include "LibScript.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"

namespace qd4::test {
namespace {

// A 2 x 1 BMP: red, then green.
const uint8_t kBmp[] = {'B', 'M', 62, 0, 0, 0, 0,  0, 0, 0, 54, 0, 0, 0, 40, 0,    0, 0,    2, 0, 0, 0,
                        1,   0,   0,  0, 1, 0, 24, 0, 0, 0, 0,  0, 8, 0, 0,  0,    0, 0,    0, 0, 0, 0,
                        0,   0,   0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0xFF, 0, 0xFF, 0, 0, 0, 0};

// The first record holds a picture and the second has none, so moving between them shows both that
// a picture loads and that an empty field clears the previous one.
TEST(ImageEnDBView, LoadsThePictureOfTheCurrentRecord) {
  InitLibraries();
  TClientDataSet cds;
  cds.FieldDefs()->Add(u"ID", ftInteger);
  cds.FieldDefs()->Add(u"PIC", ftBlob);
  cds.CreateDataSet();
  cds.Append();
  cds.FieldByName(u"ID")->SetAsInteger(1);
  // The 62 bytes are 54 of headers and one row of 8: two pixels of 3 bytes, padded to a multiple
  // of four.
  cds.FieldByName(u"PIC")->SetAsBytes(TBytes(kBmp + 0, kBmp + sizeof kBmp));
  cds.Post();
  cds.Append();
  cds.FieldByName(u"ID")->SetAsInteger(2);
  cds.Post();
  // Append left the cursor on the second record, and LoadPicture reads the current one.
  cds.First();
  // Declared before the script that refers to it, so it is destroyed after that script.
  TDataSource ds;
  ds.SetDataSet(&cds);
  auto s = RunScript(R"(
var v: TImageEnDBView; a, b, e: String;
begin
  v := TImageEnDBView.Create(nil);
  v.DataSource := ds;
  v.DataField := 'PIC';
  v.LoadPicture;
  a := IntToStr(v.Proc.AttachedIEBitmap.Width) + 'x' + IntToStr(v.IO.Params.Height) + ' ' + IntToStr(v.IO.Params.FileType);
  ds.DataSet.Next;
  v.LoadPicture;
  b := IntToStr(v.Proc.AttachedIEBitmap.Width);
  v.DataField := 'NOPE';
  try v.LoadPicture; except e := ExceptionMessage; end;
  v.Free;
end.
)",
                     u"PascalScript", [&](TfsScript& sc) { sc.AddObject(u"ds", &ds); });
  EXPECT_EQ(Str(s->GetVariables(u"a")), "2x1 5");
  EXPECT_EQ(Str(s->GetVariables(u"b")), "0");
  EXPECT_NE(Str(s->GetVariables(u"e")).find("NOPE"), std::string::npos);
}

}  // namespace
}  // namespace qd4::test
