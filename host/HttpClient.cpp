/*
 * Sends a block of bytes by HTTP POST and collects the answer, using one libcurl handle that is
 * kept between calls so that its connection can be reused. During curl_easy_perform the callbacks
 * share one TTransfer, a local of Post: OnRead supplies the body, OnHeader takes the reason and
 * the announced length, OnBody appends the data. A failed transfer drops the handle and raises.
 * One object must not run two Posts at once, as a libcurl handle serves one thread at a time.
 */
#include "host/HttpClient.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/classes/Published.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(THttpClient, TComponent) {
  r.AddProperty(Published(u"UserAgent", &THttpClient::UserAgent, &THttpClient::SetUserAgent));
  r.AddProperty(Published(u"CharSet", &THttpClient::CharSet, &THttpClient::SetCharSet));
  r.AddProperty(Published(u"SilentHTTP", &THttpClient::SilentHTTP, &THttpClient::SetSilentHTTP));
  r.AddProperty(Published(u"TimeOut", &THttpClient::TimeOut, &THttpClient::SetTimeOut));
  r.AddProperty(Published(u"StatusCode", &THttpClient::StatusCode, nullptr));
  r.AddProperty(Published(u"StatusText", &THttpClient::StatusText, nullptr));
}

namespace {

// The global set-up must run once per process, before any handle is made; call_once keeps that
// true when clients are created in several threads.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TTransfer {
  TBytes* Answer = nullptr;
  int32_t Status = 0;
  std::string Reason;
  uint64_t Limit = 0;  // 0: none
  bool TooLarge = false;
  const TBytes* Body = nullptr;
  size_t Sent = 0;
};

// Records why the transfer is being stopped, since libcurl itself reports only a general write
// error. A size equal to the limit still passes.
bool OverLimit(TTransfer& t, uint64_t size) {
  if (t.Limit == 0 || size <= t.Limit) return false;
  t.TooLarge = true;
  return true;
}

size_t OnBody(char* p, size_t size, size_t n, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  // Checked on the bytes really received, so the limit also holds for an answer that announces no
  // length.
  if (OverLimit(*t, t->Answer->size() + uint64_t(size) * n)) return 0;  // ends the transfer
  t->Answer->insert(t->Answer->end(), p, p + size * n);
  return size * n;
}

// The request body, handed out once: with no way back (OnSeek), libcurl
// cannot send it a second time on a fresh connection when the kept-alive one
// died under the request; the caller decides about a retry.
size_t OnRead(char* p, size_t size, size_t n, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  // A body of 10 bytes read through a buffer of 4 goes out as 4, 4 and 2; after that k is 0, which
  // means the end.
  const size_t k = std::min(size * n, t->Body->size() - t->Sent);
  if (k) std::memcpy(p, t->Body->data() + t->Sent, k);
  t->Sent += k;
  return k;
}

// A rewind thus fails with CURLE_SEND_FAIL_REWIND, which Post reports as a connection closed
// without an answer.
int OnSeek(void*, curl_off_t, int) { return CURL_SEEKFUNC_CANTSEEK; }

// Keeps the reason of the last status line ("HTTP/1.1 570 Reason").
size_t OnHeader(char* p, size_t size, size_t n, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  std::string line(p, size * n);
  if (line.rfind("HTTP/", 0) == 0) {
    t->Answer->clear();  // an interim answer (100 Continue) has no body for us
    // In "HTTP/1.1 570 Reason" the spaces are at 8 and 12, so the reason starts at 13. A status
    // line without a second space gives an empty reason.
    size_t a = line.find(' ');
    size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
    t->Reason = b == std::string::npos ? std::string() : line.substr(b + 1);
    while (!t->Reason.empty() && (t->Reason.back() == '\r' || t->Reason.back() == '\n')) t->Reason.pop_back();
  } else if (line.size() > 15 && strncasecmp(line.c_str(), "content-length:", 15) == 0) {
    // Refused before any of it is read; otherwise room for it at once.
    const unsigned long long length = std::strtoull(line.c_str() + 15, nullptr, 10);
    if (OverLimit(*t, length)) return 0;
    // The reservation only saves regrowing. Without a limit it is made for at most 64 MiB, so that
    // a huge announced length does not claim memory; a longer answer still arrives and grows the
    // buffer.
    if (length > 0 && length <= (t->Limit ? t->Limit : uint64_t(64) << 20))
      t->Answer->reserve(static_cast<size_t>(length));
  }
  return size * n;
}

struct TSList {
  curl_slist* L = nullptr;
  ~TSList() { curl_slist_free_all(L); }
  void Add(const std::string& s) {
    // A failed append returns null and leaves the old list intact, so L is replaced only on
    // success and the destructor can still free it.
    curl_slist* n = curl_slist_append(L, s.c_str());
    if (!n) throw EOutOfMemory(u"Out of memory");
    L = n;
  }
};

}  // namespace

THttpClient::THttpClient(TComponent* AOwner) : TComponent(AOwner) { GlobalInit(); }

THttpClient::~THttpClient() { Close(); }

void THttpClient::Close() {
  if (FCurl) curl_easy_cleanup(static_cast<CURL*>(FCurl));
  FCurl = nullptr;
  FOpen = false;
}

int32_t THttpClient::Post(const UnicodeString& Url, const TBytes& Body, TBytes& Answer) {
  if (!FCurl) {
    FCurl = curl_easy_init();
    if (!FCurl) throw EOutOfMemory(u"Out of memory");
  }
  CURL* c = static_cast<CURL*>(FCurl);
  const std::string url = UnicodeToUtf8(Url);
  const std::string agent = UnicodeToUtf8(FUserAgent);
  TSList headers;
  headers.Add("Content-Type: application/octet-stream");
  headers.Add("Expect:");  // no wait for "100 Continue" before the body
  if (!FCharSet.empty()) headers.Add("Accept-Charset: " + UnicodeToUtf8(FCharSet));
  Answer.clear();
  TTransfer t;
  t.Answer = &Answer;
  t.Limit = FMaxAnswerSize;
  t.Body = &Body;
  char error[CURL_ERROR_SIZE] = {};

  // The reset also forgets the pointers to the last call's locals, such as t and headers, which
  // the handle still holds after Post returns.
  curl_easy_reset(c);  // keeps the open connection, forgets the last request's options
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_DEFAULT_PROTOCOL, "http");
  // An empty proxy name also overrides the proxy environment variables.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  // A redirect is not followed; its 3xx status goes back to the caller.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(FTimeOut));
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.L);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, OnRead);
  curl_easy_setopt(c, CURLOPT_READDATA, &t);
  curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, OnSeek);
  // The size is given because the body comes from OnRead, so libcurl can announce its length
  // beforehand.
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Body.size()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

  // Cleared before the transfer, so after a failed one the status reads 0 and not the previous
  // call's value.
  FStatusCode = 0;
  FStatusText.clear();
  CURLcode rc = curl_easy_perform(c);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  if (rc != CURLE_OK) {
    // The next Post starts with a new handle and a new connection.
    Close();
    Answer.clear();
    Answer.shrink_to_fit();
    if (t.TooLarge)
      throw EAnswerTooLarge(Format(u"Ответ сервера %s больше %d байт", {Url, static_cast<int64_t>(FMaxAnswerSize)}));
    // The connection died under the request and libcurl wanted to send it
    // again: the server may have run it.
    std::string why = rc == CURLE_SEND_FAIL_REWIND ? "the connection closed without an answer"
                      : error[0]                   ? error
                                                   : curl_easy_strerror(rc);
    throw EInOutError(Format(u"Нет связи с сервером %s: %s", {Url, Utf8ToUnicode(why)}));
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  FOpen = true;
  FStatusCode = static_cast<int32_t>(status);
  // The reason phrase is ANSI text, as the server sends it.
  FStatusText = AnsiToUnicode(AnsiFromBytes(t.Reason));
  // The answer, the status and the open connection are already in place, so a caller that catches
  // this can still read them. With FSilentHTTP set, the status is only returned.
  if (!FSilentHTTP && FStatusCode >= 400) throw EInOutError(Format(u"HTTP/1.1 %d %s", {FStatusCode, FStatusText}));
  return FStatusCode;
}

}  // namespace qd4
