// SQL text end to end: one deterministic workload through `zevsql --batch`
// (one process, statements over a pipe, both processes on one CPU) and
// through SQLite's prepared statements, in memory and on file, every result
// set compared as sorted text; the point lookup and the index range send
// another key in every statement (SQLite's bound into one prepared
// statement).  One line per query, size and storage:
//   query/rows/storage <TAB> our seconds <TAB> sqlite <TAB> sqlite seconds <TAB> ratio (ours / sqlite)
// Arguments: the order counts (default 1000 10000 100000), --memory or
// --file for one storage only, --runs=N (best of N, default 3), --zevsql=PATH
// (default: zevsql beside this program), --dir=PATH for the files,
// --no-pin to leave both processes to the scheduler.
// Both processes run on the one CPU this program starts on: a statement
// written to the pipe then switches straight to zevsql and its answer
// straight back, where on separate CPUs each side waits for its idle CPU to
// wake (tens of microseconds on a virtual machine, more than many whole
// statements at 10^3) and may wake on another CPU with cold caches.
// The point lookup and the index range send another key with every
// statement, as a caller looking up one thing after another does: ours as
// SQL text with the key in it, SQLite through one prepared statement with
// the key bound; their seconds are per statement, over kKeyedStatements
// statements a run.  Ours are sent as one batch (every statement of the run
// written, then every answer read), so the pipe's round trip between the
// two processes is paid once a run, not once a statement; the lines
// point_rt/... and range_rt/... give the same statements sent one at a
// time, each answer awaited before the next is written (the measure before
// the batch streamed), against the same SQLite seconds.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Peers.h"
#include "Scale.h"

using namespace sqltext;

namespace {

std::string Date(int day) {  // day 0 = 2020-01-01, within 2020-2023
  static const int len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int y = 2020 + (day / 336) % 4, rest = day % 336, m = 0;
  while (rest >= len[m]) rest -= len[m++];
  char b[40];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", y, m + 1, rest + 1);
  return b;
}

// The rows, as SQL value lists per table (text, NULL as NULL).
struct TData {
  std::vector<std::string> Customers, Orders, Items;
  std::vector<std::string> CustomersLite, OrdersLite, ItemsLite;
};

TData MakeData(int n) {
  TData d;
  TRand r;
  const int customers = std::max(10, n / 10);
  static const char* cities[] = {"'Omsk'", "'Tver'", "'Perm'", "'Kursk'", "NULL"};
  for (int i = 1; i <= customers; ++i) {
    const std::string v = std::to_string(i) + ", 'cust" + std::to_string(i) + "', " + cities[r.Next(5)] + ", " +
                          std::to_string(1 + r.Next(3));
    d.Customers.push_back(v);
    d.CustomersLite.push_back(v);
  }
  for (int i = 1; i <= n; ++i) {
    const std::string head =
        std::to_string(i) + ", " + std::to_string(1 + r.Next(customers)) + ", " + std::to_string(r.Next(10000)) + ", ";
    const std::string date = "'" + Date(int(r.Next(1344))) + "'";
    const std::string tail = ", " + std::to_string(r.Next(4));
    d.Orders.push_back(head + "CAST(" + date + " AS DATE)" + tail);
    d.OrdersLite.push_back(head + date + tail);
    for (int k = 0; k < 3; ++k) {
      const std::string v = std::to_string(i) + ", 'sku" + std::to_string(r.Next(500)) + "', " +
                            std::to_string(1 + r.Next(5)) + ", " + std::to_string(1 + r.Next(900));
      d.Items.push_back(v);
      d.ItemsLite.push_back(v);
    }
  }
  return d;
}

const char* const kSchema[] = {
    "CREATE TABLE customers (id INTEGER, name VARCHAR(20), city VARCHAR(20), tier INTEGER, PRIMARY KEY (id))",
    "CREATE TABLE orders (id INTEGER, cust_id INTEGER, amount INTEGER, odate DATE, status INTEGER, PRIMARY KEY (id))",
    "CREATE INDEX orders_cust ON orders (cust_id)",
    "CREATE TABLE items (order_id INTEGER, sku VARCHAR(10), qty INTEGER, price INTEGER)",
    "CREATE INDEX items_order ON items (order_id)",
    "CREATE TABLE orders2 (id INTEGER, cust_id INTEGER, amount INTEGER, odate DATE, status INTEGER)",
};

struct TQuery {
  const char* Name;
  std::string Ours, Lite;  // Lite empty: the same text
  bool Change = false;     // run once; then Check compared
  std::string Check = {};
  // Keyed: "?1" in the text stands for a key, "?2" for the key + 20; ours
  // gets the numbers written in, SQLite binds them.
  bool Keyed = false;
};

// Enough that a run lasts milliseconds: the batch's one round trip between
// the processes (tens of microseconds with the wake-ups) and the timer's
// grain then move a statement's figure by a few percent, not by half of
// SQLite's microsecond or two.
constexpr int kKeyedStatements = 1000;

// The key of the k-th keyed statement: spread over 1 .. Customers - 20.
int64_t KeyOf(int k, int Customers) { return 1 + (int64_t(k) * 7919) % std::max(1, Customers - 20); }

std::string WithKey(const std::string& Text, int64_t Key) {
  std::string r;
  for (size_t i = 0; i < Text.size(); ++i)
    if (Text[i] == '?' && i + 1 < Text.size() && (Text[i + 1] == '1' || Text[i + 1] == '2')) {
      r += std::to_string(Text[i + 1] == '1' ? Key : Key + 20);
      ++i;
    } else {
      r += Text[i];
    }
  return r;
}

std::vector<TQuery> Queries(int n) {
  (void)n;
  return {
      {"point", "SELECT name, city, tier FROM customers WHERE id = ?1", "", false, "", true},
      {"range", "SELECT id, amount FROM orders WHERE cust_id BETWEEN ?1 AND ?2", "", false, "", true},
      {"top", "SELECT TOP 10 id, amount FROM orders WHERE status = 2 ORDER BY amount DESC, id",
       "SELECT id, amount FROM orders WHERE status = 2 ORDER BY amount DESC, id LIMIT 10"},
      {"having", "SELECT cust_id, COUNT(*), SUM(amount) FROM orders GROUP BY cust_id HAVING COUNT(*) > 14", ""},
      {"join_group",
       "SELECT c.tier, COUNT(*), SUM(o.amount) FROM customers c JOIN orders o ON o.cust_id = c.id GROUP BY c.tier", ""},
      {"left_join", "SELECT c.id, COUNT(o.id) FROM customers c LEFT JOIN orders o ON o.cust_id = c.id GROUP BY c.id",
       ""},
      {"three_way",
       "SELECT c.tier, SUM(i.qty) FROM customers c JOIN orders o ON o.cust_id = c.id JOIN items i ON "
       "i.order_id = o.id WHERE o.status = 1 GROUP BY c.tier",
       ""},
      {"in_subquery", "SELECT COUNT(*) FROM orders WHERE cust_id IN (SELECT id FROM customers WHERE tier = 3)", ""},
      {"exists",
       "SELECT COUNT(*) FROM customers c WHERE EXISTS (SELECT * FROM orders o WHERE o.cust_id = c.id AND "
       "o.amount > 9900)",
       ""},
      {"scalar",
       "SELECT c.id, (SELECT MAX(amount) FROM orders o WHERE o.cust_id = c.id) FROM customers c WHERE c.id < 40", ""},
      // INTERSECT first: here it binds closer, SQLite reads left to right, so
      // only this order means the same to both.
      {"set_ops",
       "SELECT cust_id FROM orders WHERE amount > 5000 INTERSECT SELECT id FROM customers WHERE tier = 1 "
       "UNION SELECT cust_id FROM orders WHERE status = 1 EXCEPT SELECT id FROM customers WHERE city = 'Omsk'",
       ""},
      {"distinct", "SELECT DISTINCT city FROM customers ORDER BY city", ""},
      {"strings", "SELECT UPPER(name), LENGTH(name) FROM customers WHERE name LIKE 'cust1%'", ""},
      {"case",
       "SELECT id, CASE WHEN amount > 5000 THEN 'big' ELSE 'small' END, COALESCE(odate, odate) FROM orders "
       "WHERE id <= 200",
       ""},
      {"date_part", "SELECT EXTRACT(MONTH FROM odate) AS m, COUNT(*) FROM orders GROUP BY m",
       "SELECT CAST(strftime('%m', odate) AS INTEGER) AS m, COUNT(*) FROM orders GROUP BY m"},
      {"update", "UPDATE orders SET amount = amount + 1 WHERE status = 3", "", true,
       "SELECT status, COUNT(*), SUM(amount) FROM orders GROUP BY status"},
      {"delete", "DELETE FROM items WHERE qty = 1", "", true, "SELECT qty, COUNT(*) FROM items GROUP BY qty"},
      {"insert_select", "INSERT INTO orders2 SELECT * FROM orders WHERE status = 2", "", true,
       "SELECT COUNT(*), SUM(amount) FROM orders2"},
  };
}

void Load(TZevsql& Z, TLite& L, const TData& D) {
  L.Exec("BEGIN");
  for (const char* s : kSchema) {
    Z.Run(s);
    L.Exec(s);
  }
  auto fill = [&](const char* Table, const std::vector<std::string>& Ours, const std::vector<std::string>& Lite) {
    for (size_t i = 0; i < Ours.size(); i += 500) {
      const size_t e = std::min(Ours.size(), i + 500);
      Z.Run(std::string("INSERT INTO ") + Table + " VALUES " + Values(Ours, i, e));
      L.Exec(std::string("INSERT INTO ") + Table + " VALUES " + Values(Lite, i, e));
    }
  };
  fill("customers", D.Customers, D.CustomersLite);
  fill("orders", D.Orders, D.OrdersLite);
  fill("items", D.Items, D.ItemsLite);
  L.Exec("COMMIT");
}

}  // namespace

// The options, then each workload in the order of the documented table: one
// function, read top to bottom like the table it prints.
int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--lite-child") return RunLiteChild(argc, argv);
  std::vector<int> sizes;
  bool memory = true, file = true;
  int runs = 3;
  bool pin = true;
  bool scale = false;
  std::string dir = std::filesystem::temp_directory_path().string();
  std::string zevsql = (std::filesystem::path(argv[0]).parent_path() / "zevsql").string();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--memory") file = false;
    else if (a == "--file") memory = false;
    else if (a.rfind("--runs=", 0) == 0) runs = std::max(1, std::atoi(a.c_str() + 7));
    else if (a.rfind("--zevsql=", 0) == 0) zevsql = a.substr(9);
    else if (a.rfind("--dir=", 0) == 0) dir = a.substr(6);
    else if (a == "--no-pin") pin = false;
    else if (a == "--scale") scale = true;
    else sizes.push_back(std::atoi(a.c_str()));
  }
  if (scale) return RunScale(argc, argv, zevsql);
  if (sizes.empty()) sizes = {1000, 10000, 100000};
  if (pin) PinToThisCpu();
  int mismatches = 0;
  try {
    for (int n : sizes)
      for (int onFile = 0; onFile < 2; ++onFile) {
        if ((onFile && !file) || (!onFile && !memory)) continue;
        const std::string storage = onFile ? "file" : "memory";
        const std::string ours = dir + "/bench_sqltext_" + std::to_string(getpid()) + ".zdb";
        const std::string lite = dir + "/bench_sqltext_" + std::to_string(getpid()) + ".sqlite";
        std::filesystem::remove(ours);
        std::filesystem::remove(lite);
        {
          TZevsql z(zevsql, onFile ? ours : "MEMORY");
          TLite l(onFile ? lite : ":memory:");
          Load(z, l, MakeData(n));
          for (const TQuery& q : Queries(n)) {
            const std::string liteSql = q.Lite.empty() ? q.Ours : q.Lite;
            double best = 1e30, bestLite = 1e30, bestTrip = 1e30;
            TRows a, b, trip;
            if (q.Keyed) {
              const int customers = std::max(10, n / 10);
              TLite::TPrepared p;
              l.Prepare(liteSql, p);
              for (int r = 0; r < runs; ++r) {
                TRows x, y, w;
                std::vector<std::string> texts;
                for (int k = 0; k < kKeyedStatements; ++k)
                  texts.push_back(WithKey(q.Ours, KeyOf(r * kKeyedStatements + k, customers)));
                double t = Now();
                z.RunBatch(texts, x);
                best = std::min(best, (Now() - t) / kKeyedStatements);
                t = Now();
                for (const std::string& text : texts) {
                  TRows part = z.Run(text);
                  w.insert(w.end(), part.begin(), part.end());
                }
                bestTrip = std::min(bestTrip, (Now() - t) / kKeyedStatements);
                t = Now();
                for (int k = 0; k < kKeyedStatements; ++k) {
                  const int64_t key = KeyOf(r * kKeyedStatements + k, customers);
                  l.RunBound(p, key, y, key + 20);
                }
                bestLite = std::min(bestLite, (Now() - t) / kKeyedStatements);
                a = std::move(x);
                b = std::move(y);
                trip = std::move(w);
              }
            }
            for (int r = 0; r < (q.Keyed ? 0 : q.Change ? 1 : runs); ++r) {
              double t = Now();
              TRows x = z.Run(q.Ours);
              best = std::min(best, Now() - t);
              t = Now();
              TRows y = l.Run(liteSql, q.Change);
              bestLite = std::min(bestLite, Now() - t);
              a = std::move(x);
              b = std::move(y);
            }
            if (q.Change) {
              // A change is compared by what the tables hold after it.
              a = z.Run(q.Check);
              b = l.Run(q.Check, false);
            }
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            std::sort(trip.begin(), trip.end());
            auto line = [&](const std::string& Name, double Ours, bool Same) {
              if (!Same) ++mismatches;
              std::printf("%s/%d/%s\t%.9f\t%s\t%.9f\t%.2f%s\n", Name.c_str(), n, storage.c_str(), Ours, "sqlite",
                          bestLite, bestLite > 0 ? Ours / bestLite : 0.0, Same ? "" : "\tMISMATCH");
            };
            line(q.Name, best, a == b);
            if (q.Keyed) line(std::string(q.Name) + "_rt", bestTrip, trip == b);
            std::fflush(stdout);
          }
        }
        std::filesystem::remove(ours);
        std::filesystem::remove(lite);
      }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_sqltext: %s\n", e.what());
    return 1;
  }
  return mismatches ? 2 : 0;
}
