// Compound documents (OLE2 structured storage) over libgsf.
//
// TOle2Storage opens a document for reading, from a file or from bytes in memory,
// or creates one for writing, to a file or to memory; nested storages are entered
// and left as a stack. TOle2Stream reads or writes one stream. TXlsStorage is the
// in-memory copy of one element of a source document (a stream with its bytes or a
// storage with its children); ReadElements/WriteElements copy every element of a
// document except its top-level "Workbook" stream, so that saving a workbook keeps
// whatever else the file held. Empty streams and empty storages are not written.
// The sector layout is libgsf's (version 3, 512-byte sectors, 64-byte mini sectors,
// mini-stream cutoff 4096). Not thread-safe; one document per object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace exporter {

inline constexpr const char* WorkbookStreamName = "Workbook";

struct TXlsStorage {
  std::string Name;
  std::vector<uint8_t> Data;  // a stream's bytes
  std::vector<std::unique_ptr<TXlsStorage>> Children;
  bool IsStorage = false;
};

class TOle2Storage;

class TOle2Stream {
 public:
  ~TOle2Stream();
  TOle2Stream(const TOle2Stream&) = delete;
  TOle2Stream& operator=(const TOle2Stream&) = delete;
  uint64_t Size() const;
  // The whole stream (a stream opened for reading).
  std::vector<uint8_t> ReadAll();
  // Writes all the bytes or fails with EXlsWriteError (`Error writing output file
  // "<path>". <cause>`).
  void Write(const uint8_t* data, size_t size);
  void Close();

 private:
  friend class TOle2Storage;
  TOle2Stream(TOle2Storage& owner, void* handle, bool writing) : FOwner(owner), FHandle(handle), FWriting(writing) {}
  TOle2Storage& FOwner;
  void* FHandle;
  bool FWriting;
};

class TOle2Storage {
 public:
  enum class TMode { Read, Write };
  static constexpr uint64_t CommitEvery = 1048576;

  // Fails with "The file "%s" is invalid" when the file is not a compound document.
  static std::unique_ptr<TOle2Storage> OpenFile(const std::string& path);
  static std::unique_ptr<TOle2Storage> OpenMemory(const std::vector<uint8_t>& bytes);
  // A file that exists already is refused unless overwriting is allowed.
  static std::unique_ptr<TOle2Storage> CreateFile(const std::string& path, bool allowOverwrite);
  // On Close, the whole document is copied into target.
  static std::unique_ptr<TOle2Storage> CreateMemory(std::vector<uint8_t>& target);
  static bool IsStorageFile(const std::string& path);

  ~TOle2Storage();
  TOle2Storage(const TOle2Storage&) = delete;
  TOle2Storage& operator=(const TOle2Storage&) = delete;

  TMode Mode() const { return FMode; }
  struct TElement {
    std::string Name;
    bool IsStorage;
  };
  // Elements of the current storage in the order the document lists them.
  std::vector<TElement> EnumElements() const;
  // nullptr when there is no such stream; names compare without regard to case.
  std::unique_ptr<TOle2Stream> OpenStream(const std::string& name);
  std::unique_ptr<TOle2Stream> CreateStream(const std::string& name);
  void OpenStorage(const std::string& name);
  void CreateStorage(const std::string& name);
  void CloseStorage();
  // Counts bytes written and commits each time more than CommitEvery are pending.
  void NoteWritten(uint64_t bytes);
  void Commit();
  void Close();

  // Every element of the current storage, except a stream named "Workbook" at the top.
  std::vector<std::unique_ptr<TXlsStorage>> ReadElements(const std::string& sourceName);
  void WriteElements(const std::vector<std::unique_ptr<TXlsStorage>>& elements);

 private:
  friend class TOle2Stream;
  TOle2Storage(TMode mode) : FMode(mode) {}
  void* Current() const { return FStack.back(); }
  // Why an output of this document failed, as the service tells it.
  std::string WriteErrorCause(void* failed) const;
  [[noreturn]] void RaiseWriteError(void* failed) const;
  [[noreturn]] void RaiseWriteError(const std::string& cause) const;
  void ReadInto(std::vector<std::unique_ptr<TXlsStorage>>& out, bool topLevel);

  TMode FMode;
  void* FSink = nullptr;      // GsfOutput / GsfInput of the whole document
  std::string FPath;          // the file written; empty in memory
  std::vector<void*> FStack;  // GsfInfile / GsfOutfile, the current one last
  std::vector<uint8_t>* FTarget = nullptr;
  uint64_t FPending = 0;
  bool FClosed = false;
};

}  // namespace exporter
