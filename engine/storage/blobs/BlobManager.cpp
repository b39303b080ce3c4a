/*
 * Keeps blob values in memory between a record buffer and the page store. In the buffer each blob
 * field has a reference to the stored value, followed by a 32-bit handle that names an entry in
 * FEntries, with 0 for none. Setting a value makes a modified entry and leaves the stored one
 * alone; StoreRecordBlobs later replaces the stored value and the reference. LoadBlob makes
 * unmodified entries, and readers look for an entry before they go to the store. Buffers that are
 * given up have to pass through FreeBuffer or ReleaseOwner, or their entries remain.
 */
#include "engine/storage/blobs/BlobManager.h"

#include <cstring>

#include "engine/common/Exception.h"
#include "engine/storage/blobs/CompressedBlobStream.h"
#include "platform/core/ByteOrder.h"

namespace engine {

TTesDiskBlobManager::TTesDiskBlobManager(TTesPageManager& pages, const TTesRecordLayout& layout,
                                         const TTesFieldDefs& fields, int32_t rootPageNo)
    : FLayout(layout), FIndex(pages, rootPageNo), FStore(pages, FIndex) {
  // Sized by the layout, so fields that are not blobs or have no definition keep default settings
  // and can still be indexed by field number.
  FSettings.resize(static_cast<size_t>(layout.FieldCount()));
  for (int32_t i = 0; i < layout.FieldCount() && i < fields.Count(); ++i) {
    const TTesFieldDef& field = fields[i];
    if (!field.IsBlob()) continue;
    TTesBlobFieldSettings& settings = FSettings[static_cast<size_t>(i)];
    settings.Algorithm = field.BlobCompressionAlgorithm();
    settings.Mode = field.BlobCompressionMode();
    settings.BlockSize =
        field.BlobBlockSize() > 0 ? static_cast<uint32_t>(field.BlobBlockSize()) : DefaultBlobBlockSize;
  }
}

// Entries still alive here belong to buffers that were never stored: their
// values were not committed, and nothing reads them after the manager goes.
TTesDiskBlobManager::~TTesDiskBlobManager() = default;

int32_t TTesDiskBlobManager::CreateRoot(int32_t session) {
  const int32_t root = FIndex.CreateTree(session);
  return root;
}

const TTesBlobFieldSettings& TTesDiskBlobManager::Settings(int32_t fieldNo) const {
  return FSettings.at(static_cast<size_t>(fieldNo));
}

uint32_t TTesDiskBlobManager::Handle(const uint8_t* buffer, int32_t fieldNo) const {
  return platform::ReadU32(buffer + FLayout.Field(fieldNo).MemoryOffset + TTesRecordLayout::kBlobReferenceSize);
}

void TTesDiskBlobManager::SetHandle(uint8_t* buffer, int32_t fieldNo, uint32_t handle) const {
  platform::WriteU32(buffer + FLayout.Field(fieldNo).MemoryOffset + TTesRecordLayout::kBlobReferenceSize, handle);
}

// A handle whose entry is gone, as after ReleaseOwner, counts as no entry, and readers then fall
// back to the reference.
TTesDiskBlobManager::TEntry* TTesDiskBlobManager::Entry(const uint8_t* buffer, int32_t fieldNo) {
  const uint32_t handle = Handle(buffer, fieldNo);
  if (handle == 0) return nullptr;
  auto found = FEntries.find(handle);
  return found == FEntries.end() ? nullptr : &found->second;
}

TTesBlobReference TTesDiskBlobManager::Reference(const uint8_t* buffer, int32_t fieldNo) const {
  uint8_t bytes[TTesBlobReference::Size];
  FLayout.BlobReference(buffer, fieldNo, bytes);
  return TTesBlobReference::Decode(bytes);
}

void TTesDiskBlobManager::SetReference(uint8_t* buffer, int32_t fieldNo, const TTesBlobReference& reference) const {
  uint8_t bytes[TTesBlobReference::Size];
  reference.Encode(bytes);
  FLayout.SetBlobReference(buffer, fieldNo, bytes);
}

// Empty input is not encoded; a default TTesStoredBlob is passed on instead.
void TTesDiskBlobManager::SetBlobFromBytes(uint8_t* buffer, int32_t fieldNo, const std::vector<uint8_t>& bytes,
                                           const void* owner) {
  const TTesBlobFieldSettings& settings = Settings(fieldNo);
  TTesStoredBlob stored;
  if (!bytes.empty())
    stored = TTesCompressedBLOBStream::Encode(settings.Algorithm, settings.Mode, settings.BlockSize, bytes);
  SetBlobFromStored(buffer, fieldNo, std::move(stored), owner);
}

void TTesDiskBlobManager::SetBlobFromStored(uint8_t* buffer, int32_t fieldNo, TTesStoredBlob stored,
                                            const void* owner) {
  // Forced, because the field may hold an earlier unsaved value whose entry could no longer be
  // found once the handle is replaced. The reference stays in the buffer, since StoreRecordBlobs
  // needs it to delete the old stored value.
  FreeBlob(buffer, fieldNo, true);
  const bool empty = stored.UncompressedSize == 0;
  const uint32_t handle = FNextHandle++;
  // After 4294967295 the counter wraps to 0, which means no entry, so it moves on to 1.
  if (FNextHandle == 0) FNextHandle = 1;
  // An empty value gets an entry as well: it tells StoreRecordBlobs that the old stored value has
  // to go.
  FEntries[handle] = TEntry{std::move(stored), true, owner};
  SetHandle(buffer, fieldNo, handle);
  TTesRecordLayout::SetNull(buffer, fieldNo, empty);
}

void TTesDiskBlobManager::ReleaseOwner(const void* owner) {
  // Entries set without an owner carry null, and matching on it would drop them all.
  if (owner == nullptr) return;
  // The buffers are not touched and keep their handles, which from here on find no entry.
  std::erase_if(FEntries, [owner](const auto& entry) { return entry.second.Owner == owner; });
}

void TTesDiskBlobManager::StoreRecordBlobs(int32_t session, uint8_t* buffer) {
  for (int32_t f = 0; f < FLayout.FieldCount(); ++f) {
    if (!FLayout.Field(f).IsBlob()) continue;
    TEntry* entry = Entry(buffer, f);
    // Loaded but unchanged values are skipped, so their stored data and reference stay as they
    // are.
    if (entry == nullptr || !entry->Modified) continue;
    TTesBlobReference reference = Reference(buffer, f);
    // Tested without asking the null flag, which already describes the new value. When a stored
    // blob is replaced by an empty one, the flag is set but the reference is still the old one: it
    // is deleted here, becomes -1, -1, and the field ends up null.
    if (reference.HasValue()) {
      FStore.Delete(session, reference);
      reference = TTesBlobReference{-1, -1};
    }
    if (entry->Stored.UncompressedSize > 0) reference = FStore.Store(session, entry->Stored);
    SetReference(buffer, f, reference);
    TTesRecordLayout::SetNull(buffer, f, !reference.HasValue());
    // The handle is read from the buffer to find the entry, so the erase has to come before the
    // handle is cleared.
    FEntries.erase(Handle(buffer, f));
    SetHandle(buffer, f, 0);
  }
}

// Deletes the stored values only. The buffer is const and keeps its references, which no longer
// lead to a value; entries in memory are left for FreeBuffer.
void TTesDiskBlobManager::DeleteRecordBlobs(int32_t session, const uint8_t* buffer) {
  for (int32_t f = 0; f < FLayout.FieldCount(); ++f) {
    if (!FLayout.Field(f).IsBlob() || TTesRecordLayout::IsNull(buffer, f)) continue;
    const TTesBlobReference reference = Reference(buffer, f);
    if (reference.HasValue()) FStore.Delete(session, reference);
  }
}

void TTesDiskBlobManager::LoadBlob(int32_t session, uint8_t* buffer, int32_t fieldNo) {
  // An entry already there may be an unsaved change, and loading would hide it behind the stored
  // value.
  if (Entry(buffer, fieldNo) != nullptr) return;
  const TTesBlobReference reference = Reference(buffer, fieldNo);
  if (!reference.HasValue() || TTesRecordLayout::IsNull(buffer, fieldNo)) return;
  TTesStoredBlob stored = FStore.Load(session, reference);
  const uint32_t handle = FNextHandle++;
  if (FNextHandle == 0) FNextHandle = 1;
  // Marked unmodified, so StoreRecordBlobs passes over it and FreeBlob may drop it without force.
  FEntries[handle] = TEntry{std::move(stored), false};
  SetHandle(buffer, fieldNo, handle);
}

// Returns the value in its stored, still encoded form. An entry wins over the reference, so a
// change is visible before it is stored. With neither, the call raises 20291, so callers check for
// null first, as ReadValue does.
TTesStoredBlob TTesDiskBlobManager::ReadBlob(int32_t session, const uint8_t* buffer, int32_t fieldNo) {
  if (TEntry* entry = Entry(buffer, fieldNo)) return entry->Stored;
  const TTesBlobReference reference = Reference(buffer, fieldNo);
  if (!reference.HasValue()) RaiseTesError(native::N20291);
  return FStore.Load(session, reference);
}

std::vector<uint8_t> TTesDiskBlobManager::ReadValue(int32_t session, const uint8_t* buffer, int32_t fieldNo) {
  if (TEntry* entry = Entry(buffer, fieldNo)) {
    return TTesCompressedBLOBStream::Decode(Settings(fieldNo).Algorithm, entry->Stored);
  }
  // Null gives an empty vector. The flag is asked before ReadBlob, which would raise for a field
  // without a reference.
  if (TTesRecordLayout::IsNull(buffer, fieldNo)) return {};
  return TTesCompressedBLOBStream::Decode(Settings(fieldNo).Algorithm, ReadBlob(session, buffer, fieldNo));
}

// Without force an unsaved change survives and the buffer keeps its handle. Otherwise the handle
// is cleared even when its entry has already gone.
void TTesDiskBlobManager::FreeBlob(uint8_t* buffer, int32_t fieldNo, bool force) {
  const uint32_t handle = Handle(buffer, fieldNo);
  if (handle == 0) return;
  auto found = FEntries.find(handle);
  if (found != FEntries.end()) {
    if (found->second.Modified && !force) return;
    FEntries.erase(found);
  }
  SetHandle(buffer, fieldNo, 0);
}

// Forced for each blob field, so unsaved changes are lost; a record that is to be kept goes
// through StoreRecordBlobs first.
void TTesDiskBlobManager::FreeBuffer(uint8_t* buffer) {
  for (int32_t f = 0; f < FLayout.FieldCount(); ++f) {
    if (FLayout.Field(f).IsBlob()) FreeBlob(buffer, f, true);
  }
}

bool TTesDiskBlobManager::HasModified(const uint8_t* buffer) const {
  for (int32_t f = 0; f < FLayout.FieldCount(); ++f) {
    if (!FLayout.Field(f).IsBlob()) continue;
    // Handle 0 needs no test of its own, as no entry is ever made under it.
    auto found = FEntries.find(Handle(buffer, f));
    if (found != FEntries.end() && found->second.Modified) return true;
  }
  return false;
}

// The null flag alone selects the fields. A value set but not yet stored therefore appears with
// whatever reference the buffer still holds.
std::vector<TTesBlobReference> TTesDiskBlobManager::References(const uint8_t* buffer) const {
  std::vector<TTesBlobReference> references;
  for (int32_t f = 0; f < FLayout.FieldCount(); ++f) {
    if (!FLayout.Field(f).IsBlob() || TTesRecordLayout::IsNull(buffer, f)) continue;
    references.push_back(Reference(buffer, f));
  }
  return references;
}

}  // namespace engine
