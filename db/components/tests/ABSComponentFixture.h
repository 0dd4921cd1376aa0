// Test helpers of the component tests: a database component on MEMORY or
// on a new database file, and a people table made through TABSTable.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/components/ABSAdvDefs.h"
#include "db/components/ABSDatabase.h"
#include "db/components/ABSLocalEngine.h"
#include "db/components/ABSTable.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/tests/DiskFileTestUtil.h"
#include "platform/rtl/Variant.h"

namespace qd4::comptest {

// The database of a test: "MEMORY", or the file t.zdb of a private folder
// under the name "TestDB".
struct TDatabaseFixture {
  disktest::TTempDir Dir;
  std::unique_ptr<TABSDatabase> Db;
  bool OnFile;

  explicit TDatabaseFixture(bool File) : OnFile(File) {
    InitLocalEngine();
    Db = std::make_unique<TABSDatabase>();
    if (File) {
      Db->SetDatabaseName(u"TestDB");
      Db->SetDatabaseFileName(Dir.UPath("t.zdb"));
      Db->CreateDatabase();
    } else {
      Db->SetDatabaseName(u"MEMORY");
    }
    Db->Open();
  }
  ~TDatabaseFixture() {
    if (!OnFile && Db->Connected()) {
      // The memory database lives as long as the process: leave it empty.
      std::vector<UnicodeString> tables;
      Db->Handle()->GetTablesList(tables);
      for (const UnicodeString& t : tables) {
        TABSTable x;
        x.SetDatabaseName(Name());
        x.SetTableName(t);
        try {
          x.DeleteTable();
        } catch (...) {
        }
      }
    }
  }
  UnicodeString Name() const { return Db->DatabaseName(); }
};

// people(id INTEGER, name VARCHAR(20), score DOUBLE, born DATE, note MEMO)
// with the primary index pk(id) and byname(name) ignoring case.
inline void CreatePeople(const UnicodeString& DatabaseName, const UnicodeString& Table = u"people") {
  TABSTable t;
  t.SetDatabaseName(DatabaseName);
  t.SetTableName(Table);
  TABSAdvFieldDefs& f = *t.AdvFieldDefs();
  f.Add(u"id", aftInteger, 0, true);
  f.Add(u"name", aftString, 20);
  f.Add(u"score", aftDouble);
  f.Add(u"born", aftDate);
  f.Add(u"note", aftMemo);
  t.AdvIndexDefs()->Add(u"pk", u"id", ixPrimary | ixUnique);
  t.AdvIndexDefs()->Add(u"byname", u"name", ixCaseInsensitive);
  t.CreateTable();
}

// Rows (id, name, score); born and note stay null.
struct TPerson {
  int32_t Id;
  const char16_t* Name;
  double Score;
};

inline void AddPeople(TABSTable& t, std::initializer_list<TPerson> Rows) {
  for (const TPerson& p : Rows) {
    t.Append();
    t.FieldByName(u"id")->SetAsInteger(p.Id);
    t.FieldByName(u"name")->SetAsString(p.Name);
    t.FieldByName(u"score")->SetAsFloat(p.Score);
    t.Post();
  }
}

// A new multi-user database file holding the people table with these rows,
// for tests where several sessions or processes share one file.
inline void MakeSharedPeopleFile(const UnicodeString& File, std::initializer_list<TPerson> Rows) {
  TABSDatabase maker;
  maker.SetDatabaseName(u"maker");
  maker.SetDatabaseFileName(File);
  maker.CreateDatabase();
  maker.SetMultiUser(true);
  maker.Open();
  CreatePeople(u"maker");
  TABSTable t;
  t.SetDatabaseName(u"maker");
  t.SetTableName(u"people");
  t.Open();
  AddPeople(t, Rows);
}

// The ids of the records from the current one to the end.
inline std::vector<int32_t> IdsFromHere(TABSTable& t) {
  std::vector<int32_t> r;
  for (; !t.Eof(); t.Next()) r.push_back(t.FieldByName(u"id")->AsInteger());
  return r;
}

inline std::vector<int32_t> AllIds(TABSTable& t) {
  t.First();
  return IdsFromHere(t);
}

}  // namespace qd4::comptest
