// BLOB storage and its compression, each beside its peer in the same run.
//
// 1. The block layer: a text corpus (contact-like lines from ContactGenerator.h
//    and English prose from the documentation the system ships in
//    /usr/share/common-licenses) compressed and decompressed whole with zlib
//    (level 6) and bzip2 (900k blocks) called directly, and as the stored form
//    of a BLOB value cut into 1 MiB blocks (TTesCompressedBLOBStream). The
//    overhead is layer time / library time - 1; the goal is under 5%.
// 2. The PPM coder (order 6, 16 MiB) on the same corpus beside 7-Zip's PPMd
//    (7zz a -m0=PPMd:o=6:mem=16m, Debian's 7zip), both run on the corpus file;
//    7-Zip's compressed size is the "Packed Size" it lists, its times include
//    starting the program. Goals: size within 3%, speed at least 0.8x.
// 3. Storing and reading BLOB values of 1 KiB to 1 MiB (sizes spread evenly on
//    a log scale, the bytes half compressible) in a table (id INTEGER, x BLOB)
//    of a Tessaral file and of an SQLite database, 500 inserts to a
//    transaction, flushing off on both sides; then every value read back and
//    compared. Tessaral stores them plain and with zlib at level 1.
//
// ZINDO_BENCH_BLOBS (2000) values, ZINDO_BENCH_CORPUS_MB (4) of text,
// ZINDO_BENCH_REPEAT (3) runs of which the best counts.
#include <bzlib.h>
#include <sqlite3.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "bench/TessaralBench.h"
#include "engine/storage/Compression.h"
#include "engine/storage/blobs/CompressedBlobStream.h"
#include "engine/storage/blobs/PpmdCoder.h"
#include "platform/core/Crc32.h"

namespace {

using namespace engine;
using namespace bench;

size_t RepeatCount() { return std::max<size_t>(1, Setting("ZINDO_BENCH_REPEAT", 3)); }

std::vector<uint8_t> Corpus() {
  std::string text;
  const size_t wanted = Setting("ZINDO_BENCH_CORPUS_MB", 4) << 20;
  std::string prose;
  for (const char* name : {"/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/Apache-2.0",
                           "/usr/share/common-licenses/Artistic", "/usr/share/common-licenses/LGPL-2.1"}) {
    std::ifstream in(name, std::ios::binary);
    prose.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::vector<TContact> contacts = MakeContacts(20000, 20270103);
  size_t next = 0;
  while (text.size() < wanted) {
    // a contact block, then a stretch of prose
    for (int i = 0; i < 200 && next < contacts.size(); ++i, ++next) {
      for (int f = 0; f < kFieldCount; ++f) text += contacts[next].Values[f] + (f + 1 < kFieldCount ? ";" : "\n");
    }
    if (next == contacts.size()) next = 0;
    if (!prose.empty()) text += prose.substr((text.size() * 7) % prose.size(), 20000);
  }
  text.resize(wanted);
  return {text.begin(), text.end()};
}

template <typename F>
double Best(F&& action) {
  double best = 1e30;
  for (size_t r = 0; r < RepeatCount(); ++r) best = std::min(best, Time(action));
  return best;
}

void BlockLayer() {
  const std::vector<uint8_t> corpus = Corpus();
  constexpr size_t kBlock = 1 << 20;
  std::printf("block layer over %zu bytes of text, 1 MiB blocks (best of %zu)\n", corpus.size(), RepeatCount());
  std::printf("%-6s %10s %10s %9s %9s %9s %9s %8s %8s\n", "alg", "direct", "layer", "comp s", "layer s", "decomp s",
              "layer s", "c.over", "d.over");
  for (const uint8_t algorithm : {uint8_t{caZlib}, uint8_t{caBzip}}) {
    const uint8_t mode = algorithm == caZlib ? 6 : 9;
    std::vector<std::vector<uint8_t>> direct;
    const double directCompress = Best([&] {
      direct.clear();
      for (size_t at = 0; at < corpus.size(); at += kBlock) {
        const size_t n = std::min(kBlock, corpus.size() - at);
        std::vector<uint8_t> out(n + n / 10 + 1024);
        if (algorithm == caZlib) {
          uLongf size = out.size();
          compress2(out.data(), &size, corpus.data() + at, n, mode);
          out.resize(size);
        } else {
          unsigned size = static_cast<unsigned>(out.size());
          BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                                   reinterpret_cast<char*>(const_cast<uint8_t*>(corpus.data() + at)),
                                   static_cast<unsigned>(n), mode, 0, 0);
          out.resize(size);
        }
        direct.push_back(std::move(out));
      }
    });
    size_t directBytes = 0;
    for (const auto& d : direct) directBytes += d.size();
    const double directDecompress = Best([&] {
      std::vector<uint8_t> out(kBlock);
      for (size_t i = 0; i < direct.size(); ++i) {
        if (algorithm == caZlib) {
          uLongf size = out.size();
          uncompress(out.data(), &size, direct[i].data(), direct[i].size());
        } else {
          unsigned size = static_cast<unsigned>(out.size());
          BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &size,
                                     reinterpret_cast<char*>(direct[i].data()), static_cast<unsigned>(direct[i].size()),
                                     0, 0);
        }
      }
    });
    // the same calls giving the whole value in a buffer of its own, as the layer does
    std::vector<uint8_t> whole;
    const double directWhole = Best([&] {
      std::vector<uint8_t> out(corpus.size());
      size_t at = 0;
      for (size_t i = 0; i < direct.size(); ++i) {
        if (algorithm == caZlib) {
          uLongf size = out.size() - at;
          uncompress(out.data() + at, &size, direct[i].data(), direct[i].size());
          at += size;
        } else {
          auto size = static_cast<unsigned>(out.size() - at);
          BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data() + at), &size,
                                     reinterpret_cast<char*>(direct[i].data()), static_cast<unsigned>(direct[i].size()),
                                     0, 0);
          at += size;
        }
      }
      whole = std::move(out);
    });
    if (whole != corpus) throw std::runtime_error("the libraries did not give the corpus back");
    TTesStoredBlob stored;
    const double layerCompress =
        Best([&] { stored = TTesCompressedBLOBStream::Encode(algorithm, mode, kBlock, corpus); });
    std::vector<uint8_t> back;
    const double layerDecompress = Best([&] { back = TTesCompressedBLOBStream::Decode(algorithm, stored); });
    if (back != corpus) throw std::runtime_error("the block layer did not give the corpus back");
    std::printf("%-6s %10zu %10zu %9.3f %9.3f %9.3f %9.3f %7.1f%% %7.1f%%\n", algorithm == caZlib ? "zlib" : "bzip2",
                directBytes, stored.Bytes.size(), directCompress, layerCompress, directDecompress, layerDecompress,
                (layerCompress / directCompress - 1) * 100, (layerDecompress / directDecompress - 1) * 100);
    std::printf("%-6s decompressing into one buffer of the value: direct %.4f s, layer %.4f s, over %.1f%%\n",
                algorithm == caZlib ? "zlib" : "bzip2", directWhole, layerDecompress,
                (layerDecompress / directWhole - 1) * 100);
  }
  // the block CRC's share: the engine's CRC against zlib's crc32 on the same bytes
  uint32_t sink = 0;
  const double zlibCrc =
      Best([&] { sink ^= static_cast<uint32_t>(crc32(0, corpus.data(), static_cast<uInt>(corpus.size()))); });
  const double ownCrc = Best([&] { sink ^= platform::Crc32(corpus.data(), corpus.size()); });
  std::printf("crc32  zlib %.2f GB/s, engine %.2f GB/s (%u)\n", corpus.size() / zlibCrc / 1e9,
              corpus.size() / ownCrc / 1e9, sink & 1);
}

// The number after "Packed Size = " in 7-Zip's technical listing.
size_t PackedSize(const std::string& seven, const std::string& archive) {
  const std::string command = seven + " l -slt '" + archive + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  char line[512];
  size_t packed = 0;
  while (std::fgets(line, sizeof line, pipe)) {
    if (std::strncmp(line, "Packed Size = ", 14) == 0 && packed == 0) packed = std::strtoull(line + 14, nullptr, 10);
  }
  ::pclose(pipe);
  return packed;
}

void PpmAgainstSevenZip() {
  const std::vector<uint8_t> corpus = Corpus();
  std::vector<uint8_t> ours;
  const double encode = Best([&] { PpmdEncode(6, 16u << 20, corpus.data(), corpus.size(), ours); });
  std::vector<uint8_t> back;
  const double decode = Best([&] { PpmdDecode(6, 16u << 20, ours.data(), ours.size(), corpus.size(), back); });
  if (back != corpus) throw std::runtime_error("the PPM coder did not give the corpus back");
  std::printf("\nPPM order 6, 16 MiB, %zu bytes of text (best of %zu)\n", corpus.size(), RepeatCount());
  std::printf("%-10s %10s %8s %9s %9s\n", "", "bytes", "ratio", "encode s", "decode s");
  std::printf("%-10s %10zu %7.3f%% %9.3f %9.3f\n", "Tessaral", ours.size(), 100.0 * ours.size() / corpus.size(), encode,
              decode);
  std::string folder = (std::filesystem::temp_directory_path() / "zindo-ppmbench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  const std::string text = folder + "/corpus.txt";
  const std::string archive = folder + "/corpus.7z";
  std::ofstream(text, std::ios::binary)
      .write(reinterpret_cast<const char*>(corpus.data()), static_cast<std::streamsize>(corpus.size()));
  // Debian's 7zip names its program 7zz; others call it 7z
  const std::string seven = std::system("7zz i >/dev/null 2>&1") == 0 ? "7zz" : "7z";
  if (std::system((seven + " i >/dev/null 2>&1").c_str()) != 0) {
    std::printf("%-10s not installed (Debian's 7zip)\n", "7-Zip");
    std::filesystem::remove_all(folder);
    return;
  }
  const double sevenEncode = Best([&] {
    std::filesystem::remove(archive);
    if (std::system(
            (seven + " a -bd -mmt=1 -m0=PPMd:o=6:mem=16m '" + archive + "' '" + text + "' >/dev/null").c_str()) != 0) {
      throw std::runtime_error("7z a failed");
    }
  });
  const double sevenDecode = Best([&] {
    if (std::system((seven + " e -bd -so '" + archive + "' >/dev/null").c_str()) != 0)
      throw std::runtime_error("7z e failed");
  });
  const size_t packed = PackedSize(seven, archive);
  std::printf("%-10s %10zu %7.3f%% %9.3f %9.3f\n", "7-Zip", packed, 100.0 * packed / corpus.size(), sevenEncode,
              sevenDecode);
  std::printf("size %.4fx 7-Zip's; speed %.2fx encoding, %.2fx decoding\n", double(ours.size()) / packed,
              sevenEncode / encode, sevenDecode / decode);
  std::filesystem::remove_all(folder);
}

// Values per transaction on both sides: what one holds stays in memory until it commits.
constexpr size_t kPerTransaction = 500;

// Value i: its size from i, every other byte a letter, the others from a
// cheap generator, so that making it costs little beside storing it.
std::vector<uint8_t> BlobValue(size_t i) {
  std::mt19937 random(static_cast<uint32_t>(i));
  const double exponent = 10 + 10 * (static_cast<double>(random() % 10000) / 10000.0);  // 1 KiB .. 1 MiB
  std::vector<uint8_t> bytes(static_cast<size_t>(std::pow(2.0, exponent)));
  uint64_t state = i * 0x9E3779B97F4A7C15ull + 1;
  for (size_t k = 0; k < bytes.size(); k += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    for (size_t b = 0; b < 8 && k + b < bytes.size(); ++b) {
      bytes[k + b] = static_cast<uint8_t>(b % 2 ? state >> (8 * b) : 'a' + (k + b) % 11);
    }
  }
  return bytes;
}

class TBlobDatabase : public TTessaralBench {
 public:
  TBlobDatabase(const std::string& file, const std::string& options) : TTessaralBench(file, true, TTesFlushMode::Off) {
    FExecutor->Execute("CREATE TABLE b (id INTEGER, x BLOB" + options + ")");
  }
  void Store(size_t count) {
    FExecutor->Execute("START TRANSACTION");
    for (size_t i = 0; i < count; ++i) {
      if (i > 0 && i % kPerTransaction == 0) {
        FExecutor->Execute("COMMIT");
        FExecutor->Execute("START TRANSACTION");
      }
      TTesSQLParams& params = FExecutor->Params();
      params.Clear();
      params.Add("id").SetAsInteger(static_cast<int32_t>(i));
      params.Add("x").SetAsBytes(BlobValue(i), btBlob);
      FExecutor->Execute("INSERT INTO b VALUES (:id, :x)");
    }
    FExecutor->Params().Clear();
    FExecutor->Execute("COMMIT");
  }
  size_t Read() {
    FExecutor->Execute("SELECT id, x FROM b");
    TTesQueryResult* result = FExecutor->Result();
    size_t bytes = 0;
    TTesVariant id, value;
    for (bool more = result->First(); more; more = result->Next()) {
      result->GetValue(0, id);
      result->GetValue(1, value);
      if (value.Data() != BlobValue(static_cast<size_t>(id.AsInteger()))) throw std::runtime_error("a value differs");
      bytes += value.Data().size();
    }
    FExecutor->Close();
    return bytes;
  }
};

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

void StoreAndRead() {
  const size_t count = Setting("ZINDO_BENCH_BLOBS", 2000);
  std::string folder = (std::filesystem::temp_directory_path() / "zindo-blobbench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += BlobValue(i).size();
  std::printf("\n%zu BLOB values, 1 KiB to 1 MiB, %zu bytes in all (one run each)\n", count, total);
  std::printf("%-22s %9s %9s %12s\n", "", "store s", "read s", "file bytes");

  // SQLite
  const std::string liteFile = folder + "/b.sqlite";
  sqlite3* db = nullptr;
  Check(sqlite3_open(liteFile.c_str(), &db), db);
  Check(sqlite3_exec(db, "PRAGMA synchronous=OFF; CREATE TABLE b (id INTEGER, x BLOB)", nullptr, nullptr, nullptr), db);
  const double liteStore = Time([&] {
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO b VALUES (?, ?)", -1, &insert, nullptr), db);
    for (size_t i = 0; i < count; ++i) {
      if (i > 0 && i % kPerTransaction == 0) {
        Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
        Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
      }
      const std::vector<uint8_t> value = BlobValue(i);
      sqlite3_bind_int(insert, 1, static_cast<int>(i));
      sqlite3_bind_blob(insert, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
      Check(sqlite3_step(insert), db);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  });
  size_t liteBytes = 0;
  const double liteRead = Time([&] {
    sqlite3_stmt* select = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT id, x FROM b", -1, &select, nullptr), db);
    while (sqlite3_step(select) == SQLITE_ROW) {
      const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(select, 1));
      const size_t size = static_cast<size_t>(sqlite3_column_bytes(select, 1));
      if (std::vector<uint8_t>(bytes, bytes + size) != BlobValue(static_cast<size_t>(sqlite3_column_int(select, 0)))) {
        throw std::runtime_error("an SQLite value differs");
      }
      liteBytes += size;
    }
    sqlite3_finalize(select);
  });
  sqlite3_close(db);
  std::printf("%-22s %9.3f %9.3f %12ju\n", "SQLite", liteStore, liteRead,
              static_cast<uintmax_t>(std::filesystem::file_size(liteFile)));
  std::filesystem::remove(liteFile);

  for (const auto& [name, options] : {std::pair<const char*, const char*>{"Tessaral plain", ""},
                                      {"Tessaral zlib 1", " BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 1"}}) {
    const std::string file = folder + "/b.tdb";
    double store = 0, read = 0;
    size_t bytes = 0;
    {
      TBlobDatabase tessaral(file, options);
      store = Time([&] { tessaral.Store(count); });
      read = Time([&] { bytes = tessaral.Read(); });
    }
    if (bytes != liteBytes) throw std::runtime_error("the two stores read different sizes");
    std::printf("%-22s %9.3f %9.3f %12ju   store %.2fx, read %.2fx SQLite's time\n", name, store, read,
                static_cast<uintmax_t>(std::filesystem::file_size(file)), store / liteStore, read / liteRead);
    std::filesystem::remove(file);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace

// Arguments name the parts to run (block, ppm, store); none runs all three.
int main(int argc, char** argv) {
  const std::vector<std::string> parts(argv + 1, argv + argc);
  auto wanted = [&](const char* part) {
    return parts.empty() || std::find(parts.begin(), parts.end(), part) != parts.end();
  };
  try {
    if (wanted("block")) BlockLayer();
    if (wanted("ppm")) PpmAgainstSevenZip();
    if (wanted("store")) StoreAndRead();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_BlobBench: %s\n", e.what());
    return 1;
  }
  return 0;
}
