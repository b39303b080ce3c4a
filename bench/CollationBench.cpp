// Compare throughput of the engine's collation (ICU, 8-bit text decoded through the
// code page table) against byte order (std::string::compare) and the C library's
// strcoll in the C.UTF-8 locale, over contact-like names. Prints each run's time
// per comparison and the ratios to the peers at the end.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstring>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/common/Variant.h"
#include "platform/core/CodePage.h"
#include "platform/core/Collation.h"

namespace {

// Names in windows-1252 with shared prefixes, case variants and some accents.
std::vector<std::string> MakeNames(size_t count) {
  // A hex escape swallows each hex digit that follows it. "M\xFCller" ends its escape after FC
  // because l is not a hex digit; a new stem with an accent before a letter from a to f needs its
  // literal split in two.
  static const char* const stems[] = {"Smith",  "smith", "Jansen",   "Janssen", "M\xFCller",    "Mueller",
                                      "O'Neil", "co-op", "\xC9lise", "Elise",   "van der Berg", "Berg"};
  std::mt19937 random(12345);
  std::vector<std::string> names;
  names.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string name = stems[random() % std::size(stems)];
    name += ' ';
    // The tail has 3 to 17 letters, so a name takes from 8 bytes ("Berg", a space and 3 letters)
    // to 30 ("van der Berg", a space and 17).
    const size_t tail = 3 + random() % 15;
    for (size_t j = 0; j < tail; ++j) name += static_cast<char>('a' + random() % 26);
    names.push_back(std::move(name));
  }
  return names;
}

const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = MakeNames(4096);
  return names;
}

// strcoll in a UTF-8 locale needs UTF-8 input, and the single byte FC of the windows-1252 names is
// not valid there. The order of Names() is kept, so an index means the same name in both lists.
std::vector<std::string> Utf8Names() {
  std::vector<std::string> out;
  for (const std::string& name : Names()) out.push_back(platform::AnsiCodePage().ToUtf8(name));
  return out;
}

// Pairs are picked by index: 0 with 1, 1 with 8, 2 with 15. The two indexes differ by 6i + 1,
// which is odd, while the list has 4096 names, so an entry never meets itself. The other
// benchmarks here use the same pairs, which keeps their times comparable.
void BM_CollationWithCase(benchmark::State& state) {
  const auto& names = Names();
  const platform::TCollation& collation = platform::UserCollation();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(collation.CompareAnsi(names[i % names.size()], names[(i * 7 + 1) % names.size()], false));
    ++i;
  }
}
BENCHMARK(BM_CollationWithCase);

// Differs from BM_CollationWithCase only in the last argument, so the gap between the two times is
// the cost of that flag.
void BM_CollationWithoutCase(benchmark::State& state) {
  const auto& names = Names();
  const platform::TCollation& collation = platform::UserCollation();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(collation.CompareAnsi(names[i % names.size()], names[(i * 7 + 1) % names.size()], true));
    ++i;
  }
}
BENCHMARK(BM_CollationWithoutCase);

void BM_CollationWide(benchmark::State& state) {
  // The conversion runs once, before the timed loop, even when the library calls this function
  // again to settle the iteration count. The time therefore leaves out the decoding from 8-bit
  // text.
  static const std::vector<std::u16string> names = [] {
    std::vector<std::u16string> out;
    for (const std::string& name : Names()) out.push_back(platform::AnsiCodePage().ToUtf16(name));
    return out;
  }();
  const platform::TCollation& collation = platform::UserCollation();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(collation.CompareWide(names[i % names.size()], names[(i * 7 + 1) % names.size()], false));
    ++i;
  }
}
BENCHMARK(BM_CollationWide);

void BM_FieldBytes(benchmark::State& state) {
  const auto& names = Names();
  size_t i = 0;
  for (auto _ : state) {
    const std::string& a = names[i % names.size()];
    const std::string& b = names[(i * 7 + 1) % names.size()];
    // The lengths count the terminating null that c_str() supplies: a name of 8 characters is
    // passed as 9 bytes.
    benchmark::DoNotOptimize(engine::CompareBuffers(engine::btString, a.c_str(), int32_t(a.size() + 1), b.c_str(),
                                                    int32_t(b.size() + 1), true));
    ++i;
  }
}
BENCHMARK(BM_FieldBytes);

void BM_PeerByteOrder(benchmark::State& state) {
  const auto& names = Names();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(names[i % names.size()].compare(names[(i * 7 + 1) % names.size()]));
    ++i;
  }
}
BENCHMARK(BM_PeerByteOrder);

void BM_PeerStrcoll(benchmark::State& state) {
  static const std::vector<std::string> names = Utf8Names();
  // strcoll follows LC_COLLATE, and a program starts in the "C" locale, so this has to come before
  // the loop.
  std::setlocale(LC_COLLATE, "C.UTF-8");
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(strcoll(names[i % names.size()].c_str(), names[(i * 7 + 1) % names.size()].c_str()));
    ++i;
  }
}
BENCHMARK(BM_PeerStrcoll);

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Keyed by name, so with repetitions a later run replaces the earlier time. The base class
    // call below still prints the usual table.
    for (const Run& run : runs) FTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    const auto ratio = [&](const char* a, const char* b) {
      const auto ia = FTimes.find(a);
      const auto ib = FTimes.find(b);
      // A benchmark left out by a command line filter has no entry; its ratio is skipped, as is a
      // division by zero.
      if (ia == FTimes.end() || ib == FTimes.end() || ib->second == 0) return;
      std::cout << a << " / " << b << " = " << ia->second / ib->second << "\n";
    };
    ratio("BM_CollationWithCase", "BM_PeerByteOrder");
    ratio("BM_CollationWithCase", "BM_PeerStrcoll");
    ratio("BM_CollationWithoutCase", "BM_PeerStrcoll");
    ratio("BM_FieldBytes", "BM_PeerStrcoll");
  }

 private:
  std::map<std::string, double> FTimes;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The times are gathered while the benchmarks run, so the ratios can only be printed after
  // RunSpecifiedBenchmarks returns.
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
