// TTesDiskBlobManager: the BLOB values of one table over its page store
// (BlobPages.h) and its BLOB page index, with the cache entries the memory
// record buffers point at.
//
// A BLOB field takes 10 bytes in a memory record buffer: the 6-byte reference
// (BlobPages.h), then a 4-byte handle of a cache entry of this manager, or 0.
// An entry holds a value in its stored form (blocks compressed under the
// field's algorithm, mode and block size) and a modified flag. SetBlobFromBytes
// gives a buffer a modified entry; StoreRecordBlobs, called before the record
// is written, deletes the old stored value of every modified field, stores the
// new one when it is not empty, writes the new reference and drops the entry.
// A value of 0 bytes is no value: the field's NULL bit is 1 exactly then.
//
// A handle that names no live entry (a buffer copied after its entry was
// stored or freed) reads as the reference alone, so that copies of buffers
// never reach a freed entry.
//
// The same manager serves the disk engine and the process engines (MEMORY,
// TEMP), whose page stores have no page header but the same page layout.
//
// Errors: 20162 reading a field whose reference names no value, and those of
// BlobPages.h and CompressedBlobStream.h.
//
// Locking: under the table latch.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/BTreePageIndex.h"
#include "engine/storage/FieldDef.h"
#include "engine/storage/RecordLayout.h"
#include "engine/storage/blobs/BlobPages.h"

namespace engine {

struct TTesBlobFieldSettings {
  uint8_t Algorithm = 0;
  uint8_t Mode = 0;
  uint32_t BlockSize = DefaultBlobBlockSize;
};

class TTesDiskBlobManager {
 public:
  // rootPageNo -1: the index root does not exist yet (CreateRoot).
  TTesDiskBlobManager(TTesPageManager& pages, const TTesRecordLayout& layout, const TTesFieldDefs& fields,
                      int32_t rootPageNo);
  ~TTesDiskBlobManager();
  TTesDiskBlobManager(const TTesDiskBlobManager&) = delete;
  TTesDiskBlobManager& operator=(const TTesDiskBlobManager&) = delete;

  int32_t CreateRoot(int32_t session);
  int32_t RootPage() const { return FIndex.RootPageNo(); }
  TTesBlobPages& Pages() { return FStore; }
  const TTesBlobFieldSettings& Settings(int32_t fieldNo) const;

  // Replaces the field's entry with a modified one holding the value (plain
  // bytes, compressed here under the field's settings) or its stored form. The
  // owner (the table cursor whose buffer it is) lets go of its entries with
  // ReleaseOwner, so that a value never stored does not outlive its cursor.
  void SetBlobFromBytes(uint8_t* buffer, int32_t fieldNo, const std::vector<uint8_t>& bytes,
                        const void* owner = nullptr);
  void SetBlobFromStored(uint8_t* buffer, int32_t fieldNo, TTesStoredBlob stored, const void* owner = nullptr);
  void ReleaseOwner(const void* owner);
  // Before the record is written (see above).
  void StoreRecordBlobs(int32_t session, uint8_t* buffer);
  // Deletes every stored value the buffer's references name.
  void DeleteRecordBlobs(int32_t session, const uint8_t* buffer);
  // Creates the cache entry from the stored value when the reference names one.
  void LoadBlob(int32_t session, uint8_t* buffer, int32_t fieldNo);
  // The stored form: the entry's when there is one, else the pages'.
  TTesStoredBlob ReadBlob(int32_t session, const uint8_t* buffer, int32_t fieldNo);
  // The plain value; empty for NULL.
  std::vector<uint8_t> ReadValue(int32_t session, const uint8_t* buffer, int32_t fieldNo);
  // Frees the field's entry unless it is modified and force is false.
  void FreeBlob(uint8_t* buffer, int32_t fieldNo, bool force);
  // Every field's entry.
  void FreeBuffer(uint8_t* buffer);
  size_t LiveEntries() const { return FEntries.size(); }
  // Whether the buffer has a modified value waiting for StoreRecordBlobs.
  bool HasModified(const uint8_t* buffer) const;

  // The references of one record buffer.
  std::vector<TTesBlobReference> References(const uint8_t* buffer) const;

 private:
  struct TEntry {
    TTesStoredBlob Stored;
    bool Modified = false;
    const void* Owner = nullptr;
  };
  uint32_t Handle(const uint8_t* buffer, int32_t fieldNo) const;
  void SetHandle(uint8_t* buffer, int32_t fieldNo, uint32_t handle) const;
  TEntry* Entry(const uint8_t* buffer, int32_t fieldNo);
  TTesBlobReference Reference(const uint8_t* buffer, int32_t fieldNo) const;
  void SetReference(uint8_t* buffer, int32_t fieldNo, const TTesBlobReference& reference) const;

  const TTesRecordLayout& FLayout;
  std::vector<TTesBlobFieldSettings> FSettings;
  TTesBTreeBlobPageIndex FIndex;
  TTesBlobPages FStore;
  std::map<uint32_t, TEntry> FEntries;
  uint32_t FNextHandle = 1;
};

}  // namespace engine
