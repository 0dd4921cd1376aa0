// Downloads for scripts (DownloadURL_File): the resource at an http://,
// https:// or ftp:// address into a file, with the system's proxy settings
// and the user agent "IExplorer".
//
// https:// verifies the server's certificate and name against the system's
// trusted authorities; redirects are followed to http:// and https:// only.
// A failure shows one message box (host/HostMessageBox.h, empty caption,
// error icon) and answers false:
//   "Соединение не может быть установлено"  no session could be made;
//   "Ссылка не может быть открыта!"          the address cannot be reached or
//                                            answers an error status (400 and
//                                            above), or it names another scheme;
//   "Не могу прочитать файл."                 reading or writing failed midway,
//                                            or the transfer stalled (under one
//                                            byte a second for 60 seconds).
// The file is created (an existing one replaced) only once the resource
// answers; a failed download leaves it as far as it was written.
#pragma once

#include "platform/rtl/UString.h"

namespace qd4 {

bool DownloadURLToFile(const UnicodeString& Url, const UnicodeString& FileName);

}  // namespace qd4
