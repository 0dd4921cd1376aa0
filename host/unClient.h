// The remote data client: runs algorithm Aid on the application server with
// a command and a parameter stream, as one HTTP POST of a packed request
// (RequestEnvelope.h), and brings the answer back in the same stream.
//
// One connection is kept open between requests and closed before a request
// that follows more than a minute of idleness; a failed send is retried once
// on a new connection, so one request reaches the server at most twice.  An
// answer is held whole, up to MaxAnswerSize bytes unpacked.  Boxes go through
// HostMessageBox.  Main thread only; a call blocks until the answer, the
// time-out or a failure.
#pragma once

#include <cstdint>

#include "host/HttpClient.h"
#include "platform/classes/Component.h"
#include "platform/classes/Streams.h"

namespace qd4 {

class TdmQD4Client : public TComponent {
  QD4_DECLARE_CLASS(TdmQD4Client, TComponent)

 public:
  static constexpr int32_t DefaultTimeOut = 180000;  // ms, restored after every call
  static constexpr uint32_t IdleClose = 60000;       // ms
  static constexpr int32_t StatusFailedAlgorithm = 570;

  explicit TdmQD4Client(TComponent* AOwner = nullptr);

  // Owned; scripts reach it as "MainHTTPSend" and may change its time-out
  // for one call.
  THttpClient* clHttp;
  // Tick count (ms) of the last request.
  uint32_t TimeTicks;
  // The request URL, "host:port" or with a scheme; empty until set.
  UnicodeString ServerHost;
  // The largest answer taken, unpacked, in bytes: AnswerLimit() of the host's
  // settings when made.
  uint64_t MaxAnswerSize;

  // True when the server answered 200: AStream (when given) then holds the
  // unpacked answer, positioned at its end.  Otherwise AStream is empty and
  // the answer was shown in a box (570: the algorithm's failure text; any
  // other status: "Ошибка сервера" with the code).  Raises, with AStream
  // empty: EArgumentException for a command of more than 65535 bytes;
  // EInOutError when the send fails twice; EAnswerTooLarge (not retried) for
  // an answer over MaxAnswerSize, packed or unpacked; ECipherException
  // "Invalid file format" and EZlibError for an answer that does not unpack.
  bool Get_Data_Remote(int32_t Aid, const UnicodeString& ACommand, TStream* AStream);
};

}  // namespace qd4
