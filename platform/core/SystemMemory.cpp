#include "platform/core/SystemMemory.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace platform {

uint64_t ParseMemAvailable(std::string_view meminfo) {
  constexpr std::string_view kKey = "MemAvailable:";
  size_t at = 0;
  while (at < meminfo.size()) {
    size_t end = meminfo.find('\n', at);
    if (end == std::string_view::npos) end = meminfo.size();
    std::string_view line = meminfo.substr(at, end - at);
    at = end + 1;
    if (line.substr(0, kKey.size()) != kKey) continue;
    line.remove_prefix(kKey.size());
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    uint64_t value = 0;
    auto [rest, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (ec != std::errc()) return 0;
    std::string_view unit(rest, static_cast<size_t>(line.data() + line.size() - rest));
    // The kernel always reports kB; a bare number would be bytes.
    return unit.find("kB") != std::string_view::npos ? value * 1024 : value;
  }
  return 0;
}

namespace {

uint64_t ReadAvailableMemory() {
  std::ifstream in("/proc/meminfo");
  if (in) {
    std::stringstream text;
    text << in.rdbuf();
    uint64_t value = ParseMemAvailable(text.str());
    if (value != 0) return value;
  }
  long pages = ::sysconf(_SC_AVPHYS_PAGES);
  long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

}  // namespace

uint64_t AvailableMemory() {
  // Every query makes temporary tables, and each sizes its stores from this
  // figure; reading /proc/meminfo each time cost more than the query itself. A
  // figure at most a second old is as good for sizing a cache.
  using TClock = std::chrono::steady_clock;
  static std::mutex lock;
  static uint64_t value = 0;
  static TClock::time_point readAt;
  std::lock_guard<std::mutex> guard(lock);
  const TClock::time_point now = TClock::now();
  if (value == 0 || now - readAt > std::chrono::seconds(1)) {
    value = ReadAvailableMemory();
    readAt = now;
  }
  return value;
}

}  // namespace platform
