#include "export/xls/Ole2Storage.h"

#include <sys/stat.h>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <mutex>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include "export/xls/XlsError.h"

namespace exporter {

namespace {

// libgsf meets a damaged document with assertions on the error stream as well as
// with the failed results this unit checks and reports; its own lines would only
// stand before the message that names the file, so they are not printed.
void DropLibraryMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

void InitGsf() {
  static std::once_flag once;
  std::call_once(once, [] {
    gsf_init();
    const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING);
    for (const char* domain : {"libgsf", "libgsf:msole"})
      g_log_set_handler(domain, levels, DropLibraryMessage, nullptr);
  });
}

// Takes ownership of err: the message and code are copied out before it is freed. Without an error
// object the code is -1.
[[noreturn]] void RaiseOle(GError* err, const char* what) {
  std::string text = what;
  int code = -1;
  if (err) {
    text += ": ";
    text += err->message;
    code = err->code;
    g_error_free(err);
  }
  throw EOleError(text, code);
}

// Element names of a compound document compare without regard to case.
bool SameName(const std::string& a, const std::string& b) {
  // The size test must come first, because std::equal reads as many characters from b as a has.
  // The casts keep negative char values away from toupper, where they are undefined.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

constexpr uint8_t Signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

}  // namespace

// ---- TOle2Stream

TOle2Stream::~TOle2Stream() {
  // An exception leaving a destructor would end the program, so a failed close is swallowed here.
  // Code that must know whether the data was written calls Close itself.
  try {
    Close();
  } catch (...) {
  }
}

uint64_t TOle2Stream::Size() const { return FHandle ? static_cast<uint64_t>(gsf_input_size(GSF_INPUT(FHandle))) : 0; }

// Seeks to the start first, so the result is the whole stream wherever an earlier read stopped. An
// empty stream skips the read, as a null result counts as failure.
std::vector<uint8_t> TOle2Stream::ReadAll() {
  GsfInput* in = GSF_INPUT(FHandle);
  const auto size = static_cast<size_t>(gsf_input_size(in));
  std::vector<uint8_t> bytes(size);
  gsf_input_seek(in, 0, G_SEEK_SET);
  if (size > 0 && !gsf_input_read(in, size, bytes.data())) RaiseXls(msg::ErrorReading);
  return bytes;
}

void TOle2Stream::Write(const uint8_t* data, size_t size) {
  // Written in slices, so that the commit count follows the bytes as they go.
  size_t done = 0;
  while (done < size) {
    const size_t n = std::min<size_t>(size - done, 65536);
    if (!gsf_output_write(GSF_OUTPUT(FHandle), n, data + done)) FOwner.RaiseWriteError(FHandle);
    done += n;
    FOwner.NoteWritten(n);
  }
}

void TOle2Stream::Close() {
  if (!FHandle) return;
  GObject* h = G_OBJECT(FHandle);
  FHandle = nullptr;
  bool ok = true;
  if (FWriting) ok = gsf_output_close(GSF_OUTPUT(h));
  if (!ok) {
    const std::string cause = FOwner.WriteErrorCause(h);
    g_object_unref(h);
    FOwner.RaiseWriteError(cause);
  }
  g_object_unref(h);
}

// ---- TOle2Storage

bool TOle2Storage::IsStorageFile(const std::string& path) {
  // A missing file and one shorter than eight bytes both fail the read and count as no storage
  // file, so OpenFile reports them as FileInvalid.
  std::ifstream f(path, std::ios::binary);
  uint8_t head[8] = {};
  if (!f.read(reinterpret_cast<char*>(head), 8)) return false;
  return std::memcmp(head, Signature, 8) == 0;
}

std::unique_ptr<TOle2Storage> TOle2Storage::OpenFile(const std::string& path) {
  InitGsf();
  if (!IsStorageFile(path)) RaiseXls(msg::FileInvalid, {path});
  GError* err = nullptr;
  GsfInput* in = gsf_input_stdio_new(path.c_str(), &err);
  if (!in) RaiseOle(err, "Can't open the document");
  GsfInfile* root = gsf_infile_msole_new(in, &err);
  // The infile holds its own reference to the input, so the local one is dropped whether or not
  // opening worked.
  g_object_unref(in);
  if (!root) {
    if (err) g_error_free(err);
    RaiseXls(msg::FileInvalid, {path});
  }
  std::unique_ptr<TOle2Storage> s(new TOle2Storage(TMode::Read));
  s->FStack.push_back(root);
  return s;
}

std::unique_ptr<TOle2Storage> TOle2Storage::OpenMemory(const std::vector<uint8_t>& bytes) {
  InitGsf();
  // The clone gives libgsf its own copy, so the caller's vector need not outlive this call.
  GsfInput* in = gsf_input_memory_new_clone(bytes.data(), static_cast<gsf_off_t>(bytes.size()));
  if (!in) RaiseXls(msg::ErrorReading);
  GError* err = nullptr;
  GsfInfile* root = gsf_infile_msole_new(in, &err);
  g_object_unref(in);
  if (!root) {
    if (err) g_error_free(err);
    RaiseXls(msg::ErrorReading);
  }
  std::unique_ptr<TOle2Storage> s(new TOle2Storage(TMode::Read));
  s->FStack.push_back(root);
  return s;
}

std::unique_ptr<TOle2Storage> TOle2Storage::CreateFile(const std::string& path, bool allowOverwrite) {
  InitGsf();
  if (!allowOverwrite && FileExists(path)) RaiseXls(msg::CantWriteFile, {path});
  GError* err = nullptr;
  GsfOutput* out = gsf_output_stdio_new(path.c_str(), &err);
  if (!out) RaiseOle(err, "Can't create the document");
  GsfOutfile* root = gsf_outfile_msole_new(out);
  std::unique_ptr<TOle2Storage> s(new TOle2Storage(TMode::Write));
  s->FSink = out;
  s->FPath = path;
  s->FStack.push_back(root);
  return s;
}

// The target is remembered by address and keeps its old content until Close succeeds, so it must
// stay alive until then.
std::unique_ptr<TOle2Storage> TOle2Storage::CreateMemory(std::vector<uint8_t>& target) {
  InitGsf();
  GsfOutput* out = gsf_output_memory_new();
  GsfOutfile* root = gsf_outfile_msole_new(out);
  std::unique_ptr<TOle2Storage> s(new TOle2Storage(TMode::Write));
  s->FSink = out;
  s->FTarget = &target;
  s->FStack.push_back(root);
  return s;
}

TOle2Storage::~TOle2Storage() {
  try {
    Close();
  } catch (...) {
  }
}

std::vector<TOle2Storage::TElement> TOle2Storage::EnumElements() const {
  GsfInfile* dir = GSF_INFILE(Current());
  const int n = gsf_infile_num_children(dir);
  std::vector<TElement> out;
  for (int i = 0; i < n; ++i) {
    const char* name = gsf_infile_name_by_index(dir, i);
    GsfInput* child = gsf_infile_child_by_index(dir, i);
    if (!child) continue;
    // libgsf also hands out streams of a compound document as GsfInfile objects, with a negative
    // child count, so the type alone does not identify a storage.
    const bool storage = GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0;
    g_object_unref(child);
    out.push_back({name ? name : "", storage});
  }
  return out;
}

// Tries the name as given, then looks for the first stream that matches without regard to case and
// opens it by its stored spelling. A missing stream yields nullptr, whereas OpenStorage throws.
std::unique_ptr<TOle2Stream> TOle2Storage::OpenStream(const std::string& name) {
  GsfInput* child = gsf_infile_child_by_name(GSF_INFILE(Current()), name.c_str());
  if (!child) {
    for (const TElement& e : EnumElements()) {
      if (e.IsStorage || !SameName(e.Name, name)) continue;
      child = gsf_infile_child_by_name(GSF_INFILE(Current()), e.Name.c_str());
      break;
    }
  }
  if (!child) return nullptr;
  if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
    g_object_unref(child);  // a storage of that name is no stream
    return nullptr;
  }
  return std::unique_ptr<TOle2Stream>(new TOle2Stream(*this, child, false));
}

std::unique_ptr<TOle2Stream> TOle2Storage::CreateStream(const std::string& name) {
  GsfOutput* child = gsf_outfile_new_child(GSF_OUTFILE(Current()), name.c_str(), FALSE);
  if (!child) RaiseOle(nullptr, "Can't create the stream");
  return std::unique_ptr<TOle2Stream>(new TOle2Stream(*this, child, true));
}

// On success the child becomes the current storage until CloseStorage is called; on failure its
// reference is released and the stack stays as it was.
void TOle2Storage::OpenStorage(const std::string& name) {
  GsfInput* child = gsf_infile_child_by_name(GSF_INFILE(Current()), name.c_str());
  if (!child || !GSF_IS_INFILE(child) || gsf_infile_num_children(GSF_INFILE(child)) < 0) {
    if (child) g_object_unref(child);
    RaiseOle(nullptr, "Can't open the storage");
  }
  FStack.push_back(child);
}

void TOle2Storage::CreateStorage(const std::string& name) {
  GsfOutput* child = gsf_outfile_new_child(GSF_OUTFILE(Current()), name.c_str(), TRUE);
  if (!child) RaiseOle(nullptr, "Can't create the storage");
  FStack.push_back(child);
}

void TOle2Storage::CloseStorage() {
  if (FStack.size() <= 1) return;
  GObject* h = G_OBJECT(FStack.back());
  FStack.pop_back();
  bool ok = true;
  if (FMode == TMode::Write) ok = gsf_output_close(GSF_OUTPUT(h));
  if (!ok) {
    const std::string cause = WriteErrorCause(h);
    g_object_unref(h);
    RaiseWriteError(cause);
  }
  g_object_unref(h);
}

void TOle2Storage::NoteWritten(uint64_t bytes) {
  FPending += bytes;
  // One large write can pass several thresholds: three and a half times CommitEvery leads to three
  // commits and leaves half pending. Exactly CommitEvery bytes stay pending.
  while (FPending > CommitEvery) {
    Commit();
    FPending -= CommitEvery;
  }
}

void TOle2Storage::Commit() {
  // libgsf lays the document out when it is closed; the stream data already sits in
  // its output, so there is nothing to flush in between.
}

void TOle2Storage::Close() {
  if (FClosed) return;
  FClosed = true;
  std::string cause;  // of the first failure
  while (!FStack.empty()) {
    GObject* h = G_OBJECT(FStack.back());
    FStack.pop_back();
    if (FMode == TMode::Write && !gsf_output_close(GSF_OUTPUT(h)) && cause.empty()) cause = WriteErrorCause(h);
    g_object_unref(h);
  }
  if (FSink) {
    GsfOutput* out = GSF_OUTPUT(FSink);
    if (!gsf_output_is_closed(out) && !gsf_output_close(out) && cause.empty()) cause = WriteErrorCause(out);
    FSink = nullptr;
    if (cause.empty() && FTarget) {
      const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(out));
      const auto size = static_cast<size_t>(gsf_output_size(out));
      FTarget->assign(bytes, bytes + size);
    }
    g_object_unref(out);
  }
  if (!cause.empty()) RaiseWriteError(cause);
}

std::string TOle2Storage::WriteErrorCause(void* failed) const {
  // The failing element may only pass the failure on; the document's own output,
  // which meets the system's refusal, tells why.
  for (void* output : {failed, FSink}) {
    if (output == nullptr) continue;
    const GError* error = gsf_output_error(GSF_OUTPUT(output));
    if (error != nullptr && error->message != nullptr && *error->message != '\0') return error->message;
  }
  return "The compound document could not be written";
}

void TOle2Storage::RaiseWriteError(void* failed) const { RaiseWriteError(WriteErrorCause(failed)); }

void TOle2Storage::RaiseWriteError(const std::string& cause) const {
  if (FPath.empty()) throw EXlsWriteError(std::string(msg::ErrorWriting) + ". " + cause, cause);
  throw EXlsWriteError(platform::Format(msg::ErrorWritingFile, {FPath, cause}), cause);
}

// Descends depth first, and each OpenStorage is matched by a CloseStorage, so the loop continues
// at its own level. The workbook stream is left out only at the top level; a stream of that name
// inside a nested storage is kept.
void TOle2Storage::ReadInto(std::vector<std::unique_ptr<TXlsStorage>>& out, bool topLevel) {
  for (const TElement& e : EnumElements()) {
    if (topLevel && !e.IsStorage && SameName(e.Name, WorkbookStreamName)) continue;
    auto item = std::make_unique<TXlsStorage>();
    item->Name = e.Name;
    item->IsStorage = e.IsStorage;
    if (e.IsStorage) {
      OpenStorage(e.Name);
      ReadInto(item->Children, false);
      CloseStorage();
    } else if (auto stream = OpenStream(e.Name)) {
      item->Data = stream->ReadAll();
    }
    // A stream that could not be opened still gets its entry, with empty Data.
    out.push_back(std::move(item));
  }
}

std::vector<std::unique_ptr<TXlsStorage>> TOle2Storage::ReadElements(const std::string& sourceName) {
  if (gsf_infile_num_children(GSF_INFILE(Current())) < 0) RaiseXls(msg::CantReadFile, {sourceName});
  std::vector<std::unique_ptr<TXlsStorage>> out;
  // Only a call made at the root counts as top level; after OpenStorage the current storage is
  // read in full.
  ReadInto(out, FStack.size() == 1);
  return out;
}

void TOle2Storage::WriteElements(const std::vector<std::unique_ptr<TXlsStorage>>& elements) {
  for (const auto& e : elements) {
    // Data decides before Children, and IsStorage is not consulted. An element with neither is not
    // written.
    if (!e->Data.empty()) {
      auto stream = CreateStream(e->Name);
      stream->Write(e->Data.data(), e->Data.size());
      // Closed explicitly so that a write error is raised here instead of being swallowed by the
      // destructor.
      stream->Close();
    } else if (!e->Children.empty()) {
      CreateStorage(e->Name);
      WriteElements(e->Children);
      CloseStorage();
    }
  }
}

}  // namespace exporter
