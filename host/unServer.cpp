/*
 * Moves client datasets to and from algorithms, runs an algorithm's module in this process and
 * packs request streams. A dataset call defines or closes the dataset, saves an open one into a
 * memory stream, passes that stream to MainDM->Get_Data_Remote and loads the answer from the same
 * stream. The in-process runner gives the module its stream, command and client values before
 * executing the code script, and logs failures to the file named by LogFileName. The client values
 * and StreamKey are process-wide, so they must be set before a header is made or a stream is
 * packed with the default key.
 */
#include "host/unServer.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "db/core/ABSCipher.h"
#include "db/core/ABSHash.h"
#include "host/CData.h"
#include "host/DsgnData.h"
#include "host/HostMessageBox.h"
#include "host/HostSettings.h"
#include "host/MainData.h"
#include "host/qzFileUtil.h"
#include "host/qzStrUtils.h"
#include "platform/classes/Strings.h"
#include "platform/data/BlobFields.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"
#include "platform/data/FieldDefs.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/VarArray.h"
#include "script/fs_iinterpreter.h"

namespace qd4 {

UnicodeString Client_HID;
int32_t Client_CID = 0;
int32_t Client_SID = 0;
TStreamKey StreamKey;

namespace {

std::string MachineId() {
  for (const char* f : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(f);
    std::string id;
    // Extraction stops at white space, which drops the trailing newline; a missing or empty file
    // fails here and the next path is tried.
    if (in >> id && !id.empty()) return id;
  }
  // Zero-filled and read one byte short, so the name is terminated even when gethostname truncates
  // it or fails; failure gives an empty id.
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return host;
}

TBytes ReadAll(TStream& s) {
  TBytes b(static_cast<size_t>(s.Size()));
  s.SetPosition(0);
  if (!b.empty()) s.ReadBuffer(b.data(), static_cast<int64_t>(b.size()));
  return b;
}

}  // namespace

UnicodeString MachineClientHID() {
  // HMAC-RIPEMD-128 keyed with this application's own name, so the value
  // differs from what other programs derive from the same machine id.
  static const char AppKey[] = "qd4 client machine identity";
  uint8_t ipad[64], opad[64];
  std::memset(ipad, 0x36, sizeof ipad);
  std::memset(opad, 0x5C, sizeof opad);
  // The 27 key bytes fit in the 64-byte hash block, so they are XORed in directly and the
  // remaining bytes keep the plain pad value. The terminating zero is left out of the key.
  for (size_t i = 0; i < sizeof AppKey - 1; ++i) ipad[i] ^= AppKey[i], opad[i] ^= AppKey[i];
  std::string id = MachineId();
  THash_RipeMD128 h;
  h.Init();
  h.Calc(ipad, sizeof ipad);
  h.Calc(id.data(), static_cast<int32_t>(id.size()));
  h.Done();
  uint8_t inner[16];
  // The inner digest is copied out because the same hash object is restarted for the outer pass.
  std::memcpy(inner, h.DigestKey(), sizeof inner);
  h.Init();
  h.Calc(opad, sizeof opad);
  h.Calc(inner, sizeof inner);
  h.Done();
  static const char digits[] = "0123456789ABCDEF";
  UnicodeString r;
  const uint8_t* d = h.DigestKey();
  // Each digest byte gives two digits, with the width tested again between them: for 19
  // characters, nine bytes give 18 digits and the tenth gives its high half alone.
  for (size_t i = 0; r.size() < envelope::HidWidth; ++i) {
    r += static_cast<char16_t>(digits[d[i] >> 4]);
    if (r.size() < envelope::HidWidth) r += static_cast<char16_t>(digits[d[i] & 15]);
  }
  SecureFill(&id[0], id.size(), 0);
  return r;
}

// Reads the globals at call time, so a Client_SID changed by a script shows up in the next header
// made.
UnicodeString MakeClientHeader(int32_t Aid) {
  return AnsiToUnicode(EncodeClientHeader(UnicodeToAnsi(Client_HID), Client_CID, Client_SID, Aid));
}

void PackStream(TStream& Stream, bool Pack, const TStreamKey& Key) {
  TBytes in = ReadAll(Stream);
  TBytes out = Pack ? PackBytes(in.data(), in.size(), Key) : UnpackBytes(in.data(), in.size(), Key);
  // The stream is emptied after the whole result exists in memory; truncating earlier would lose
  // the content when unpacking raises.
  Stream.SetSize(0);
  Stream.SetPosition(0);
  if (!out.empty()) Stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

UnicodeString LogFileName() { return WritableFileName(u"server.log"); }

bool Get_Data(const UnicodeString& AClient_HID, int32_t AClient_CID, int32_t AClient_SID, TDesignData* DDForm,
              UnicodeString& ErrorMsg, TStream* AStream, const UnicodeString& ACommand, int32_t AAId) {
  ErrorMsg.clear();
  UnicodeString why;
  // The loader's reason in why is preferred for the error; without one, as when MainDM is null,
  // the message just names the AID.
  TDesignData* m = DDForm ? DDForm : (MainDM ? MainDM->InitDesignData(AAId, &why) : nullptr);
  if (!m) {
    ErrorMsg = why.empty() ? u"Не найден модуль AID = " + IntToStr(AAId) : why;
    InLog(LogFileName(), ErrorMsg);
    return false;
  }
  bool ok = false;
  try {
    m->SetParamStream(AStream);
    m->SetParamCommand(ACommand);
    TfsScript& code = *m->scrCode;
    code.SetVariables(u"Client_HID", AClient_HID);
    code.SetVariables(u"Client_CID", AClient_CID);
    code.SetVariables(u"Client_SID", AClient_SID);
    code.Execute();
    ok = true;
    // A run can fail without an exception, leaving its text in the interpreter, so a normal return
    // from Execute is not yet success.
    if (!code.ErrorMsg().empty()) {
      ErrorMsg = code.ErrorMsg();
      InLog(LogFileName(), code.ErrorMsg() + u"\r\nPosition: " + code.ErrorPos());
      ok = false;
    }
  } catch (const Exception& e) {
    ErrorMsg = e.Message();
    InLog(LogFileName(), u"Ошибка AID = " + IntToStr(AAId) + u"   " + e.Message());
    ok = false;
  }
  // A module loaded here is released after a failed run too; one passed in stays with the caller.
  if (!DDForm) CloseDesignData(m);
  return ok;
}

// Neither a failing release function nor a failure to log it stops the deletion: both exceptions
// are swallowed. The function runs first because it receives the module, which must still be
// alive.
void CloseDesignData(TDesignData* DForm) {
  if (!DForm) return;
  if (!DForm->FuncDestroy().empty() && DForm->scrCode) {
    try {
      DForm->scrCode->CallFunction(DForm->FuncDestroy(), Variant(static_cast<TObject*>(DForm)));
    } catch (const Exception& e) {
      try {
        InLog(LogFileName(), u"Ошибка вызова Destroy AID = " + IntToStr(DForm->Kid_Form()) + u"   " + e.Message());
      } catch (const Exception&) {
      }
    }
  }
  delete DForm;
}

// ---- client datasets and algorithms ----

namespace {

// Strips control characters as well as spaces, since everything up to u' ' counts as blank; an
// all-blank text gives an empty string.
UnicodeString Trimmed(UnicodeStringView s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return UnicodeString(s.substr(b, e - b));
}

}  // namespace

bool Send_Data_CDS(int32_t Aid, const UnicodeString& ACommand, TClientDataSet* ACDS, TDesignData* DDForm,
                   bool Is_Local) {
  if (!ACDS) throw EArgumentException(u"Object reference is nil");
  if (!MainDM) throw EInvalidOperation(u"The script host module is not running");
  // One stream serves both directions: it goes out with the packet, or empty for a closed dataset,
  // and is read again for the answer.
  TMemoryStream s;
  if (ACDS->Active()) {
    ACDS->SaveToStream(s);
    ACDS->Close();
  }
  const bool ok = MainDM->Get_Data_Remote(Aid, ACommand, DDForm, Is_Local, &s);
  if (s.Size() > 0) {
    s.SetPosition(0);
    ACDS->LoadFromStream(s);
  }
  return ok;
}

bool Get_Data_CDS(int32_t Aid, const UnicodeString& ACommand, TClientDataSet* ACDS, TDesignData* DDForm,
                  bool Is_Local) {
  if (!ACDS) throw EArgumentException(u"Object reference is nil");
  ACDS->Close();
  return Send_Data_CDS(Aid, ACommand, ACDS, DDForm, Is_Local);
}

bool Get_Data_WP(int32_t Aid, const UnicodeString& ACommand, TClientDataSet* ACDS, TDesignData* DDForm, bool Is_Local,
                 const Variant& Values, const UnicodeString& AFields) {
  if (!Init_Data_CDS(ACDS, AFields)) return false;
  // With an empty field list Init_Data_CDS has created no dataset, so there is nothing to append
  // to and the request goes out empty.
  if (!IsEmptyString(AFields)) Add_Data_CDS(ACDS, Values);
  return Send_Data_CDS(Aid, ACommand, ACDS, DDForm, Is_Local);
}

bool Refr_Data_WP(int32_t Aid, const UnicodeString& ACommand, TClientDataSet* ACDS, TDesignData* DDForm, bool Is_Local,
                  const Variant& Values, const UnicodeString& AFields, TDataSet* RData) {
  if (!RData) throw EArgumentException(u"Object reference is nil");
  if (!Get_Data_WP(Aid, ACommand, ACDS, DDForm, Is_Local, Values, AFields)) return false;
  if (!RData->Modified() && RData->State() != dsEdit) RData->Edit();
  // An empty answer leaves ACDS closed, with no record to copy from.
  if (ACDS->Active()) RData->CopyFields(*ACDS);
  return true;
}

bool Init_Data_CDS(TClientDataSet* ACDS, const UnicodeString& AFields) {
  if (!ACDS) throw EArgumentException(u"Object reference is nil");
  ACDS->Close();
  ACDS->Fields()->Clear();
  ACDS->FieldDefs()->Clear();
  if (IsEmptyString(AFields)) return true;
  // Words count from 1. "ID,I;NAME,C,50" gives two items: ID as ftInteger with size 0, then NAME
  // as ftString with size 50. A trailing ";" adds an item with an empty type, which is refused
  // below.
  const int32_t n = WordCount(AFields, u';');
  for (int32_t i = 1; i <= n; ++i) {
    const UnicodeString item = ExtractWord(i, AFields, u';');
    const UnicodeString name = Trimmed(ExtractWord(1, item, u','));
    const UnicodeString type = AnsiUpperCase(Trimmed(ExtractWord(2, item, u',')));
    TFieldType ft = ftUnknown;
    int size = 0;
    if (type == u"I") ft = ftInteger;
    else if (type == u"C") {
      ft = ftString;
      size = StrToInt(Trimmed(ExtractWord(3, item, u',')));
    } else if (type == u"B") ft = ftBlob;
    else if (type == u"L") ft = ftBoolean;
    else if (type == u"D") ft = ftDateTime;
    else if (type == u"F") ft = ftFloat;
    if (ft == ftUnknown) {
      // Definitions added for earlier items are dropped, so a refused list leaves none behind.
      ACDS->FieldDefs()->Clear();
      HostMessageBox(u"Не указан тип данных " + name, u"", hbiError);
      return false;
    }
    ACDS->FieldDefs()->Add(name, ft, size, false);
  }
  ACDS->CreateDataSet();
  return true;
}

namespace {

// Value v of a BLOB field's record: text, or an object by reference.
void PutBlobValue(TBlobField* f, const Variant& v) {
  if (v.VarType() == varOleStr) {
    f->SetAsString(v.AsString());
    return;
  }
  TObject* o = nullptr;
  if (VarIsObject(v)) {
    o = v.AsObject();
  } else {
    int32_t h = 0;
    // A string of another type than varOleStr is parsed as a handle, not stored as text: "123"
    // means object 123.
    const bool number = VarIsNumeric(v) ? (h = v.AsInteger(), true) : TryStrToInt(v.AsString(), h);
    if (!number) throw EInvalidCast(u"Значение поля " + f->FieldName() + u" не является ссылкой на объект");
    if (h == 0) return;
    o = ObjectFromHandle(static_cast<TObjectHandle>(h));
  }
  if (!o) return;
  if (auto* st = dynamic_cast<TStream*>(o)) {
    st->SetPosition(0);
    f->LoadFromStream(*st);
  } else if (auto* cds = dynamic_cast<TClientDataSet*>(o)) {
    if (!cds->Active()) cds->Open();
    TMemoryStream m;
    cds->SaveToStream(m);
    m.SetPosition(0);
    f->LoadFromStream(m);
  } else if (auto* bf = dynamic_cast<TBlobField*>(o)) {
    // TBlobField must be tested before TField, its base; otherwise a BLOB source would be copied
    // as text instead of by Assign.
    f->Assign(bf);
  } else if (auto* sl = dynamic_cast<TStrings*>(o)) {
    f->SetAsString(sl->Text());
  } else if (auto* other = dynamic_cast<TField*>(o)) {
    f->SetAsString(other->AsString());
  } else {
    throw EInvalidCast(u"Значение поля " + f->FieldName() + u" не является ссылкой на объект");
  }
}

}  // namespace

void Add_Data_CDS(TDataSet* ACDS, const Variant& Values) {
  if (!ACDS) throw EArgumentException(u"Object reference is nil");
  ACDS->Append();
  try {
    const TVarArray* a = Values.Array();
    const int32_t low = a ? a->LowBound(1) : 0;
    // Works for any lower bound: bounds 1 to 3 give count 3, and i = 0 reads index 1. Without an
    // array count is 0, so the loop never touches the null pointer and the record is posted with
    // its fields unset.
    const int32_t count = a ? a->HighBound(1) - low + 1 : 0;
    for (int32_t i = 0; i < ACDS->FieldCount() && i < count; ++i) {
      const int32_t idx[] = {low + i};
      const Variant v = a->Get(idx);
      TField* f = ACDS->Fields()->Fields(i);
      // Tests for exactly ftBlob, so other field types, memos included, take the variant directly.
      if (f->DataType() == ftBlob) PutBlobValue(static_cast<TBlobField*>(f), v);
      else f->SetAsVariant(v);
    }
    ACDS->Post();
  } catch (...) {
    // A value refused leaves no half-made record behind.
    ACDS->Cancel();
    throw;
  }
}

namespace {

// Shared lookup for reading and saving: a field that is not a BLOB raises before the client
// dataset is opened, loaded or closed.
TBlobField* BlobFieldOf(TDataSet* BCDS, const UnicodeString& BlobName) {
  if (!BCDS) throw EArgumentException(u"Object reference is nil");
  TField* f = BCDS->FieldByName(BlobName);
  auto* b = dynamic_cast<TBlobField*>(f);
  if (!b) throw EInvalidCast(u"Поле " + BlobName + u" не является полем BLOB");
  return b;
}

}  // namespace

void Read_Blob_CDS(const UnicodeString& BlobName, TDataSet* BCDS, TClientDataSet* ACDS) {
  TBlobField* b = BlobFieldOf(BCDS, BlobName);
  if (!ACDS) throw EArgumentException(u"Object reference is nil");
  TMemoryStream m;
  b->SaveToStream(m);
  // Saving leaves the position at the end of the packet, so the load needs a rewind.
  m.SetPosition(0);
  ACDS->LoadFromStream(m);
}

void Save_Blob_CDS(const UnicodeString& BlobName, TDataSet* BCDS, TClientDataSet* ACDS) {
  TBlobField* b = BlobFieldOf(BCDS, BlobName);
  if (!ACDS) throw EArgumentException(u"Object reference is nil");
  if (!ACDS->Active()) ACDS->Open();
  TMemoryStream m;
  ACDS->SaveToStream(m);
  m.SetPosition(0);
  b->LoadFromStream(m);
  // Closed last, because the packet is taken from the open dataset; if saving or loading raises,
  // ACDS stays open.
  ACDS->Close();
}

}  // namespace qd4
