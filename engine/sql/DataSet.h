// TTesDataSet: the engine's dataset, the framework's record operations carried
// out on a TTesLocalCursor. TTesTable (Table.h) and the query dataset derive
// from it and make the cursor.
//
// Record buffer, one per framework buffer:
//   0        R bytes  the record in the table's memory layout (RecordLayout.h)
//   R        6 bytes  the record identifier (RecordID.h: page, then slot)
//   R + 6    1 byte   the bookmark flag (framework TBookmarkFlag; 3 = inserted)
// Calculated and lookup fields are kept beside these bytes, one optional value
// per field. A bookmark is the identifier and the flag, 7 bytes.
//
// Field data: a field's native form (framework/FieldType.h) is converted to and
// from the engine value of the record through TTesVariant; dates, times and
// date-times keep their day and millisecond words, which are the framework's
// own. BLOB and memo fields are not read or written through field data.
//
// Record operations: edit, post and delete run the cursor's operation and raise
// its code through CheckRecordResult (ETesEngineError), which reaches the error
// events; on a failed update the edit-start copy stays, so a retry compares with
// the same starting point. The add-whole-record path raises -1 as the plain
// "Error adding record" and every other code as the engine error, without the
// post error event. A read-only dataset edits and inserts nothing at
// the cursor; its post fails with 10032 and its delete with 10069; on a closed
// dataset they fail with 10029 and 10068.
//
// BLOB streams: CreateBlobStream opens a seekable stream over the uncompressed
// value of a BLOB, memo or wide memo field of the active record; reads and
// writes decompress and recompress only the blocks they touch. A stream for
// writing needs a writable dataset (10106) in edit or insert state (10007), one
// per field at a time (10115); Write mode starts from an empty value. What was
// written goes into the record buffer at Flush, when the stream is destroyed,
// and before the record is posted; the value is then stored with the post like
// one set through the field. Cancel, close and the post release the streams of
// the record: a released stream still reads what it holds, and refuses writes
// (10007). Writing to a Read stream fails with 10115 "Cannot write to read only
// stream".
//
// Database: the dataset names its database by DatabaseName (and SessionName);
// while its cursor is open it holds usage bit 0 on it (Database.h). "MEMORY" in
// any case sets InMemory, and InMemory sets "MEMORY".
//
// Threads: one thread, as the framework dataset.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql/Database.h"
#include "engine/sql/LocalCursor.h"
#include "engine/storage/blobs/CompressedBlobStream.h"
#include "framework/DataSet.h"

namespace engine {

inline constexpr int kTesBookmarkSize = 7;

class TTesRecordBuffer : public framework::TRecordBuffer {
 public:
  explicit TTesRecordBuffer(int32_t recordSize, int calcCount)
      : Bytes(static_cast<size_t>(recordSize) + kTesBookmarkSize, 0),
        Calc(static_cast<size_t>(calcCount)),
        RecordSize(recordSize) {}

  uint8_t* Record() { return Bytes.data(); }
  const uint8_t* Record() const { return Bytes.data(); }
  TTesRecordID ID() const { return TTesRecordID::ReadFrom(Bytes.data() + RecordSize); }
  void SetID(const TTesRecordID& id) { id.WriteTo(Bytes.data() + RecordSize); }
  framework::TBookmarkFlag Flag() const { return static_cast<framework::TBookmarkFlag>(Bytes[RecordSize + 6]); }
  void SetFlag(framework::TBookmarkFlag flag) {
    Bytes[static_cast<size_t>(RecordSize) + 6] = static_cast<uint8_t>(flag);
  }

  std::vector<uint8_t> Bytes;
  std::vector<std::optional<std::string>> Calc;
  int32_t RecordSize;
};

// The native framework form of an engine value for a field of the given type;
// false for NULL.
bool TesVariantToFieldData(framework::TFieldType fieldType, const TTesVariant& value, std::string& data);

class TTesDataSet;

enum class TTesBlobStreamMode { Read, Write, ReadWrite };

class TTesBlobStream {
 public:
  ~TTesBlobStream();
  TTesBlobStream(const TTesBlobStream&) = delete;
  TTesBlobStream& operator=(const TTesBlobStream&) = delete;

  uint64_t Size() const { return FStream.Size(); }
  uint64_t Position() const { return FStream.Position(); }
  void Seek(int64_t position) { FStream.Seek(position); }
  size_t Read(void* buffer, size_t count) { return FStream.Read(buffer, count); }
  void Write(const void* buffer, size_t count);
  void SetSize(uint64_t size);
  // The value's compression ratio in percent as it stands (CompressedBlobStream.h).
  double CompressionRatio() const { return FStream.CompressionRatio(); }
  // Puts what was written into the record buffer.
  void Flush();
  bool Released() const { return FOwner == nullptr; }

 private:
  friend class TTesDataSet;
  TTesBlobStream(TTesDataSet& owner, int32_t fieldNo, const framework::TField& field, TTesRecordBuffer& buffer,
                 TTesBlobStreamMode mode, const TTesBlobFieldSettings& settings, TTesStoredBlob stored);
  void RequireWritable() const;

  TTesDataSet* FOwner;
  int32_t FFieldNo;
  framework::TField* FField;
  TTesRecordBuffer* FBuffer;
  TTesBlobStreamMode FMode;
  TTesCompressedBLOBStream FStream;
  bool FModified = false;
};

class TTesDataSet : public framework::TDataSet {
 public:
  TTesDataSet();
  ~TTesDataSet() override;

  std::string CurrentVersion() const { return kTesCurrentVersion; }
  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& name);
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& name);
  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool value);

  // The database the dataset uses while it holds it, else null.
  TTesDatabase* Database() const { return FUsage.Database(); }
  // The cursor while open.
  TTesLocalCursor* Cursor() const { return FCursor.get(); }
  // Whether the dataset's edit-start copy exists (kept after a failed update).
  bool HasEditStart() const { return FEditStart.has_value(); }

  // A stream over the field of the active record (see above).
  std::unique_ptr<TTesBlobStream> CreateBlobStream(const framework::TField& field, TTesBlobStreamMode mode);

 protected:
  // Makes the dataset's cursor, not yet open, on the database it holds.
  virtual std::unique_ptr<TTesLocalCursor> CreateCursor(TTesDatabase& database) = 0;
  // Called after the cursor opened and the field definitions were read.
  virtual void CursorOpened() {}
  virtual bool IsQuery() const { return false; }
  // Whether a fetched record is shown (Filtered with OnFilterRecord by default).
  virtual bool RecordPasses(TTesRecordBuffer& buffer) { return FilterRecord(buffer); }

  TTesDatabaseUsage& Usage() { return FUsage; }
  // Whether the cursor must be read-only: the dataset's own setting or its database's.
  bool ReadOnlyRequested() const { return FReadOnlyRequested; }
  void SetReadOnlyRequested(bool value) { FReadOnlyRequested = value; }
  void CheckDatabaseName() const;

  // ---- framework hooks ----
  std::unique_ptr<framework::TRecordBuffer> AllocRecordBuffer() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FCursor && FCursor->IsOpen(); }
  void InternalFirst() override;
  void InternalLast() override;
  framework::TGetResult GetRecord(framework::TRecordBuffer& buffer, framework::TGetMode mode, bool doCheck) override;
  void InternalInitRecord(framework::TRecordBuffer& buffer) override;
  void InternalSetToRecord(framework::TRecordBuffer& buffer) override;
  framework::TBookmark GetBookmarkData(const framework::TRecordBuffer& buffer) const override;
  framework::TBookmarkFlag GetBookmarkFlag(const framework::TRecordBuffer& buffer) const override;
  void SetBookmarkFlag(framework::TRecordBuffer& buffer, framework::TBookmarkFlag flag) override;
  void InternalGotoBookmark(const framework::TBookmark& bookmark) override;
  bool InternalBookmarkValid(const framework::TBookmark& bookmark) override;
  int InternalCompareBookmarks(const framework::TBookmark& a, const framework::TBookmark& b) override;
  bool GetFieldData(const framework::TField& field, const framework::TRecordBuffer& buffer, std::string& data) override;
  void SetFieldData(const framework::TField& field, framework::TRecordBuffer& buffer, const std::string* data) override;
  void ClearCalcFields(framework::TRecordBuffer& buffer) override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalAddRecord(framework::TRecordBuffer& buffer, bool append) override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalRefresh() override;
  int GetRecordCount() override;
  int GetRecNo() override;
  void InternalSetRecNo(int recNo) override;

  // Fills FieldDefs from the cursor's table (every field, in order); a derived
  // dataset may show fewer or other names and maps them with SetFieldMap.
  virtual void ReadFieldDefs();
  // Field i of FieldDefs reads field map[i] of the record; empty: the same number.
  void SetFieldMap(std::vector<int32_t> map) { FFieldMap = std::move(map); }
  // Lets go of what the cursor borrowed (a query's result), after the cursor
  // closed and before the database is let go of.
  virtual void ReleaseCursorSource() {}
  // Closes the cursor and opens a new one on the same database (same layout).
  void ReopenCursor();

 private:
  static TTesRecordBuffer& Buf(framework::TRecordBuffer& buffer) { return static_cast<TTesRecordBuffer&>(buffer); }
  static const TTesRecordBuffer& Buf(const framework::TRecordBuffer& buffer) {
    return static_cast<const TTesRecordBuffer&>(buffer);
  }
  bool Fetch(TTesRecordBuffer& buffer, TTesFetchMode mode, framework::TGetResult& result);
  void DoPost(TTesRecordBuffer& buffer, bool inserting);
  void CloseCursor() noexcept;
  int32_t RecordFieldNo(const framework::TField& field) const;
  // Puts the writes of every stream into its buffer (flush) and lets the streams go.
  void ReleaseBlobStreams(bool flush);
  friend class TTesBlobStream;

  std::string FDatabaseName;
  std::string FSessionName;
  bool FInMemory = false;
  bool FReadOnlyRequested = false;
  TTesDatabaseUsage FUsage;
  std::unique_ptr<TTesLocalCursor> FCursor;
  std::optional<std::vector<uint8_t>> FEditStart;
  std::vector<int32_t> FFieldMap;
  int FCalcCount = 0;
  std::vector<TTesBlobStream*> FBlobStreams;
};

}  // namespace engine
