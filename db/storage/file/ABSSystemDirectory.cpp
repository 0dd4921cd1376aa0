/*
 * Keeps a small table of file type and first page in memory and stores it as packed 5-byte entries
 * in one internal file. A new database calls CreateDirectory, then CreateFile for its entries and
 * SaveDirectory; an existing one calls LoadDirectory before looking anything up. Reads and writes
 * all run under the system session.
 */
#include "db/storage/file/ABSSystemDirectory.h"

#include "db/core/ABSException.h"

namespace qd4 {

TABSSystemDirectory::TABSSystemDirectory(TABSDiskPageManager* PageManager)
    : LPageManager(PageManager),
      FHandle(std::make_unique<TABSInternalDBTransactedAccessFile>(PageManager, ptFileSystemDirectory)) {}

void TABSSystemDirectory::CreateDirectory() {
  FHandle->CreateFile(SYSTEM_SESSION_ID);
  // LoadDirectory opens this fixed page without any lookup, so a directory that started elsewhere
  // could not be found again.
  if (FHandle->StartPageNo() != SystemDirectoryPageNo)
    throw EABSException(ABSErr::ErrorCreatingSystemDirectory, {FHandle->StartPageNo(), SystemDirectoryPageNo});
}

void TABSSystemDirectory::LoadDirectory() {
  FHandle->OpenFile(SystemDirectoryPageNo);
  int32_t size = FHandle->GetSize(SYSTEM_SESSION_ID);
  // A negative size is taken as an empty directory.
  std::vector<uint8_t> b(size_t(std::max(size, 0)));
  FHandle->ReadFile(SYSTEM_SESSION_ID, b.data(), int32_t(b.size()));
  // Only whole entries count: 12 stored bytes give 2 entries, and the last 2 bytes are ignored.
  FFileList.assign(b.size() / SystemDirectoryItemSize, {});
  for (size_t i = 0; i < FFileList.size(); ++i)
    DecodeSystemDirectoryItem(b.data() + i * SystemDirectoryItemSize, FFileList[i]);
}

void TABSSystemDirectory::SaveDirectory() {
  std::vector<uint8_t> b(FFileList.size() * SystemDirectoryItemSize);
  for (size_t i = 0; i < FFileList.size(); ++i)
    EncodeSystemDirectoryItem(FFileList[i], b.data() + i * SystemDirectoryItemSize);
  FHandle->WriteFile(SYSTEM_SESSION_ID, b.data(), int32_t(b.size()), acaNone, 0);
}

void TABSSystemDirectory::CreateFile(TABSDBFileType FileType, int32_t FirstPageNo) {
  FFileList.push_back({uint8_t(FileType), FirstPageNo});
}

int32_t TABSSystemDirectory::GetFileFirstPageNo(TABSDBFileType FileType) const {
  // With two entries of one type, the earlier one wins.
  for (const auto& i : FFileList)
    if (i.FileID == FileType) return i.FirstPageNo;
  return -1;
}

}  // namespace qd4
