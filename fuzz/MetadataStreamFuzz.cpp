// A table's metadata is read from its file at every open: any bytes, whether a
// plain stream or a compressed file, must either read back into definitions that
// write and read again to the same bytes, or fail with an engine exception.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/common/Exception.h"
#include "engine/storage/Compression.h"
#include "engine/storage/TableMetadata.h"

namespace {

void ReadBack(const uint8_t* data, size_t size) {
  engine::TTesTableMetadata table("fuzz");
  try {
    table.ReadMetadata(data, size);
  } catch (const engine::ETesException&) {
    return;
  }
  // What was read must write, and what is written must read back unchanged.
  const std::vector<uint8_t> written = table.WriteMetadata();
  engine::TTesTableMetadata again("fuzz");
  again.ReadMetadata(written.data(), written.size());
  if (again.WriteMetadata() != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadBack(data, size);
  // The same bytes as a stored metadata file, and as a compressed BLOB block.
  if (size > 0) {
    std::vector<uint8_t> stream;
    const uint8_t algorithm = data[0] % 4;
    if (engine::DecompressBuffer(algorithm, data + 1, size - 1, 0, stream)) ReadBack(stream.data(), stream.size());
    try {
      (void)engine::DecompressBlock(algorithm, data + 1, size - 1);
    } catch (const engine::ETesException&) {
    }
  }
  return 0;
}
