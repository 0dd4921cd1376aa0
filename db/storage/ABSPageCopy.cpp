/*
 * Moves a database into a new file in one forward pass. Once the source's map is flushed and its
 * header reread, pages travel in chunks through one buffer: read, changed in place according to
 * the map and the page type, and written under the same page number. The source's counters and the
 * four bytes before the first page follow after the last chunk, so a copy stopped by Progress
 * never gets them.
 */
#include "db/storage/ABSPageCopy.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "db/core/ABSException.h"
#include "db/storage/ABSPageCrypto.h"

namespace qd4 {

bool CopyDatabasePages(TABSDiskPageManager& Source, const UnicodeString& NewFileName, const TABSPassword& NewPassword,
                       const std::function<bool(int Percent)>& Progress) {
  // The map and counters kept in memory are the file's from here on.
  Source.FlushFreeSpaceMap();
  Source.ReadDBHeader();
  const TABSDBHeader header = *Source.DBHeader();
  const int32_t pageSize = Source.PageSize();
  // The lower of the two counts, so that no page beyond the end of the file is asked for.
  const int32_t total = std::min(header.TotalPageCount, Source.PagesInFile());
  const bool decrypt = Source.Encrypted(), encrypt = !NewPassword.Password.empty();
  TABSDatabaseFreeSpaceManager* map = Source.FreeSpaceManager();

  TABSDiskPageManager dest;
  dest.CreateAndOpenDatabase(NewFileName, NewPassword, pageSize, header.PageCountInExtent);
  struct TClose {
    TABSDiskPageManager& D;
    ~TClose() { D.CloseDatabase(); }
  } close{dest};

  constexpr int32_t kChunk = 256;
  std::vector<uint8_t> buf;
  int lastPercent = -1;
  for (int32_t first = 0; first < total; first += kChunk) {
    const int32_t n = std::min(kChunk, total - first);
    buf.resize(size_t(n) * size_t(pageSize));
    Source.DatabaseFile()->ReadBuffer(buf.data(), int64_t(buf.size()), Source.GetPageOffset(first), 10474);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t no = first + i;
      uint8_t* p = buf.data() + size_t(i) * size_t(pageSize);
      if (map->IsSystemPage(no)) continue;
      if (!map->GetPageUsageFromPFS(no)) {
        std::memset(p, 0, size_t(pageSize));
        continue;
      }
      CheckPagePlace(p, no);
      // The type is read before any decryption, so it has to stand unencrypted in the page header.
      const uint16_t type = TABSDiskPageHeader(p).PageType();
      // Read and written in place, never through the cipher.
      if (type == ptActiveSessionList || type == ptTableLocks) continue;
      if (decrypt && !DecryptPageData(p, pageSize, Source.Password()->Password))
        throw EABSException(30446, u"Decrypt page error. Check CRC failed. PageNo: %d", {no});
      if (encrypt) EncryptPageData(p, pageSize, NewPassword.CryptoAlgorithm, NewPassword.Password);
    }
    dest.DatabaseFile()->WriteBuffer(buf.data(), int64_t(buf.size()), dest.GetPageOffset(first), 10469);
    // For 600 pages the chunks are 256, 256 and 88 pages, reported as 42, 85 and 100 percent.
    const int percent = int(int64_t(first + n) * 100 / std::max(total, 1));
    if (Progress && percent != lastPercent) {
      lastPercent = percent;
      if (!Progress(percent)) return false;
    }
  }
  // The source's counters and state; the new file's own encryption flag.
  TABSDBHeader& h = *dest.DBHeader();
  h.TotalPageCount = total;
  // If total was cut to the file's length, the last used page must not point past it.
  h.LastUsedPageNo = std::min(header.LastUsedPageNo, total - 1);
  h.State = header.State;
  dest.WriteDBHeader();
  uint8_t id[4];
  Source.DatabaseFile()->ReadBuffer(id, 4, Source.OffsetToFirstPage() - 4, 30400);
  dest.DatabaseFile()->WriteBuffer(id, 4, dest.OffsetToFirstPage() - 4, 30404);
  dest.DatabaseFile()->FlushFileBuffers();
  return true;
}

}  // namespace qd4
