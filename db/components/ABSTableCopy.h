// The record copy that the table component's copies share (CopyTable, the
// database maintenance operations): every row of one dataset appended to
// another, field by field, with its progress, abort and log.
#pragma once

#include "db/components/ABSTable.h"

namespace qd4 {

// Copies the rows of Source, from its first, into Dest: each field into
// Dest's field of its name (ByObjectID, between two tables: the field at
// the position of Source's restructure definition with the same object id).
// A field Dest lacks is not copied.  Every min(step, 30) rows, the first
// time after the first row, OnProgress (if any) is called with Source, a
// percentage from MinProgress to MaxProgress and Continue; Continue false
// stops the copy ("Terminated by User.").  Problems are added to Log (Owner
// names the table there, "unknown" without one): a value that cannot be
// copied leaves the field null, a row that cannot be posted is left out, a
// row that cannot be reached is skipped; without IgnoreErrors the first of
// them is raised after it was logged.  Answers true when every row and field
// was copied and the copy was not stopped.  Source returns to its position.
bool CopyDataSetRecords(TABSTable* Owner, TDataSet& Source, TDataSet& Dest, int MinProgress, int MaxProgress,
                        const TABSProgressEvent& OnProgress, bool ByObjectID, bool IgnoreErrors, bool& Continue,
                        UnicodeString& Log);

}  // namespace qd4
