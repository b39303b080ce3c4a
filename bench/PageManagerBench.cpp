// Pages through the page manager against raw pwrite/pread of the same bytes.
//
// The raw calls are this layer's physical limit: the same 4096-byte pages at
// the same offsets of a file of the same size, with fdatasync where the page
// manager flushes. A commit of the page manager also writes the file header
// twice and the rollback journal, which is the price of an all-or-nothing
// commit. After the runs, each pair is printed as a ratio (page manager time /
// raw time).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/storage/DiskPageManager.h"
#include "engine/storage/PageHeader.h"

namespace {

using namespace engine;

constexpr int kPages = 256;      // pages in the file
constexpr int kPagesPerOp = 32;  // pages written or read per iteration
constexpr uint16_t kPageSize = 4096;

std::string Scratch(const char* leaf) {
  return (std::filesystem::temp_directory_path() / (std::string("tessaral-bench-") + leaf)).string();
}

struct TDatabase {
  explicit TDatabase(bool flush) : Name(Scratch(flush ? "flush.tdb" : "noflush.tdb")) {
    TTesDiskPageManagerSettings settings;
    settings.Flush = flush ? TTesFlushMode::Full : TTesFlushMode::Off;
    Db = std::make_unique<TTesDiskPageManager>(settings);
    Db->CreateDatabaseFile(Name, {}, 4, kPageSize);
    for (int i = 0; i < kPages; ++i) {
      TTesPageGuard page = Db->NewPage(0, ptTableRecord);
      Pages.push_back(page->PageNo());
    }
    Db->CommitSession(0);
  }
  ~TDatabase() {
    Db->CloseDatabaseFile();
    std::filesystem::remove(Name);
  }
  std::string Name;
  std::unique_ptr<TTesDiskPageManager> Db;
  std::vector<int32_t> Pages;
};

struct TRawFile {
  TRawFile() : Name(Scratch("raw.bin")) {
    Handle = ::open(Name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (Handle < 0 || ::ftruncate(Handle, 380 + int64_t{kPages + 8} * kPageSize) != 0) std::abort();
    Page.assign(kPageSize, 0x5A);
  }
  ~TRawFile() {
    ::close(Handle);
    std::filesystem::remove(Name);
  }
  off_t Offset(int i) const { return 380 + static_cast<off_t>(i + 2) * kPageSize; }
  std::string Name;
  int Handle;
  std::vector<uint8_t> Page;
};

void PageManagerWrite(benchmark::State& state) {
  TDatabase database(state.range(0) != 0);
  uint8_t fill = 0;
  for (auto _ : state) {
    ++fill;
    for (int i = 0; i < kPagesPerOp; ++i) {
      TTesPageGuard page = database.Db->FetchPage(0, database.Pages[i], ptTableRecord);
      page.Buffer()[TTesPageHeader::kSize] = fill;
      page.MarkDirty();
    }
    database.Db->CommitSession(0);
  }
  state.SetBytesProcessed(state.iterations() * kPagesPerOp * kPageSize);
}

void RawWrite(benchmark::State& state) {
  TRawFile raw;
  bool flush = state.range(0) != 0;
  for (auto _ : state) {
    ++raw.Page[40];
    for (int i = 0; i < kPagesPerOp; ++i) {
      if (::pwrite(raw.Handle, raw.Page.data(), kPageSize, raw.Offset(i)) != kPageSize) std::abort();
    }
    if (flush && ::fdatasync(raw.Handle) != 0) std::abort();
  }
  state.SetBytesProcessed(state.iterations() * kPagesPerOp * kPageSize);
}

// Reads from the file every time: the cache is emptied before each round.
void PageManagerRead(benchmark::State& state) {
  TDatabase database(false);
  int64_t sum = 0;
  for (auto _ : state) {
    database.Db->PurgeCacheForTesting();
    for (int i = 0; i < kPagesPerOp; ++i) {
      TTesPageGuard page = database.Db->FetchPage(0, database.Pages[i], ptTableRecord);
      sum += page.Buffer()[TTesPageHeader::kSize];
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(state.iterations() * kPagesPerOp * kPageSize);
}

void RawRead(benchmark::State& state) {
  TRawFile raw;
  std::vector<uint8_t> buffer(kPageSize);
  int64_t sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < kPagesPerOp; ++i) {
      if (::pread(raw.Handle, buffer.data(), kPageSize, raw.Offset(i)) != kPageSize) std::abort();
      sum += buffer[40];
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(state.iterations() * kPagesPerOp * kPageSize);
}

BENCHMARK(PageManagerWrite)->ArgName("flush")->Arg(0)->Arg(1);
BENCHMARK(RawWrite)->ArgName("flush")->Arg(0)->Arg(1);
BENCHMARK(PageManagerRead);
BENCHMARK(RawRead);

// Prints as usual and keeps each run's time per iteration for the ratios.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) Times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> Times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::pair<const char*, const char*> pairs[] = {
      {"PageManagerWrite/flush:0", "RawWrite/flush:0"},
      {"PageManagerWrite/flush:1", "RawWrite/flush:1"},
      {"PageManagerRead", "RawRead"},
  };
  std::printf("\nratio (page manager / raw pwrite-pread, lower is better):\n");
  for (const auto& [ours, raw] : pairs) {
    auto a = reporter.Times.find(ours);
    auto b = reporter.Times.find(raw);
    if (a == reporter.Times.end() || b == reporter.Times.end() || b->second <= 0) continue;
    std::printf("  %-26s %6.2f x  %s\n", ours, a->second / b->second, raw);
  }
  benchmark::Shutdown();
  return 0;
}
