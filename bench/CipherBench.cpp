// Page encryption against the same data in a clear file, per cipher, in one run.
//
// A clear file and one file per cipher (0 Rijndael_128 .. 7 Square) get the same
// contacts (ContactGenerator.h) in the Contacts schema with its four
// case-insensitive indexes, and run, with flushing off (TTesFlushMode::Off, so
// that the device's flush time does not swamp the cipher's):
//   list    "SELECT * FROM CONTACTS ORDER BY COMPANYORNAME", read to the end
//   search  the contact search over all four fields with a two-letter text (as
//           bench_SqlBench runs it), read to the end
//   insert  10,000 inserts into a new file, each its own commit
// and, for Rijndael_128 only, the inserts again with flushing on (noisy: the
// device's flushes dominate). Each query runs on a freshly opened file, so that
// its pages are read from the file and decrypted, not taken from the page cache
// of an earlier query; the figure is the best of ZINDO_BENCH_REPEAT (3) runs,
// the open not counted. Every line prints the encrypted and the clear figure and
// the ratio encrypted / clear; a last line says whether Rijndael_128 (AES-128)
// stays within 1.15x of the clear file on every workload.
//
// The run also checks that each encrypted file does not show a street name of
// the contacts in its bytes, and that every file returns the same row counts.
//
// ZINDO_BENCH_ROWS (100000), ZINDO_BENCH_SINGLE (10000), ZINDO_BENCH_REPEAT (3)
// scale the runs; ZINDO_BENCH_CIPHERS (e.g. "0" or "0 3") picks ciphers and
// ZINDO_BENCH_FLUSHED=0 leaves out the flushed inserts.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/TessaralBench.h"
#include "engine/storage/Ciphers.h"

namespace {

using namespace engine;
using namespace bench;

size_t RowCount() { return Setting("ZINDO_BENCH_ROWS", 100000); }
size_t SingleCount() { return Setting("ZINDO_BENCH_SINGLE", 10000); }
size_t RepeatCount() { return std::max<size_t>(1, Setting("ZINDO_BENCH_REPEAT", 3)); }
// ZINDO_BENCH_FLUSHED=0 leaves out the flushed inserts (minutes on a slow device).
bool Flushed() { return Setting("ZINDO_BENCH_FLUSHED", 1) != 0; }
bool CipherWanted(int cipherNo) {
  const char* only = std::getenv("ZINDO_BENCH_CIPHERS");
  if (!only || !*only) return true;
  std::string list = std::string(" ") + only + " ";
  for (char& ch : list) ch = ch == ',' ? ' ' : ch;
  return list.find(" " + std::to_string(cipherNo) + " ") != std::string::npos;
}

// The same generator and seeds as bench_SqlBench.
std::vector<TContact>& Contacts() {
  static std::vector<TContact> contacts = MakeContacts(RowCount(), 20241218);
  return contacts;
}
std::vector<TContact>& Singles() {
  static std::vector<TContact> contacts = MakeContacts(SingleCount(), 7);
  return contacts;
}

const char* kListQuery = "SELECT * FROM CONTACTS ORDER BY COMPANYORNAME";
const char* kSearchQuery =
    "SELECT * FROM CONTACTS WHERE (UPPER(COMPANYORNAME) LIKE UPPER('%an%')) OR (UPPER(STREET) LIKE UPPER('%an%')) "
    "OR (UPPER(ZIPCODE) LIKE UPPER('%an%')) OR (UPPER(PLACE) LIKE UPPER('%an%')) ORDER BY COMPANYORNAME";
const char* kPassword = "a bench password, long enough 4 ciphers";
constexpr int kClear = -1;

const std::string& RunFolder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "zindo-cipherbench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    return pattern;
  }();
  return folder;
}
std::string FileOf(int cipherNo, const char* what) {
  return RunFolder() + "/" + (cipherNo == kClear ? std::string("clear") : "cipher" + std::to_string(cipherNo)) + "-" +
         what + ".tdb";
}
std::string NameOf(int cipherNo) {
  return cipherNo == kClear ? "clear" : TesCipherInfo(static_cast<uint8_t>(cipherNo))->Name;
}

// One open database file, clear (kClear) or encrypted with a cipher.
class TDatabase : public TTessaralBench {
 public:
  TDatabase(const std::string& file, int cipherNo, bool create, TTesFlushMode flush)
      : TTessaralBench(file, create, flush, PasswordOf(cipherNo)) {}

 private:
  static TTesPassword PasswordOf(int cipherNo) {
    if (cipherNo == kClear) return {};
    return TTesPassword{kPassword, static_cast<uint8_t>(cipherNo)};
  }
};

struct TFigures {
  double List = 0, Search = 0, Insert = 0, InsertFlushed = 0;
  size_t ListRows = 0, SearchRows = 0;
  bool Plain = false;  // a street name readable in the file's bytes
};

bool FileShows(const std::string& file, const std::string& text) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes.find(text) != std::string::npos;
}

// The best of RepeatCount() runs of a query, each on a freshly opened file.
double BestQuery(const std::string& file, int cipherNo, const char* query, size_t& rows) {
  double best = std::numeric_limits<double>::max();
  for (size_t r = 0; r < RepeatCount(); ++r) {
    TDatabase db(file, cipherNo, false, TTesFlushMode::Off);
    best = std::min(best, Time([&] { rows = db.ReadAll(query); }));
  }
  return best;
}

TFigures Measure(int cipherNo, bool flushed) {
  TFigures f;
  const std::string data = FileOf(cipherNo, "data");
  { TDatabase(data, cipherNo, true, TTesFlushMode::Off).InsertInTransaction(Contacts()); }
  f.Plain = FileShows(data, "Prinsengracht");
  f.List = BestQuery(data, cipherNo, kListQuery, f.ListRows);
  f.Search = BestQuery(data, cipherNo, kSearchQuery, f.SearchRows);
  std::filesystem::remove(data);
  const std::string singles = FileOf(cipherNo, "singles");
  {
    TDatabase db(singles, cipherNo, true, TTesFlushMode::Off);
    f.Insert = Time([&] { db.Insert(Singles()); });
  }
  if (flushed) {
    TDatabase db(singles, cipherNo, true, TTesFlushMode::Full);
    f.InsertFlushed = Time([&] { db.Insert(Singles()); });
  }
  std::filesystem::remove(singles);
  return f;
}

void Line(int cipherNo, const char* title, double encrypted, double clear, const char* note = "") {
  std::printf("%d %-13s %-36s encrypted %8.3f s, clear %8.3f s, ratio %.2f%s\n", cipherNo, NameOf(cipherNo).c_str(),
              title, encrypted, clear, clear > 0 ? encrypted / clear : 0.0, note);
}

}  // namespace

int main() {
  Contacts();
  Singles();
  std::printf("rows: %zu, single-commit inserts: %zu, best of %zu per query, flushing off unless said\n", RowCount(),
              SingleCount(), RepeatCount());
  std::fflush(stdout);
  const TFigures clear = Measure(kClear, Flushed());
  std::vector<std::pair<int, TFigures>> encrypted;
  for (int c = 0; c < kTesCipherCount; ++c) {
    if (CipherWanted(c)) encrypted.emplace_back(c, Measure(c, c == 0 && Flushed()));
  }
  std::printf("clear file: list %.3f s (%zu rows), search %.3f s (%zu rows), inserts %.3f s, flushed %.3f s\n",
              clear.List, clear.ListRows, clear.Search, clear.SearchRows, clear.Insert, clear.InsertFlushed);
  bool sound = clear.Plain;
  if (!clear.Plain) std::printf("warning: the clear file does not show its street names\n");
  for (const auto& [c, f] : encrypted) {
    Line(c, "list query read to the end", f.List, clear.List);
    Line(c, "search query read to the end", f.Search, clear.Search);
    Line(c, "inserts, one commit each", f.Insert, clear.Insert);
    if (c == 0 && Flushed())
      Line(c, "inserts, one commit each (flush on)", f.InsertFlushed, clear.InsertFlushed, "  [noisy]");
    if (f.Plain) std::printf("warning: the %s file shows a street name in its bytes\n", NameOf(c).c_str());
    if (f.ListRows != clear.ListRows || f.SearchRows != clear.SearchRows) {
      std::printf("warning: %s read %zu / %zu rows, the clear file %zu / %zu\n", NameOf(c).c_str(), f.ListRows,
                  f.SearchRows, clear.ListRows, clear.SearchRows);
    }
    sound = sound && !f.Plain;
  }
  for (const auto& [c, f] : encrypted) {
    if (c != 0) continue;
    const double worst = std::max({f.List / clear.List, f.Search / clear.Search, f.Insert / clear.Insert});
    std::printf("goal: Rijndael_128 (AES-128) at most 1.15x the clear file (flush off): %s (worst ratio %.2f)\n",
                worst <= 1.15 ? "met" : "MISSED", worst);
  }
  std::filesystem::remove_all(RunFolder());
  return sound ? 0 : 1;
}
