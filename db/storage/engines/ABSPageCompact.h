// A database file compacted page by page into a new file: the pages its
// structures reach are copied in their order and numbered again from the
// start of the file, so free pages and free space at the end go; and one
// table copied the same way into pages of another file's transaction.  Page
// numbers stand in many places, and each is rewritten on the way: the page
// chains (NextPageNo), the neighbour links and child references of every
// B-tree, the record ids in the leaves of the record indexes, the keys of the
// record and BLOB page trees, the BLOB references inside records, the page
// lists of multi-page BLOBs, the system directory, the table list and the
// index and page tree roots in each table's metadata.  The numbering keeps
// the order of the pages, so keys that are page numbers keep their order and
// every tree stays sorted.
//
// The walk reads through a session of the source and writes nothing there;
// the new file is written directly, pages and map, under the source's
// password.  Anything the walk does not know as a whole (a page prefix or
// suffix pointers in a tree page, a damaged link, a metadata file that would
// need another page) raises, and the caller copies table by table instead.
// The copy of one table into another file (CopyTablePages) walks and
// rewrites the same way.
#pragma once

#include <functional>

#include "platform/rtl/UString.h"

namespace qd4 {

class TABSLocalSession;

// Session: connected to a database file opened exclusively, no transaction.
// Progress gets 0 to 100 and answers false to stop, which answers false.
// Either way the new file is closed, and the caller removes it.
bool CompactDatabasePages(TABSLocalSession& Session, const UnicodeString& NewFileName,
                          const std::function<bool(int Percent)>& Progress);

// One table copied page by page into a table of another database file:
// the pages its structures reach (record and BLOB page trees and their
// pages, stored index trees, multi-page BLOBs) are copied into as many
// pages the destination allocates, taken in their order, with the same
// rewrites as the compact and the destination table's id in its record
// pages; the destination table then points at the copied roots, with the
// source's record count and auto-increment counters, and the (empty) trees
// it had are released.  Everything is written in Dest's session and
// applied with its commit.
//
// Source: a session of a single-user database file with no changes
// pending, in which SourceTable exists.  Dest: a session of another
// single-user file, in a transaction, where DestTable exists, holds no
// rows, is open nowhere else and has the same stored fields and indexes
// (CreateTable from the source's definitions makes it so); the page sizes
// are equal.  Passwords may differ: pages are decrypted on the way and
// encrypted again at the commit.  Progress gets 0 to 100 and answers false
// to stop, which answers false.  Whatever the copy cannot take whole
// raises (PageCannotBeCompactedInPlace for a precondition, as the compact for a page); after an
// error or a stop the caller rolls Dest's transaction back, which gives
// back every page allocated here.
bool CopyTablePages(TABSLocalSession& Source, const UnicodeString& SourceTable, TABSLocalSession& Dest,
                    const UnicodeString& DestTable, const std::function<bool(int Percent)>& Progress);

}  // namespace qd4
