// Free physical memory, as the page cache and the temporary stores size themselves.
//
// AvailableMemory is MemAvailable of /proc/meminfo (the memory the kernel can
// hand out without swapping, page cache included), in bytes. Where that line is
// missing it falls back to the free pages the C library reports. The figure is
// read again at most once a second.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

uint64_t AvailableMemory();

// The MemAvailable value of a /proc/meminfo text in bytes; 0 when it has none.
uint64_t ParseMemAvailable(std::string_view meminfo);

}  // namespace platform
