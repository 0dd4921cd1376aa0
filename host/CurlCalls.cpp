// The libcurl calls of the HTTP client and the downloads, bound to the shared
// library when first made (platform/os/LazyLibrary.h): libcurl brings some
// forty libraries (TLS, Kerberos, LDAP, SSH), whose loading cost more than
// the rest of a console tool's start.  Each definition forwards to the
// library's own; a program that makes no request never loads it.
#include <curl/curl.h>

#include <cstdarg>

#include "platform/os/LazyLibrary.h"

namespace {

qd4::TLazyLibrary& Curl() {
  static qd4::TLazyLibrary lib("libcurl.so.4");
  return lib;
}

template <class F>
F* Entry(const char* name) {
  return Curl().Entry<F>(name);
}

}  // namespace

// The parentheses keep the type-checking macros of curl's header off the names.
extern "C" {

CURLcode(curl_global_init)(long flags) {
  if (!Curl().Available()) return CURLE_FAILED_INIT;
  static auto* f = Entry<decltype(curl_global_init)>("curl_global_init");
  return f(flags);
}

CURL*(curl_easy_init)(void) {
  static auto* f = Entry<decltype(curl_easy_init)>("curl_easy_init");
  return f();
}

// The one argument after the option is a long, an object or function pointer
// or a curl_off_t, as the option's number range tells (as libcurl reads it).
CURLcode(curl_easy_setopt)(CURL* curl, CURLoption option, ...) {
  static auto* f = Entry<decltype(curl_easy_setopt)>("curl_easy_setopt");
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) rc = f(curl, option, va_arg(ap, long));
  else if (option < CURLOPTTYPE_FUNCTIONPOINT) rc = f(curl, option, va_arg(ap, void*));
  else if (option < CURLOPTTYPE_OFF_T) rc = f(curl, option, va_arg(ap, void (*)()));
  else if (option < CURLOPTTYPE_BLOB) rc = f(curl, option, va_arg(ap, curl_off_t));
  else rc = f(curl, option, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

CURLcode(curl_easy_perform)(CURL* curl) {
  static auto* f = Entry<decltype(curl_easy_perform)>("curl_easy_perform");
  return f(curl);
}

void(curl_easy_cleanup)(CURL* curl) {
  static auto* f = Entry<decltype(curl_easy_cleanup)>("curl_easy_cleanup");
  f(curl);
}

void(curl_easy_reset)(CURL* curl) {
  static auto* f = Entry<decltype(curl_easy_reset)>("curl_easy_reset");
  f(curl);
}

// Every information's argument is a pointer to where the answer goes.
CURLcode(curl_easy_getinfo)(CURL* curl, CURLINFO info, ...) {
  static auto* f = Entry<decltype(curl_easy_getinfo)>("curl_easy_getinfo");
  va_list ap;
  va_start(ap, info);
  void* p = va_arg(ap, void*);
  va_end(ap);
  return f(curl, info, p);
}

const char*(curl_easy_strerror)(CURLcode code) {
  static auto* f = Entry<decltype(curl_easy_strerror)>("curl_easy_strerror");
  return f(code);
}

curl_slist*(curl_slist_append)(curl_slist* list, const char* data) {
  static auto* f = Entry<decltype(curl_slist_append)>("curl_slist_append");
  return f(list, data);
}

void(curl_slist_free_all)(curl_slist* list) {
  static auto* f = Entry<decltype(curl_slist_free_all)>("curl_slist_free_all");
  f(list);
}

}  // extern "C"
