// The rollback journal that makes a commit all or nothing.  Before a commit
// changes a page the file held as committed, the page's bytes go to a file
// beside the database (its name with "-journal" added), together with the
// database header as it stood; only then is the header marked and are the
// commit's pages written over the file.  A commit that completes empties
// the journal.  A process that dies in between leaves the journal, which the
// next writer holding the header lock plays back (Recover): the old pages
// and the old header go back, the pages the commit took are marked removed,
// and the file is as before the commit, unmarked.
//
// The journal file: a 512-byte head (magic, page size, where the database
// header and the first page lie, the end of the records, the database
// header's 76 bytes, CRC-32 of the head, CRC-32 of the records), then
// records of a kind, a page number or count, a CRC-32 of the payload and the
// payload: a page image (kind 1) or the numbers of pages the commit took
// fresh (kind 2).  Records are written first and the head that counts them
// after, so a journal cut while it grows counts only whole records.
//
// With Sync (a flushed commit) the journal survives a power cut: its records
// and head are on the disk, and its name in its folder, before the database
// file is changed; a head written while the file may hold pages of the
// commit goes out only after the records it adds.  A power cut may keep
// pages of the commit but not its mark: a journal whose records are all
// there (their CRC in the head) is then played back onto a header that is
// the one it saved.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "db/storage/file/ABSDiskFile.h"

namespace qd4 {

class TABSCommitJournal {
 public:
  static UnicodeString JournalFileName(const UnicodeString& DatabaseFileName);

  TABSCommitJournal() = default;
  TABSCommitJournal(const TABSCommitJournal&) = delete;
  TABSCommitJournal& operator=(const TABSCommitJournal&) = delete;
  ~TABSCommitJournal();  // closes the journal file, never deleting a live journal

  // Starts the journal of a commit on Db: RawHeader is the database header
  // (76 bytes) as the file holds it now, CommittedPageCount its page count.
  // The journal file is created, or reused when this object kept it open.
  void Begin(TABSDatabaseFile& Db, int64_t OffsetToDBHeader, int64_t OffsetToFirstPage, int32_t PageSize,
             const uint8_t* RawHeader, int32_t CommittedPageCount, bool Sync);
  // A commit in progress or one that failed and may be retried: the
  // journal holds the state before its first attempt.
  bool Active() const { return FActive; }
  // Pages the commit takes fresh (free in the committed file): never saved,
  // marked removed by a playback; recorded with the next Protect.
  void AddFresh(const std::vector<int32_t>& Pages);
  // Saves the committed bytes of the pages the commit is about to change
  // that are not saved yet (pages past the committed page count and fresh
  // ones need none).  Raises the file errors; the journal then still counts
  // only what it held before.
  void Protect(const std::vector<int32_t>& Pages);
  void Protect(int32_t PageNo);
  // The commit is complete: KeepFile leaves the file open for the next
  // commit (its head emptied after a synced commit, else left for the next
  // head to overwrite: it saved a header the file has moved on from),
  // otherwise it is deleted.
  void End(bool KeepFile);
  // Closes the journal file; deletes it unless a commit is still active.
  void Close();
  // Undoes the active commit of this object while its process still holds
  // the header lock: when the file carries the commit's mark its records are
  // played back as by Recover, then the journal is deleted and nothing is
  // active (true: the file is as before the commit).  False, with nothing
  // done, when no record was written yet.  Raises the file errors; the
  // commit then stays active, its journal holding what it held.
  bool Undo();

  // Plays back the journal of Db's file, if one is there and belongs to the
  // commit that was cut in it (see Belongs): answers true when it did (the
  // file is then as before that commit, its header unmarked, the journal
  // gone from the disk for good).  A journal that is empty or belongs to no
  // cut commit is deleted.  A journal that
  // another open holds is left; while the file is marked it is waited for
  // (a writer that died may hold it a moment longer than the header lock),
  // and after two seconds the file counts as locked (DatabaseIsLockedRecover: a live writer's
  // failed commit is in it).  Call under the header lock on a file open for
  // writing.
  static bool Recover(TABSDatabaseFile& Db, int64_t OffsetToDBHeader, int64_t OffsetToFirstPage);
  // Whether a journal beside Db's file is one Recover would play back (and
  // no live writer holds it): a read-only open then reads a commit cut
  // short.  Changes nothing.
  static bool Pending(TABSDatabaseFile& Db, int64_t OffsetToDBHeader, int64_t OffsetToFirstPage);

 private:
  // The head of the records up to FEnd into H's kHeadSize bytes.
  void FillHead(uint8_t* H) const;
  void WriteHead();
  // The journal J, its head read into Head, belongs to the commit that was
  // cut in Db's file: Db's header is marked with the State the journal
  // saved, or it is the saved header itself and every record the head
  // counts is there.
  static bool Belongs(TABSDatabaseFile& J, const uint8_t* Head, TABSDatabaseFile& Db, int64_t OffsetToDBHeader,
                      int64_t OffsetToFirstPage);
  // Plays the journal J back onto Db when it Belongs; false (nothing done)
  // otherwise.
  static bool PlayBack(TABSDatabaseFile& J, TABSDatabaseFile& Db, int64_t OffsetToDBHeader, int64_t OffsetToFirstPage);

  std::unique_ptr<TABSDatabaseFile> FFile;
  TABSDatabaseFile* FDb = nullptr;
  int64_t FOffsetToDBHeader = 0;
  int64_t FOffsetToFirstPage = 0;
  int32_t FPageSize = 0;
  int32_t FCommittedPageCount = 0;
  uint8_t FRawHeader[76] = {};
  bool FSync = false;
  bool FActive = false;
  bool FFolderSynced = false;  // the journal's name is on the disk
  int64_t FEnd = 0;            // end of the records the head counts
  uint32_t FRecordsCRC = 0;    // of the records up to FEnd
  std::unordered_set<int32_t> FSaved;
  std::unordered_set<int32_t> FFresh;
  std::vector<int32_t> FPendingFresh;  // fresh pages no record names yet
  std::vector<uint8_t> FBuffer;
};

}  // namespace qd4
