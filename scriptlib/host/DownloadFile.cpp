/*
 * Fetches one resource with libcurl and writes its body to a file. DownloadURLToFile sets up the
 * session and blocks until the transfer ends, while libcurl hands OnData the body block by block.
 * TTransfer is the state they share: the file, opened late, and a flag for trouble with it. Once
 * the transfer is over, that state and libcurl's result decide which message Fail shows.
 */
#include "scriptlib/host/DownloadFile.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "host/HostMessageBox.h"
#include "platform/classes/Streams.h"
#include "platform/rtl/Exceptions.h"

namespace qd4 {

namespace {

constexpr char16_t kNoSession[] = u"Соединение не может быть установлено";
constexpr char16_t kNoUrl[] = u"Ссылка не может быть открыта!";
constexpr char16_t kNoRead[] = u"Не могу прочитать файл.";

struct TTransfer {
  UnicodeString FileName;
  std::unique_ptr<TFileStream> File;
  bool Failed = false;  // the file could not be made or written

  // Can be called repeatedly: an open file is kept, so fmCreate empties the target once and later
  // blocks are appended.
  bool Open() {
    if (File) return true;
    try {
      File = std::make_unique<TFileStream>(FileName, fmCreate);
      return true;
    } catch (const Exception&) {
      Failed = true;
      return false;
    }
  }
};

// Answering a count other than n makes libcurl abort the transfer. Exceptions are caught here
// because they must not pass through libcurl's C code.
size_t OnData(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  const size_t n = size * count;
  if (!t->Open()) return 0;
  try {
    t->File->WriteBuffer(data, static_cast<int64_t>(n));
  } catch (const Exception&) {
    t->Failed = true;
    return 0;
  }
  return n;
}

bool Fail(const char16_t* text) {
  HostMessageBox(text, UnicodeString(), hbiError);
  return false;
}

}  // namespace

bool DownloadURLToFile(const UnicodeString& Url, const UnicodeString& FileName) {
  static std::once_flag once;
  // The global setup has to finish before the first session; call_once makes threads arriving
  // together wait for it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return Fail(kNoSession);
  CURL* c = curl.get();
  const std::string url = UnicodeToUtf8(Url);
  TTransfer t{FileName, nullptr};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals for timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 60L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "IExplorer");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  const CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_OK) {
    // An empty resource still gives its (empty) file.
    if (!t.Open()) return Fail(kNoRead);
    return true;
  }
  // Nothing came: the address was not reached (or refused it); otherwise the
  // transfer broke off midway.
  if (!t.File && !t.Failed) return Fail(kNoUrl);
  return Fail(kNoRead);
}

}  // namespace qd4
