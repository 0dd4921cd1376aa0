#include "host/unServer.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "db/core/ABSCipher.h"
#include "db/core/ABSHash.h"
#include "host/CData.h"
#include "host/DsgnData.h"
#include "host/HostSettings.h"
#include "host/MainData.h"
#include "host/qzFileUtil.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumConvert.h"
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
    if (in >> id && !id.empty()) return id;
  }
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
  for (size_t i = 0; i < sizeof AppKey - 1; ++i) ipad[i] ^= AppKey[i], opad[i] ^= AppKey[i];
  std::string id = MachineId();
  THash_RipeMD128 h;
  h.Init();
  h.Calc(ipad, sizeof ipad);
  h.Calc(id.data(), static_cast<int32_t>(id.size()));
  h.Done();
  uint8_t inner[16];
  std::memcpy(inner, h.DigestKey(), sizeof inner);
  h.Init();
  h.Calc(opad, sizeof opad);
  h.Calc(inner, sizeof inner);
  h.Done();
  static const char digits[] = "0123456789ABCDEF";
  UnicodeString r;
  const uint8_t* d = h.DigestKey();
  for (size_t i = 0; r.size() < envelope::HidWidth; ++i) {
    r += static_cast<char16_t>(digits[d[i] >> 4]);
    if (r.size() < envelope::HidWidth) r += static_cast<char16_t>(digits[d[i] & 15]);
  }
  SecureFill(&id[0], id.size(), 0);
  return r;
}

UnicodeString MakeClientHeader(int32_t Aid) {
  return AnsiToUnicode(EncodeClientHeader(UnicodeToAnsi(Client_HID), Client_CID, Client_SID, Aid));
}

void PackStream(TStream& Stream, bool Pack, const TStreamKey& Key) {
  TBytes in = ReadAll(Stream);
  TBytes out = Pack ? PackBytes(in.data(), in.size(), Key) : UnpackBytes(in.data(), in.size(), Key);
  Stream.SetSize(0);
  Stream.SetPosition(0);
  if (!out.empty()) Stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

UnicodeString LogFileName() { return WritableFileName(u"server.log"); }

bool Get_Data(const UnicodeString& AClient_HID, int32_t AClient_CID, int32_t AClient_SID, TDesignData* DDForm,
              UnicodeString& ErrorMsg, TStream* AStream, const UnicodeString& ACommand, int32_t AAId) {
  ErrorMsg.clear();
  TDesignData* m = DDForm ? DDForm : (MainDM ? MainDM->InitDesignData(AAId) : nullptr);
  if (!m) {
    ErrorMsg = u"Не найден модуль AID = " + IntToStr(AAId);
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
  if (!DDForm) CloseDesignData(m);
  return ok;
}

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

}  // namespace qd4
