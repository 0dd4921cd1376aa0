// TABSExportToSqlOptions: what TABSTable::ExportToSQL writes of a table: its
// structure (CREATE TABLE, after a DROP TABLE with AddDropTable, with the
// BLOB settings of its columns with BlobSettings) and its rows (one INSERT
// each with Data, naming the columns with FieldNamesInInserts).
//
// The script, in the order it is written (lines end in CR LF):
//   DROP TABLE name;
//   CREATE TABLE name (
//     column TYPE[(size)] [BLOBBlockSize n BLOBCompressionAlgorithm NONE|ZLIB|BZIP|PPM
//       BLOBCompressionMode m] [DEFAULT value] [NOT NULL] [MINVALUE v] [MAXVALUE v],
//     ... ,
//     PRIMARY KEY|UNIQUE INDEX|INDEX [name] (column [DESC] [NOCASE], ...)
//   );
//   INSERT INTO name [(columns)] values (value, ...);
// then an empty line.  Names that are not plain words (letters, digits and
// "_", not starting with a digit) or are reserved words are quoted with
// single quotes, as are texts (quotes doubled).  Values: NULL; texts and
// memos quoted; numbers with "." and as many digits as read back to the same
// value; dates 'yyyy-mm-dd', times ToDate('hh:nn:ss','HH24:NN:SS'), date-times
// and time stamps 'yyyy-mm-dd hh:nn:ss'; Booleans True and False; byte
// columns as a quoted text of one character per byte (the code page's);
// the other BLOBs MimeToBin('<base64 of the bytes>').
#pragma once

#include "platform/classes/Persistent.h"

namespace qd4 {

class TABSExportToSqlOptions : public TPersistent {
  QD4_DECLARE_CLASS(TABSExportToSqlOptions, TPersistent)

 public:
  TABSExportToSqlOptions() = default;
  // From another options object the five flags; otherwise the platform's rule.
  void Assign(const TPersistent* Source) override;

  bool Structure = true;
  bool AddDropTable = true;
  bool BlobSettings = false;
  bool Data = false;
  bool FieldNamesInInserts = false;
};

}  // namespace qd4
