/*
 * Allocates a page's buffer, which make_unique zeroes, and zeroes it again on request without
 * reallocating it.
 */
#include "engine/storage/Page.h"

#include <cstring>

namespace engine {

TTesPage::TTesPage(TTesPageManager& owner, int32_t pageNo, uint32_t pageSize)
    : FOwner(owner), FPageNo(pageNo), FSize(pageSize), FBuffer(std::make_unique<uint8_t[]>(pageSize)) {}

void TTesPage::ClearBuffer() { std::memset(FBuffer.get(), 0, FSize); }

}  // namespace engine
