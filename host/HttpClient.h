// The host's HTTP client component on libcurl: POST of a byte body over one
// kept-alive connection, the answer's status, reason and body.  It stands
// where the server client of the host expects an HTTP component, and scripts
// see it (as "MainHTTPSend") with its published properties.
//
// Only http:// and https:// are spoken (an address without a scheme is
// http://); https:// verifies the server's certificate and name against the
// system's trusted authorities.  No proxy, no redirects.  A request goes out
// once per Post: a kept-alive connection that died under it is a failure of
// that Post, never sent again behind the caller's back.  Main thread only.
#pragma once

#include <cstdint>

#include "host/RequestEnvelope.h"
#include "platform/classes/Component.h"
#include "platform/classes/Streams.h"

namespace qd4 {

class THttpClient : public TComponent {
  QD4_DECLARE_CLASS(THttpClient, TComponent)

 public:
  explicit THttpClient(TComponent* AOwner = nullptr);
  ~THttpClient() override;

  const UnicodeString& UserAgent() const { return FUserAgent; }
  void SetUserAgent(const UnicodeString& v) { FUserAgent = v; }
  // Sent as Accept-Charset when not empty.
  const UnicodeString& CharSet() const { return FCharSet; }
  void SetCharSet(const UnicodeString& v) { FCharSet = v; }
  // On: an answer of any status is returned; off: a status of 400 or more
  // raises EInOutError after the answer is read.
  bool SilentHTTP() const { return FSilentHTTP; }
  void SetSilentHTTP(bool v) { FSilentHTTP = v; }
  // Milliseconds for a whole request, connecting included; 0 waits forever.
  int32_t TimeOut() const { return FTimeOut; }
  void SetTimeOut(int32_t v) { FTimeOut = v < 0 ? 0 : v; }

  // The largest answer body taken, in bytes; 0: no limit.
  uint64_t MaxAnswerSize() const { return FMaxAnswerSize; }
  void SetMaxAnswerSize(uint64_t v) { FMaxAnswerSize = v; }

  // True while a connection of the last request may still be open.
  bool Active() const { return FCurl != nullptr && FOpen; }
  // Closes the connection; the next request opens a new one.
  void Close();

  // Sends Body to Url and fills Answer; answers the status.  A transport
  // failure (no connection, time-out, a reset or empty answer) closes the
  // connection and raises EInOutError naming the server and the cause; a
  // body over MaxAnswerSize closes it and raises EAnswerTooLarge, reading
  // no more than the limit.
  int32_t Post(const UnicodeString& Url, const TBytes& Body, TBytes& Answer);

  int32_t StatusCode() const { return FStatusCode; }
  const UnicodeString& StatusText() const { return FStatusText; }

 private:
  void* FCurl = nullptr;  // CURL*, made on first use
  bool FOpen = false;
  UnicodeString FUserAgent = u"QD4 Client";
  UnicodeString FCharSet;
  bool FSilentHTTP = true;
  int32_t FTimeOut = 180000;
  uint64_t FMaxAnswerSize = 0;
  int32_t FStatusCode = 0;
  UnicodeString FStatusText;
};

}  // namespace qd4
