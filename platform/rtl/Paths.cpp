/*
 * Splits names at positions found by NameStart and ExtStart, which the Extract functions and
 * ChangeFileExt share, so they agree on where a name begins. ExpandFileName first runs MapPath, so
 * its loop over the steps meets one kind of delimiter and no drive prefix. GetAppDir goes through
 * ExpandFileName for the environment value and through ExtractFilePath for the executable's link.
 */
#include "platform/rtl/Paths.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace qd4 {

namespace {

// Length of a drive prefix "X:" at the start, or 0.
size_t DrivePrefix(UnicodeStringView s) {
  if (s.size() >= 2 && s[1] == DriveDelim && ((s[0] >= u'A' && s[0] <= u'Z') || (s[0] >= u'a' && s[0] <= u'z')))
    return 2;
  return 0;
}

// Index just past the directory part: after the last delimiter or drive colon.
size_t NameStart(UnicodeStringView s) {
  // A colon counts only at index 1 after a letter: "C:a.txt" gives 2, while the colon in "ab:c"
  // stays part of the name.
  for (size_t i = s.size(); i > 0; --i)
    if (IsPathDelimiter(s[i - 1]) || (s[i - 1] == DriveDelim && i - 1 == 1 && DrivePrefix(s))) return i;
  return 0;
}

// Index of the extension's dot, or npos.
size_t ExtStart(UnicodeStringView s) {
  size_t name = NameStart(s);
  // The last dot may belong to a folder: in "a.b/c" it is at 1 and the name starts at 4, so there
  // is no extension.
  size_t dot = s.rfind(u'.');
  return dot != UnicodeStringView::npos && dot >= name ? dot : UnicodeStringView::npos;
}

std::string CurrentDir() {
  std::vector<char> buf(4096);
  // getcwd fails with ERANGE when the buffer is too small, so the buffer doubles until the path
  // fits; another failure gives the root.
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return "/";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

}  // namespace

bool IsPathDelimiter(WideChar c) { return c == u'/' || c == u'\\'; }

UnicodeString ExtractFilePath(UnicodeStringView name) { return UnicodeString(name.substr(0, NameStart(name))); }

UnicodeString ExtractFileDir(UnicodeStringView name) {
  size_t end = NameStart(name);
  size_t drive = DrivePrefix(name);
  // Keep the delimiter of a root ("/", "C:\") so the result still names it.
  if (end > 0 && IsPathDelimiter(name[end - 1]) && end - 1 > drive) --end;
  return UnicodeString(name.substr(0, end));
}

UnicodeString ExtractFileName(UnicodeStringView name) { return UnicodeString(name.substr(NameStart(name))); }

UnicodeString ExtractFileExt(UnicodeStringView name) {
  size_t dot = ExtStart(name);
  return dot == UnicodeStringView::npos ? UnicodeString() : UnicodeString(name.substr(dot));
}

UnicodeString ChangeFileExt(UnicodeStringView name, UnicodeStringView ext) {
  // npos from ExtStart becomes the full length here, so ext is appended to a name without an
  // extension.
  UnicodeString out(name.substr(0, std::min(ExtStart(name), name.size())));
  out += ext;
  return out;
}

UnicodeString IncludeTrailingPathDelimiter(UnicodeStringView s) {
  UnicodeString out(s);
  if (out.empty() || !IsPathDelimiter(out.back())) out.push_back(PathDelim);
  return out;
}

UnicodeString ExcludeTrailingPathDelimiter(UnicodeStringView s) {
  UnicodeString out(s);
  if (!out.empty() && IsPathDelimiter(out.back())) out.pop_back();
  return out;
}

UnicodeString MapPath(UnicodeStringView path) {
  UnicodeString out(path.substr(DrivePrefix(path)));
  for (auto& c : out)
    if (c == u'\\') c = PathDelim;
  return out;
}

UnicodeString ExpandFileName(UnicodeStringView name) {
  UnicodeString path = MapPath(name);
  if (path.empty() || path[0] != PathDelim) path = Utf8ToUnicode(CurrentDir()) + u"/" + path;
  std::vector<UnicodeString> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find(PathDelim, i);
    if (j == UnicodeString::npos) j = path.size();
    UnicodeString step = path.substr(i, j - i);
    if (step == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!step.empty() && step != u".") {
      parts.push_back(std::move(step));
    }
    i = j + 1;
  }
  // With no steps left, as for "/a/..", out stays empty and becomes "/" below.
  UnicodeString out;
  for (auto& p : parts) out += u"/" + p;
  // A final delimiter names a folder; keep it.
  if (out.empty() || IsPathDelimiter(name.empty() ? 0 : name.back())) out.push_back(PathDelim);
  return out;
}

UnicodeString GetAppDir() {
  const char* env = std::getenv("QD4_APPDIR");
  if (env && *env) return IncludeTrailingPathDelimiter(ExpandFileName(Utf8ToUnicode(env)));
  std::vector<char> buf(4096);
  // readlink writes no terminating zero, so the text is taken by its length n.
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return IncludeTrailingPathDelimiter(Utf8ToUnicode(CurrentDir()));
  return ExtractFilePath(Utf8ToUnicode(std::string_view(buf.data(), n)));
}

}  // namespace qd4
