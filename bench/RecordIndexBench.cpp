// A record index of contact names against std::multimap with the same order.
//
// Both hold the same keys (1,000,000 unless ZINDO_BENCH_KEYS says otherwise):
// names compared by the user's collation without case, ties by RecordID. The
// index keeps 20-byte prefixes in 4096-byte pages of a real database file (one
// session's uncommitted pages, so no disk writes are timed); the multimap keeps
// whole strings in memory nodes. Each phase runs once per side: inserts in
// random order, lookups of every tenth key, and a full ordered walk. After the
// runs each phase is printed as a ratio (index time / multimap time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/BTreeRecordIndex.h"
#include "engine/storage/DiskPageManager.h"
#include "platform/core/Collation.h"

namespace {

using namespace engine;

size_t KeyCount() {
  const char* text = std::getenv("ZINDO_BENCH_KEYS");
  return text && *text ? static_cast<size_t>(std::atoll(text)) : 1000000;
}

struct TData {
  std::vector<std::string> Names;
  std::vector<TTesRecordID> Ids;
  std::map<TTesRecordID, TTesRecordValues> Rows;
  TData() {
    std::mt19937 random(7);
    static const char* kStarts[] = {"Bakker", "de Vries", "Jansen Installatietechniek B.V.", "van Dijk", "Smit"};
    size_t count = KeyCount();
    for (size_t i = 0; i < count; ++i) {
      std::string name = kStarts[random() % 5];
      for (int k = 0; k < 8; ++k) name.push_back(static_cast<char>('a' + random() % 26));
      TTesRecordID id{static_cast<int32_t>(i / 50) + 10, static_cast<uint16_t>(i % 50)};
      Names.push_back(name);
      Ids.push_back(id);
      TTesVariant value;
      value.SetAsString(name);
      Rows[id] = {value};
    }
  }
};

TData& Data() {
  static TData data;
  return data;
}

std::map<std::string, double>& Seconds() {
  static std::map<std::string, double> seconds;
  return seconds;
}

template <typename F>
double Time(F&& action) {
  auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct TNameOrder {
  bool operator()(const std::pair<std::string, TTesRecordID>& a, const std::pair<std::string, TTesRecordID>& b) const {
    int c = platform::UserCollation().CompareAnsi(a.first, b.first, true);
    return c != 0 ? c < 0 : a.second < b.second;
  }
};

void BM_Index(benchmark::State& state) {
  TData& data = Data();
  std::string name = (std::filesystem::temp_directory_path() / "tessaral-bench-index.tdb").string();
  for (auto _ : state) {
    TTesDiskPageManager pages;
    pages.CreateDatabaseFile(name, {}, 8, 4096);
    std::vector<TTesIndexField> fields{{"companyorname", btString, 61}};
    TTesIndexDefinition definition;
    definition.Columns = {{"companyorname", false, true, 20}};
    TTesRecordReader reader = [&](int32_t, const TTesRecordID& id, TTesRecordValues& values) {
      values = data.Rows.at(id);
    };
    TTesBTreeRecordIndex index(pages, definition, fields, reader);
    index.CreateRoot(0);
    Seconds()["insert index"] = Time([&] {
      for (size_t i = 0; i < data.Ids.size(); ++i) index.InsertKey(0, data.Rows.at(data.Ids[i]), data.Ids[i]);
    });
    size_t found = 0;
    Seconds()["lookup index"] = Time([&] {
      TTesRecordID id;
      TTesKeyPath path;
      for (size_t i = 0; i < data.Ids.size(); i += 10) {
        found += index.FindKey(0, data.Rows.at(data.Ids[i]), {}, TTesSearchDirection::First, id, path) ? 1 : 0;
      }
    });
    size_t walked = 0;
    Seconds()["walk index"] = Time([&] {
      TTesKeyPath path;
      for (bool more = index.First(0, path); more; more = index.Next(0, path)) ++walked;
    });
    if (walked != data.Ids.size()) state.SkipWithError("walk lost entries");
    state.counters["depth"] = index.Shape(0).Depth;
    benchmark::DoNotOptimize(found);
    pages.RollbackSession(0);
    pages.CloseDatabaseFile();
  }
  std::filesystem::remove(name);
}

void BM_Multimap(benchmark::State& state) {
  TData& data = Data();
  for (auto _ : state) {
    std::multimap<std::pair<std::string, TTesRecordID>, int, TNameOrder> map;
    Seconds()["insert multimap"] = Time([&] {
      for (size_t i = 0; i < data.Ids.size(); ++i) map.emplace(std::make_pair(data.Names[i], data.Ids[i]), 0);
    });
    size_t found = 0;
    Seconds()["lookup multimap"] = Time([&] {
      for (size_t i = 0; i < data.Ids.size(); i += 10) {
        found += map.lower_bound({data.Names[i], TTesRecordID{INT32_MIN, 0}}) != map.end() ? 1 : 0;
      }
    });
    size_t walked = 0;
    Seconds()["walk multimap"] = Time([&] {
      for (const auto& entry : map) walked += entry.second == 0 ? 1 : 0;
    });
    benchmark::DoNotOptimize(found);
    benchmark::DoNotOptimize(walked);
  }
}

BENCHMARK(BM_Index)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Multimap)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("keys: %zu\n", KeyCount());
  for (const char* phase : {"insert", "lookup", "walk"}) {
    double index = Seconds()[std::string(phase) + " index"];
    double map = Seconds()[std::string(phase) + " multimap"];
    if (map > 0) std::printf("%-7s index %.3f s, multimap %.3f s, ratio %.2f\n", phase, index, map, index / map);
  }
  return 0;
}
