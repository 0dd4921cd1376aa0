// The table list of a disk database: name, object id and the first pages of
// the metadata, most-updated and locks files of every table, in a transacted
// internal file of PageType 6.  Changes stay in memory until Save; the
// caller commits the system session.  Names are stored in the ANSI code page
// (at most 255 bytes) and compared with only a-z folded to upper case.
#pragma once

#include <memory>
#include <vector>

#include "db/storage/file/ABSInternalFile.h"
#include "db/storage/pages/ABSFileFormat.h"

namespace qd4 {

class TStrings;

class TABSTableListFile {
 public:
  explicit TABSTableListFile(TABSDiskPageManager* PageManager);

  // A new empty list file; answers its first page.
  int32_t CreateFile();
  // TableListFileAlreadyOpened when one is already open.
  void OpenFile(int32_t aStartPageNo);
  void CloseFile() { FHandle.reset(); }
  void Load();
  void Save();
  // CannotCreateTableAddTable when the name exists.
  void AddTable(int32_t TableID, const UnicodeString& TableName, int32_t MetadataFilePageNo,
                int32_t MostUpdatedFilePageNo, int32_t LocksFilePageNo);
  // TableNotExistsOpenTable when the name is missing.
  void OpenTable(const UnicodeString& TableName, int32_t& TableID, int32_t& MetadataFilePageNo,
                 int32_t& MostUpdatedFilePageNo, int32_t& LocksFilePageNo) const;
  void RemoveTable(const UnicodeString& TableName);                                     // TableNotExistsRemoveTable
  void RenameTable(const UnicodeString& TableName, const UnicodeString& NewTableName);  // TableNotExistsRenameTable
  bool TableExists(const UnicodeString& TableName) const;
  // Loads the list and fills List with the names in list order.
  void GetTablesList(TStrings& List);

  int32_t StartPageNo() const { return FHandle ? FHandle->StartPageNo() : -1; }
  const std::vector<TABSTableListItem>& Tables() const { return FTableList; }

 private:
  int FindTable(const UnicodeString& TableName) const;
  TABSInternalDBTransactedAccessFile& Handle();

  TABSDiskPageManager* LPageManager;
  std::unique_ptr<TABSInternalDBTransactedAccessFile> FHandle;
  std::vector<TABSTableListItem> FTableList;
};

}  // namespace qd4
