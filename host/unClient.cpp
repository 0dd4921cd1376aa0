#include "host/unClient.h"

#include "host/HostMessageBox.h"
#include "host/HostSettings.h"
#include "host/RequestEnvelope.h"
#include "host/unServer.h"
#include "platform/classes/Strings.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/Sync.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TdmQD4Client, TComponent) {}

namespace {

// The answer's text lines, each ended by CR LF: a byte-order mark decides
// the encoding, else the ANSI code page.
UnicodeString AnswerText(const TBytes& body) {
  TStringList lines;
  TTextEncoding enc;
  lines.SetText(DecodeText(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), enc));
  return lines.Text();
}

}  // namespace

TdmQD4Client::TdmQD4Client(TComponent* AOwner)
    : TComponent(AOwner), clHttp(new THttpClient(this)), TimeTicks(GetTickCount()), MaxAnswerSize(AnswerLimit()) {
  clHttp->SetName(u"clHttp");
  clHttp->SetTimeOut(DefaultTimeOut);
  clHttp->SetCharSet(u"Windows-1251");
  clHttp->SetSilentHTTP(true);
}

bool TdmQD4Client::Get_Data_Remote(int32_t Aid, const UnicodeString& ACommand, TStream* AStream) {
  struct TRestoreTimeOut {
    THttpClient* H;
    ~TRestoreTimeOut() {
      if (H->TimeOut() != DefaultTimeOut) H->SetTimeOut(DefaultTimeOut);
    }
  } restore{clHttp};

  const AnsiString command = UnicodeToAnsi(ACommand);
  TBytes params;
  if (AStream) {
    params.resize(static_cast<size_t>(AStream->Size()));
    AStream->SetPosition(0);
    if (!params.empty()) AStream->ReadBuffer(params.data(), static_cast<int64_t>(params.size()));
  }
  // Built before the stream is emptied: a command too long leaves it as it was.
  TBytes plain = EncodeRequest(UnicodeToAnsi(MakeClientHeader(Aid)), command, params.data(), params.size());
  if (AStream) {
    AStream->SetSize(0);
    AStream->SetPosition(0);
  }
  const TBytes body = PackBytes(plain.data(), plain.size(), StreamKey);

  const uint32_t now = GetTickCount();
  if (clHttp->Active() && now - TimeTicks > IdleClose) clHttp->Close();
  TimeTicks = now;

  // A packed answer is its zlib stream, at worst a little longer than what it
  // holds, and the count block.
  clHttp->SetMaxAnswerSize(MaxAnswerSize + (MaxAnswerSize >> 11) + 64);
  auto tooLarge = [&]() {
    const uint64_t mb = MaxAnswerSize >> 20;
    return EAnswerTooLarge(mb << 20 == MaxAnswerSize && mb > 0
                               ? Format(u"Ответ сервера на алгоритм %d больше %d МБ (QD4_ANSWER_LIMIT_MB)",
                                        {Aid, static_cast<int64_t>(mb)})
                               : Format(u"Ответ сервера на алгоритм %d больше %d байт (QD4_ANSWER_LIMIT_MB)",
                                        {Aid, static_cast<int64_t>(MaxAnswerSize)}));
  };
  TBytes answer;
  int32_t status;
  try {
    try {
      status = clHttp->Post(ServerHost, body, answer);
    } catch (const EAnswerTooLarge&) {
      throw;  // the server ran the request: sending it again would run it again
    } catch (const EInOutError&) {
      clHttp->Close();
      status = clHttp->Post(ServerHost, body, answer);
    }
    if (status == 200) {
      if (AStream) {
        TBytes plainAnswer = UnpackBytes(std::move(answer), StreamKey, MaxAnswerSize);
        if (!plainAnswer.empty()) AStream->WriteBuffer(plainAnswer.data(), static_cast<int64_t>(plainAnswer.size()));
      }
      return true;
    }
  } catch (const EAnswerTooLarge&) {
    throw tooLarge();
  }
  if (status == StatusFailedAlgorithm)
    HostMessageBox(u"Ошибка выполнения алгоритма " + clHttp->StatusText() + u"\r\n" + AnswerText(answer), u"Ошибка",
                   hbiError);
  else HostMessageBox(u"Ошибка сервера" + IntToStr(status) + u" " + clHttp->StatusText(), u"Ошибка", hbiError);
  return false;
}

}  // namespace qd4
