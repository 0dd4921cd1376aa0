// Client dataset benchmark: appending, walking, Locate with and without an
// index, filters as text and as an event, sorting and the data packet.
//
// The table:
//   ID INTEGER (1..n, shuffled), NAME STRING(20) ("name" + ID), GRP INTEGER
//   (ID mod 100), AMOUNT FLOAT, WHEN DATE
// per size: appending the rows, walking them reading two fields, Locate by
// ID without an index (a walk) and with IndexFieldNames = ID (a binary
// search), Locate by NAME, a 1% filter as text and as OnFilterRecord,
// sorting by NAME, and saving and loading the data packet.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <random>
#include <vector>

#include "platform/data/ClientDataSet.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/NumConvert.h"

using namespace qd4;

namespace {

// Runs f once and returns elapsed time from a steady clock, which adjustments of the system time
// do not disturb.
double Seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The last column is microseconds per operation: 2 s over 200 locates prints 10000.000, whatever
// the number of rows.
void Report(const char* workload, int rows, double seconds, int64_t ops) {
  std::printf("%s\t%d\t%.4f\t%.3f\n", workload, rows, seconds, seconds * 1e6 / double(ops));
}

// Ends the process with code 1, also from inside a timed lambda, so a workload with a wrong result
// prints no figure of its own.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "bench_cds: %s\n", what);
  std::exit(1);
}

// Runs the workloads in a fixed order on one data set; each relies on the index and filter state
// the previous one left. rows must be at least 1, as the random keys are drawn modulo rows.
void Run(int rows) {
  TClientDataSet cds;
  cds.FieldDefs()->Add(u"ID", ftInteger);
  cds.FieldDefs()->Add(u"NAME", ftString, 20);
  cds.FieldDefs()->Add(u"GRP", ftInteger);
  cds.FieldDefs()->Add(u"AMOUNT", ftFloat);
  cds.FieldDefs()->Add(u"WHEN", ftDate);
  cds.CreateDataSet();
  std::vector<int> ids(static_cast<size_t>(rows));
  std::iota(ids.begin(), ids.end(), 1);
  std::mt19937 rng(42);
  std::shuffle(ids.begin(), ids.end(), rng);
  // The fields are looked up once here, which keeps the search by name out of the timed loops.
  TField* fId = cds.FieldByName(u"ID");
  TField* fName = cds.FieldByName(u"NAME");
  TField* fGrp = cds.FieldByName(u"GRP");
  TField* fAmount = cds.FieldByName(u"AMOUNT");
  TField* fWhen = cds.FieldByName(u"WHEN");
  const TDateTime day0 = EncodeDate(2024, 1, 1);
  Report("append", rows, Seconds([&] {
           cds.DisableControls();
           for (int id : ids) {
             cds.Append();
             fId->SetAsInteger(id);
             // All columns follow from the ID, so later steps can compute what to expect: ID 250
             // gets name250, group 50, amount 62.5 and the date 250 days after day0.
             fName->SetAsString(u"name" + IntToStr(id));
             fGrp->SetAsInteger(id % 100);
             fAmount->SetAsFloat(id * 0.25);
             fWhen->SetAsDateTime(day0 + id % 365);
             cds.Post();
           }
           cds.EnableControls();
         }),
         rows);

  int64_t sum = 0;
  Report("walk, two fields a row", rows, Seconds([&] {
           for (cds.First(); !cds.Eof(); cds.Next()) sum += fId->AsInteger() + int64_t(fName->AsAnsiString().size());
         }),
         rows);
  // IDs start at 1, so a zero sum means that no row was read. Using the sum also keeps the reads
  // from being dropped as unused.
  if (sum == 0) Fail("walk read nothing");

  std::vector<int> keys(200);
  // Draws lie in 1..rows and may repeat, so each of them names an existing ID and a missed locate
  // is an error.
  for (int& k : keys) k = 1 + int(rng() % unsigned(rows));
  Report("locate ID, no index (per locate)", rows, Seconds([&] {
           for (int k : keys)
             if (!cds.Locate(u"ID", Variant(k), 0)) Fail("locate missed");
         }),
         int64_t(keys.size()));
  Report("locate NAME, no index (per locate)", rows, Seconds([&] {
           for (int k : keys)
             if (!cds.Locate(u"NAME", Variant(u"name" + IntToStr(k)), 0)) Fail("locate missed");
         }),
         int64_t(keys.size()));
  // Setting the index fields is what gets timed as the sort. The ID order stays active for the
  // indexed locates below.
  Report("sort by ID (per row)", rows, Seconds([&] { cds.SetIndexFieldNames(u"ID"); }), rows);
  // Fifty times as many keys as for the walks, since a binary search takes far less time per
  // locate.
  std::vector<int> many(10000);
  for (int& k : many) k = 1 + int(rng() % unsigned(rows));
  Report("locate ID, indexed (per locate)", rows, Seconds([&] {
           for (int k : many)
             if (!cds.Locate(u"ID", Variant(k), 0)) Fail("locate missed");
         }),
         int64_t(many.size()));
  Report("sort by NAME (per row)", rows, Seconds([&] { cds.SetIndexFieldNames(u"NAME"); }), rows);
  // Drops the NAME order, so both filters run without index fields set.
  cds.SetIndexFieldNames(u"");

  int shown = 0;
  Report("filter text GRP = 7 (per row)", rows, Seconds([&] {
           cds.SetFilter(u"GRP = 7");
           cds.SetFiltered(true);
           // The count is read inside the timed part, so the filtering is measured whether it
           // happens on activation or on counting.
           shown = cds.RecordCount();
         }),
         rows);
  if (shown != rows / 100 + (rows % 100 > 7 ? 1 : 0)) Fail("the filter showed a wrong count");
  // The text filter is switched off and emptied before the event is installed; otherwise the next
  // figure would include both.
  cds.SetFiltered(false);
  cds.SetFilter(u"");
  cds.SetOnFilterRecord(TFilterRecordEvent([&](TDataSet*, bool& accept) { accept = fGrp->AsInteger() == 7; }, nullptr));
  Report("filter event GRP = 7 (per row)", rows, Seconds([&] {
           cds.SetFiltered(true);
           shown = cds.RecordCount();
         }),
         rows);
  cds.SetFiltered(false);
  // Removes the handler, so the packet is saved from a set with no filter of either kind.
  cds.SetOnFilterRecord(TFilterRecordEvent());

  std::vector<uint8_t> packet;
  Report("save packet (per row)", rows, Seconds([&] { packet = cds.SavePacket(); }), rows);
  // Gets no field definitions here, so its structure has to come from the packet along with the
  // rows. The check below compares the number of rows, not their values.
  TClientDataSet back;
  Report("load packet (per row)", rows, Seconds([&] { back.LoadPacket(packet.data(), packet.size()); }), rows);
  if (back.RecordCount() != rows) Fail("packet lost rows");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  // Each argument is one table size, run in the order given; without arguments a single run of
  // 100000 rows is made.
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes.push_back(100000);
  try {
    for (int n : sizes) Run(n);
  } catch (const Exception& e) {
    std::fprintf(stderr, "bench_cds: %s\n", e.what());
    return 1;
  }
  return 0;
}
