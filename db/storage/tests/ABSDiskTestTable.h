// Test helper: sessions on a database file and the table t(id INTEGER,
// name VARCHAR(20), hits INTEGER, memo BLOB) with a unique index byid,
// written through the local cursor as the dataset layer would.
#pragma once

#include <memory>
#include <string>

#include "db/schema/ABSConstraintDefs.h"
#include "db/schema/ABSFieldDefs.h"
#include "db/schema/ABSIndexDefs.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/engines/ABSLocalCursor.h"
#include "db/storage/tests/ABSCursorRows.h"

namespace qd4::disktable {

// The memo of row id: 40 characters, every 50th row 9000 (several pages).
inline std::string Memo(int32_t id) {
  std::string s(id % 50 == 0 ? 9000 : 40, char('a' + id % 26));
  return s + std::to_string(id);
}

// A connected session; sessions of other names open the file apart.
inline std::unique_ptr<TABSLocalSession> Connect(const UnicodeString& File, bool MultiUser, const UnicodeString& Name,
                                                 bool ReadOnly = false) {
  auto s = std::make_unique<TABSLocalSession>();
  s->FSessionName = Name;
  s->FDatabaseName = u"db";
  s->FDatabaseFileName = File;
  s->FMultiUser = MultiUser;
  s->FReadOnly = ReadOnly;
  s->SetConnected(true);
  return s;
}

// t(id INTEGER, name VARCHAR(20), hits INTEGER, memo BLOB), unique index byid.
struct TTable {
  TABSLocalCursor Cursor;
  uint8_t* Buf = nullptr;

  explicit TTable(TABSLocalSession& Session) {
    Cursor.FSession = &Session;
    Cursor.FTableName = u"t";
    Cursor.FDisableTempFiles = true;
  }
  ~TTable() { CursorClose(Cursor, Buf); }
  void Create() {
    TABSFieldDefs f;
    auto add = [&](const char16_t* n, TABSAdvancedFieldType t, int32_t size) {
      auto* d = f.AddCreated();
      d->SetName(n);
      d->SetFieldDefDataType(t, size);
    };
    add(u"id", aftInteger, 0);
    add(u"name", aftString, 20);
    add(u"hits", aftInteger, 0);
    add(u"memo", aftBlob, 0);
    TABSIndexDefs i;
    auto* x = static_cast<TABSIndexDef*>(i.InternalAddCreated());
    x->SetName(u"byid");
    x->Unique = true;
    x->AssignByNames({u"id"}, {u""}, {u""});
    TABSConstraintDefs c;
    auto* u = c.AddUnique();
    u->SetName(u"byid");
    u->SetIndexName(u"byid");
    u->AddColumn(u"id");
    Cursor.CreateTable(f, i, c);
  }
  void Open() { CursorOpen(Cursor, Buf); }
  // The post's error code.
  int32_t Insert(int32_t id, bool WithMemo = true) {
    Cursor.InternalInitRecord(Buf, true);
    Cursor.SetFieldData(0, &id, Buf);
    const std::string name = "n" + std::to_string(id);
    Cursor.SetFieldData(1, name.c_str(), Buf);
    const int32_t zero = 0;
    Cursor.SetFieldData(2, &zero, Buf);
    if (WithMemo) CursorWriteBlob(Cursor, 3, Memo(id));
    Cursor.InternalPost(true);
    const int32_t code = Cursor.FErrorCode;
    if (code != 0) Cursor.InternalCancel(true);
    return code;
  }
  int32_t Field(int No) {
    int32_t v = -1;
    Cursor.GetFieldData(No, &v, Buf);
    return v;
  }
};

}  // namespace qd4::disktable
