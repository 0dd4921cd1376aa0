/*
 * Holds the table list as a vector that Load fills from an internal file and Save writes back
 * whole. OpenFile must come before either of them, while lookups and edits work on the vector
 * alone. Names pass through StoredName on their way in and again when searched for, so both sides
 * of a comparison have the same converted and shortened form.
 */
#include "db/storage/file/ABSTableList.h"

#include "db/core/ABSException.h"
#include "platform/classes/Strings.h"
#include "platform/rtl/CodePage.h"

namespace qd4 {

namespace {

// The cut counts bytes after the conversion, so two long names that agree in their first 255 bytes
// are the same table here.
AnsiString StoredName(const UnicodeString& Name) {
  AnsiString a = UnicodeToAnsi(Name);
  if (a.size() > MaxTableNameLength) a.resize(MaxTableNameLength);
  return a;
}

bool SameName(const AnsiString& a, const AnsiString& b) {
  if (a.size() != b.size()) return false;
  // Bytes outside a-z must match exactly: 'a' (97) becomes 'A' (65), but accented letters of the
  // code page are not folded.
  auto up = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (up(a[i]) != up(b[i])) return false;
  return true;
}

}  // namespace

TABSTableListFile::TABSTableListFile(TABSDiskPageManager* PageManager) : LPageManager(PageManager) {}

// Load and Save reach the file through here, so calling them before OpenFile or after CloseFile
// raises an error instead of following a null pointer.
TABSInternalDBTransactedAccessFile& TABSTableListFile::Handle() {
  if (!FHandle)
    throw EABSException(ABSErr::CannotPerformThisOperationInternalDBTransactedAccessFileCheckOpened, {u"ReadFile"});
  return *FHandle;
}

int32_t TABSTableListFile::CreateFile() {
  // The handle is local and FHandle stays as it was; to use the new list, pass the answered page
  // to OpenFile.
  TABSInternalDBTransactedAccessFile f(LPageManager, ptTableList);
  f.CreateFile(SYSTEM_SESSION_ID);
  return f.StartPageNo();
}

void TABSTableListFile::OpenFile(int32_t aStartPageNo) {
  if (FHandle) throw EABSException(ABSErr::TableListFileAlreadyOpened);
  FHandle = std::make_unique<TABSInternalDBTransactedAccessFile>(LPageManager, ptTableList);
  FHandle->OpenFile(aStartPageNo);
}

void TABSTableListFile::Load() {
  auto& h = Handle();
  int32_t size = h.GetSize(SYSTEM_SESSION_ID);
  // A negative size is taken as an empty list.
  std::vector<uint8_t> b(size_t(std::max(size, 0)));
  h.ReadFile(SYSTEM_SESSION_ID, b.data(), int32_t(b.size()));
  // The division drops an incomplete last entry: 600 bytes give 2 entries of 272. The previous
  // contents of the list are replaced.
  FTableList.assign(b.size() / TableListItemSize, {});
  for (size_t i = 0; i < FTableList.size(); ++i) DecodeTableListItem(b.data() + i * TableListItemSize, FTableList[i]);
}

void TABSTableListFile::Save() {
  std::vector<uint8_t> b(FTableList.size() * TableListItemSize);
  for (size_t i = 0; i < FTableList.size(); ++i) EncodeTableListItem(FTableList[i], b.data() + i * TableListItemSize);
  // The buffer is the complete list, so a removed table disappears from the file's contents with
  // the next Save.
  Handle().WriteFile(SYSTEM_SESSION_ID, b.data(), int32_t(b.size()), acaNone, 0);
}

// A linear search that answers an index, or -1. The index holds only until the list is next
// changed or loaded.
int TABSTableListFile::FindTable(const UnicodeString& TableName) const {
  AnsiString n = StoredName(TableName);
  for (size_t i = 0; i < FTableList.size(); ++i)
    if (SameName(FTableList[i].TableName, n)) return int(i);
  return -1;
}

void TABSTableListFile::AddTable(int32_t TableID, const UnicodeString& TableName, int32_t MetadataFilePageNo,
                                 int32_t MostUpdatedFilePageNo, int32_t LocksFilePageNo) {
  // Checked before the push, so a refused name leaves the list unchanged. Names that differ only
  // in the case of a-z count as equal.
  if (FindTable(TableName) >= 0) throw EABSException(ABSErr::CannotCreateTableAddTable, {TableName});
  FTableList.push_back({StoredName(TableName), TableID, MetadataFilePageNo, MostUpdatedFilePageNo, LocksFilePageNo});
}

void TABSTableListFile::OpenTable(const UnicodeString& TableName, int32_t& TableID, int32_t& MetadataFilePageNo,
                                  int32_t& MostUpdatedFilePageNo, int32_t& LocksFilePageNo) const {
  int i = FindTable(TableName);
  // Thrown before any output is assigned, so the caller's variables keep their values.
  if (i < 0) throw EABSException(ABSErr::TableNotExistsOpenTable, {TableName});
  const TABSTableListItem& t = FTableList[size_t(i)];
  TableID = t.TableID;
  MetadataFilePageNo = t.MetaDataFilePageNo;
  MostUpdatedFilePageNo = t.MostUpdatedFilePageNo;
  LocksFilePageNo = t.LocksFilePageNo;
}

void TABSTableListFile::RemoveTable(const UnicodeString& TableName) {
  int i = FindTable(TableName);
  if (i < 0) throw EABSException(ABSErr::TableNotExistsRemoveTable, {TableName});
  // Later entries move down by one, which keeps the list order but shifts their indexes.
  FTableList.erase(FTableList.begin() + i);
}

void TABSTableListFile::RenameTable(const UnicodeString& TableName, const UnicodeString& NewTableName) {
  int i = FindTable(TableName);
  if (i < 0) throw EABSException(ABSErr::TableNotExistsRenameTable, {TableName});
  FTableList[size_t(i)].TableName = StoredName(NewTableName);
}

bool TABSTableListFile::TableExists(const UnicodeString& TableName) const { return FindTable(TableName) >= 0; }

void TABSTableListFile::GetTablesList(TStrings& List) {
  // Replaces the list in memory with the stored one, so edits not yet saved are dropped; call Save
  // first to keep them.
  Load();
  List.Clear();
  for (const auto& t : FTableList) List.Add(AnsiToUnicode(t.TableName));
}

}  // namespace qd4
