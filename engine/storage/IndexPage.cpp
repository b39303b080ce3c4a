/*
 * Prepares an empty index page: the whole data area is zeroed first, then the header fields are
 * written over it.
 */
#include "engine/storage/IndexPage.h"

#include <cstring>

namespace engine {

void TTesIndexPage::Initialise(bool root, bool leaf, uint16_t keySize, bool createdEmpty) {
  std::memset(FData, 0, DataSize());
  SetRoot(root);
  SetLeaf(leaf);
  SetPrevious(-1);
  SetNext(-1);
  SetCreatedEmpty(createdEmpty);
  platform::WriteU16(FData + kKeySize, keySize);
  SetCount(0);
  platform::WriteU16(FData + kExtra, 0);
}

}  // namespace engine
