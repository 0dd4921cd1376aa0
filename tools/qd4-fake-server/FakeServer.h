// A test application server: HTTP/1.1 with keep-alive on 127.0.0.1 only,
// answering packed requests from a table per algorithm id, logging every
// decoded request as a JSON line, with fault modes for the client's tests.
// It speaks the envelope of host/RequestEnvelope.h under a given stream key.
//
// Each connection is served by a thread of its own; Stop (or the time
// limit) closes them all.  Not for production: it runs no algorithms.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/RequestEnvelope.h"

namespace qd4::fakeserver {

// What the server does with a 200 answer (or with the connection).
enum class TFault {
  None,
  BadLength,  // the packed body less its last byte
  BadCount,   // a final block whose count byte is above 15
  NotZlib,    // enciphered, but not compressed
  Empty,      // a body of 0 bytes
  Drop,       // close the connection without an answer
};
// "none", "bad-length", "bad-count", "not-zlib", "empty", "drop"; false for another text.
bool ParseFault(const std::string& Name, TFault& Fault);

struct TAnswer {
  int Status = 200;
  std::string Reason;  // empty: the usual phrase of the status
  bool Echo = false;   // the request's parameter stream as the answer
  bool Raw = false;    // Body is sent as it is, also with 200 (a packed body, or a damaged one)
  TBytes Body;         // status 200: the plain answer, packed when sent; others: sent as it is
  TFault Fault = TFault::None;
  int DelayMs = 0;
};

// The table's JSON text: {"<aid>" or "*": {"status": 200, "reason": "...",
// "text": "..." | "hex": "..." | "file": "path" | "echo": true,
// "raw": true, "fault": "...", "delay_ms": N}}.  Texts are UTF-8 and sent in the ANSI
// code page; a file is relative to BaseDir.  Raises EConvertError naming the
// entry at fault.
std::map<std::string, TAnswer> ParseTable(const std::string& Json, const std::string& BaseDir);

struct TOptions {
  uint16_t Port = 0;  // 0: a free port
  TStreamKey Key;
  std::map<std::string, TAnswer> Table;  // by decimal id; "*" for the rest (else echo)
  int DropFirst = 0;                     // connections closed after their first request
  int DelayMs = 0;                       // before every answer
  TFault Fault = TFault::None;           // for every 200 answer
  std::string LogFile;                   // JSON lines, made owner-only; empty: none
  int TimeLimitSeconds = 0;              // 0: until Stop
};

// One request as the server saw it.
struct TRecord {
  int Seq = 0, Connection = 0;
  bool Decoded = false;
  std::string Error;  // why it did not decode
  TDecodedRequest Request;
  int Status = 0;
  bool Dropped = false;
};

// One log line: the stream in hexadecimal (its first 64 KiB) with the value
// of a "Password=" line masked as "***" ("stream_masked": true).
std::string RecordJson(const TRecord& r);

class TFakeServer {
 public:
  explicit TFakeServer(TOptions Options);
  ~TFakeServer();
  TFakeServer(const TFakeServer&) = delete;
  TFakeServer& operator=(const TFakeServer&) = delete;

  // Binds 127.0.0.1 and starts serving; raises EInOutError when it cannot.
  void Start();
  uint16_t Port() const { return FPort; }
  // Until Stop or the time limit.
  void Wait();
  void Stop();

  std::vector<TRecord> Records() const;
  int Connections() const { return FConnections; }

 private:
  void AcceptLoop();
  void Serve(int fd, int connection);
  TAnswer AnswerFor(int32_t aid) const;
  // The entry's own fault, else the server's for a 200 answer that is not raw.
  TFault FaultOf(const TAnswer& a) const;
  TBytes Body(const TAnswer& a, const TDecodedRequest& req) const;
  void Log(const TRecord& r);

  TOptions FOptions;
  uint16_t FPort = 0;
  int FListen = -1;
  std::atomic<bool> FStop{false};
  std::atomic<int> FConnections{0};
  std::thread FAcceptThread;
  mutable std::mutex FLock;
  std::condition_variable FStopped;
  std::vector<std::thread> FThreads;
  std::vector<int> FOpen;  // connection sockets, shut down by Stop
  std::vector<TRecord> FRecords;
  int FSeq = 0;
};

}  // namespace qd4::fakeserver
