// SQL expressions through the local cursor over a memory table
//   t(id INTEGER unique key, grp INTEGER indexed (id mod 100), v DOUBLE,
//     name VARCHAR(20))
// per table size: parsing a filter, counting the rows of a filtered view
// without a usable index (the SQL filter against the same test as a record
// callback), counting a 1% view through an index bound against the same
// condition written so that no index serves it, and Locate by key.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/components/ABSLocalEngine.h"
#include "db/sql/ABSExpressions.h"
#include "db/storage/cursors/ABSRecordBitmap.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/engines/ABSLocalCursor.h"

using namespace qd4;

namespace {

// These counts do not grow with the table, so the time per operation can be compared between
// sizes.
constexpr int kParses = 10000;
constexpr int kLocates = 10000;

double Seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Only ops divides the time; rows is just printed. For example, 0.02 s over 10000 operations gives
// 2.000 microseconds.
void Report(const char* workload, int64_t rows, double seconds, int64_t ops) {
  std::printf("%s\t%lld\t%.4f\t%.3f\n", workload, static_cast<long long>(rows), seconds, seconds * 1e6 / double(ops));
}

// All workloads of one size share this table and cursor, so each has to leave the cursor
// unfiltered for the next.
void Run(int64_t rows) {
  InitLocalEngine();
  TABSLocalSession session;
  session.FDatabaseName = u"MEMORY";
  session.SetConnected(true);
  TABSLocalCursor c;
  c.FSession = &session;
  c.FTableName = u"bench_sqlexpr";
  TABSFieldDefs f;
  // The position in this list is the field number passed to SetFieldData and GetFieldData: id 0,
  // grp 1, v 2, name 3.
  const struct {
    const char16_t* Name;
    TABSAdvancedFieldType Type;
    int32_t Size;
  } cols[] = {{u"id", aftInteger, 0}, {u"grp", aftInteger, 0}, {u"v", aftDouble, 0}, {u"name", aftString, 20}};
  for (const auto& col : cols) {
    auto* d = f.AddCreated();
    d->SetName(col.Name);
    d->SetFieldDefDataType(col.Type, col.Size);
  }
  TABSIndexDefs i;
  auto* pk = i.AddCreated();
  pk->SetName(u"pk");
  pk->Unique = true;
  pk->AssignByNames({u"id"}, {u""}, {u""});
  auto* bygrp = i.AddCreated();
  bygrp->SetName(u"bygrp");
  bygrp->AssignByNames({u"grp"}, {u""}, {u""});
  TABSConstraintDefs k;
  c.CreateTable(f, i, k);
  TABSFieldDefs none;
  TABSIndexDefs noIndexes;
  c.OpenTableByFieldDefs(none, noIndexes, k);
  uint8_t* buf = c.AllocateRecordBuffer();
  // InternalPost is given no buffer, so the one filled below has to be the cursor's current
  // record.
  c.FCurrentRecordBuffer = buf;
  for (int32_t id = 0; id < rows; ++id) {
    c.InternalInitRecord(buf, true);
    // Each group gets one row in a hundred: ids 7, 107 and 207 all have grp 7.
    const int32_t g = id % 100;
    const double v = double((id * 7919) % 1000) / 1000.0;
    const std::string name = "n" + std::to_string(id);
    c.SetFieldData(0, &id, buf);
    c.SetFieldData(1, &g, buf);
    c.SetFieldData(2, &v, buf);
    c.SetFieldData(3, name.c_str(), buf);
    c.InternalPost(true);
    // A failed post shows in FErrorCode; going on would measure a table that is short of rows.
    if (c.FErrorCode != 0) throw std::runtime_error("insert failed");
  }

  // Collects something from every workload and is tested at the end, so that the compiler cannot
  // drop the work as unused.
  int64_t sink = 0;
  Report("parse filter", rows, Seconds([&] {
           for (int n = 0; n < kParses; ++n) {
             TABSSQLExpression e;
             e.ParseForFilter(&c, u"grp = 7 AND v > 0.5 AND (name LIKE 'n1%' OR id BETWEEN 10 AND 20)", false, false);
             sink += e.IsEmpty() ? 0 : 1;
           }
         }),
         kParses);

  // The time covers setting the filter, counting and removing it again.
  auto count = [&](const char16_t* filter) {
    c.ActivateFilters(filter, false, false);
    sink += c.GetRecordCount();
    c.DeactivateFilters();
  };
  Report("scan, SQL filter", rows, Seconds([&] { count(u"v > 0.5 AND name LIKE 'n1%'"); }), rows);
  Report("scan, record callback", rows, Seconds([&] {
           // The same test as the SQL filter: LIKE 'n1%' comes down to the first two characters.
           // The name buffer holds 20 characters and a terminator.
           c.FilterRecord = [&](const uint8_t* rec, void*) {
             double v = 0;
             char name[21] = {};
             c.GetFieldData(2, &v, rec);
             c.GetFieldData(3, name, rec);
             return v > 0.5 && name[0] == 'n' && name[1] == '1';
           };
           // The callback is set directly, not through ActivateFilters, so the bitmap is cleared
           // by hand, here against earlier results and below so that the callback's own do not
           // linger.
           if (c.FRecordBitmap) c.FRecordBitmap->Clear();
           sink += c.GetRecordCount();
           c.FilterRecord = nullptr;
           if (c.FRecordBitmap) c.FRecordBitmap->Clear();
         }),
         rows);
  // The divisor is the number of matching rows, 100 of 10000, so the figure is the time per row
  // found.
  Report("1% view, index bound", rows, Seconds([&] { count(u"grp = 7"); }), rows / 100);
  Report("1% view, no index", rows, Seconds([&] { count(u"grp + 0 = 7"); }), rows / 100);
  // The keys jump about the table and all exist: with 10000 rows they run 0, 7919, 5838 and so on.
  Report("locate by key", rows, Seconds([&] {
           for (int n = 0; n < kLocates; ++n)
             sink += c.Locate(u"id", Variant(int32_t((n * 7919) % rows)), false, false);
         }),
         kLocates);

  // The cursor's pointer is cleared as well, so that it does not keep the address of a freed
  // buffer.
  c.FreeRecordBuffer(buf);
  c.FCurrentRecordBuffer = nullptr;
  // The next size creates a table of the same name.
  c.DeleteTable();
  if (sink == 42) std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int64_t> sizes;
  for (int a = 1; a < argc; ++a) sizes.push_back(std::atoll(argv[a]));
  if (sizes.empty()) sizes = {10000, 100000, 1000000};
  try {
    // Sizes run in the order given; the first exception ends the whole run with exit code 1.
    for (int64_t n : sizes) Run(n);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_sqlexpr: %s\n", e.what());
    return 1;
  }
  return 0;
}
