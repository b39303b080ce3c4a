// One page in memory, as the page cache hands it out.
//
// A TTesPage holds PageSize bytes (zeroed when allocated) and the cache's
// bookkeeping: dirty, use count, the session that latched it, the list that holds
// it (the shared cache or a session's dirty pages), the fresh flag (just read from
// the store) and the encrypt flag (off only for direct-access internal files).
// Pages are owned by the TTesSortedPageList that holds them; everybody else
// borrows them between GetPage/AddPage and ReleasePage, best through
// TTesPageGuard (PageManager.h).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/MemoryManager.h"

namespace engine {

class TTesPageManager;
class TTesSortedPageList;
struct TTesPageListEntry;

class TTesPage {
 public:
  TTesPage(TTesPageManager& owner, int32_t pageNo, uint32_t pageSize);
  TTesPage(const TTesPage&) = delete;
  TTesPage& operator=(const TTesPage&) = delete;

  TTesPageManager& Owner() const { return FOwner; }
  int32_t PageNo() const { return FPageNo; }
  void SetPageNo(int32_t pageNo) { FPageNo = pageNo; }
  uint32_t Size() const { return FSize; }

  uint8_t* Buffer() { return FBuffer.get(); }
  const uint8_t* Buffer() const { return FBuffer.get(); }
  void ClearBuffer();
  // 30137 when something wrote past the end of the buffer (30001: not a buffer of ours).
  void CheckBuffer() const { FBuffer.Check(); }

  bool Dirty() const { return FDirty; }
  void SetDirty(bool dirty) { FDirty = dirty; }
  bool Fresh() const { return FFresh; }
  void SetFresh(bool fresh) { FFresh = fresh; }
  bool Encrypt() const { return FEncrypt; }
  void SetEncrypt(bool encrypt) { FEncrypt = encrypt; }
  int UseCount() const { return FUseCount; }
  int32_t Session() const { return FSession; }

 private:
  friend class TTesPageManager;
  friend class TTesSortedPageList;

  TTesPageManager& FOwner;
  int32_t FPageNo;
  uint32_t FSize;
  TTesMemoryBlock FBuffer;  // from the engine allocator, guarded
  bool FDirty = false;
  bool FFresh = false;
  bool FEncrypt = true;
  int FUseCount = 0;
  int32_t FSession = -1;
  TTesSortedPageList* FList = nullptr;
  TTesPageListEntry* FEntry = nullptr;  // FList's entry for the page
};

}  // namespace engine
