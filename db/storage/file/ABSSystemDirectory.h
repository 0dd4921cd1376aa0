// The system directory of a disk database: which internal file of the
// database (active sessions, table list) starts at which page.  It is a
// transacted internal file of PageType 4 that always starts at page 2, the
// first page a new database allocates.  Changes stay in memory until
// SaveDirectory; the caller commits the system session.
#pragma once

#include <memory>
#include <vector>

#include "db/storage/file/ABSInternalFile.h"
#include "db/storage/pages/ABSFileFormat.h"

namespace qd4 {

class TABSSystemDirectory {
 public:
  // PageManager must outlive the directory.
  explicit TABSSystemDirectory(TABSDiskPageManager* PageManager);

  // Makes the directory file in a new database (ErrorCreatingSystemDirectory when it did not get page 2).
  void CreateDirectory();
  void LoadDirectory();
  void SaveDirectory();
  // Adds an entry in memory.
  void CreateFile(TABSDBFileType FileType, int32_t FirstPageNo);
  // The first page of the first file of that type, or -1.
  int32_t GetFileFirstPageNo(TABSDBFileType FileType) const;
  const std::vector<TABSSystemDirectoryListItem>& FileList() const { return FFileList; }

 private:
  TABSDiskPageManager* LPageManager;
  std::unique_ptr<TABSInternalDBTransactedAccessFile> FHandle;
  std::vector<TABSSystemDirectoryListItem> FFileList;
};

}  // namespace qd4
