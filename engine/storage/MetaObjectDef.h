// The base of every table definition (field, index, constraint), its ordered
// collections, and the byte reader and writer of the definitions' stream forms.
//
// Name part, the start of every definition's stream form:
//   offset 0      1 byte   name length L (names are at most 255 characters)
//   offset 1      L bytes  the name, 8-bit text
//   offset 1 + L  4 bytes  object id (signed; -1 until given)
// Collection: a 32-bit count, then the objects one after the other.
// Value form (defaults, check bounds):
//   offset 0  1 byte   base type
//   offset 1  1 byte   1 when NULL, else 0
//   offset 2  4 bytes  data size n   } only when not NULL
//   offset 6  n bytes  the value's memory form (Variant.h)
//
// All integers little-endian. Every read names the item it reads by its own
// native number, so a short or damaged stream tells where it broke; writes go to
// a growing buffer and cannot run short, but a name too long for its length byte
// fails with the write error of its item instead of being cut.
//
// Collections find names without regard to case (SameName) and refuse a second
// object of the same name with 10424. Not thread-safe: definitions belong to their
// table, which serialises changes under its latch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/common/ErrorCatalogue.h"
#include "engine/common/Exception.h"
#include "engine/common/Variant.h"
#include "platform/core/Collation.h"

namespace engine {

inline constexpr size_t MaxMetaNameLength = 255;

// The native numbers of the four reads of a value form.
struct TTesValueFormItems {
  const TTesNativeError& Type;
  const TTesNativeError& Null;
  const TTesNativeError& Size;
  const TTesNativeError& Data;
};

// Reads the stream form from a byte range it borrows.
class TTesMetaStreamReader {
 public:
  TTesMetaStreamReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}

  uint8_t ReadU8(const TTesNativeError& item);
  int32_t ReadI32(const TTesNativeError& item);
  uint32_t ReadU32(const TTesNativeError& item);
  int64_t ReadI64(const TTesNativeError& item);
  std::string ReadChars(size_t count, const TTesNativeError& item);
  // A value form. A type byte above 24 (or 0 with a value) fails with 30466; a
  // fixed-size type whose data size is not its width fails with the data item.
  TTesVariant ReadValue(const TTesValueFormItems& items);
  // Fails with item's read error, reporting count bytes asked and what is left.
  [[noreturn]] void Fail(const TTesNativeError& item, size_t count) const;

  size_t Position() const { return FPosition; }
  size_t Size() const { return FSize; }
  size_t Remaining() const { return FSize - FPosition; }

 private:
  const uint8_t* Take(size_t count, const TTesNativeError& item);

  const uint8_t* FData;
  size_t FSize;
  size_t FPosition = 0;
};

class TTesMetaStreamWriter {
 public:
  void WriteU8(uint8_t value);
  void WriteI32(int32_t value);
  void WriteU32(uint32_t value);
  void WriteI64(int64_t value);
  void WriteChars(std::string_view text);
  // A name preceded by its length byte; longer than 255 fails with item.
  void WriteShortString(std::string_view text, const TTesNativeError& item);
  void WriteValue(const TTesVariant& value);
  [[noreturn]] void Fail(const TTesNativeError& item, size_t count) const;

  const std::vector<uint8_t>& Bytes() const { return FBytes; }
  std::vector<uint8_t> TakeBytes() { return std::move(FBytes); }

 private:
  std::vector<uint8_t> FBytes;
};

// The native numbers of the three reads of a name part.
struct TTesNamePartItems {
  const TTesNativeError& Length;
  const TTesNativeError& Name;
  const TTesNativeError& ObjectID;
};

class TTesMetaObjectDef {
 public:
  TTesMetaObjectDef() = default;
  explicit TTesMetaObjectDef(std::string name) : FName(std::move(name)) {}
  virtual ~TTesMetaObjectDef() = default;

  const std::string& Name() const { return FName; }
  void SetName(std::string name) { FName = std::move(name); }
  int32_t ObjectID() const { return FObjectID; }
  void SetObjectID(int32_t id) { FObjectID = id; }

 protected:
  TTesMetaObjectDef(const TTesMetaObjectDef&) = default;
  TTesMetaObjectDef& operator=(const TTesMetaObjectDef&) = default;

  // nameTooLong is the write error raised for a name over 255 characters.
  void WriteNamePart(TTesMetaStreamWriter& writer, const TTesNativeError& nameTooLong) const;
  void ReadNamePart(TTesMetaStreamReader& reader, const TTesNamePartItems& items);

 private:
  std::string FName;
  int32_t FObjectID = -1;
};

// Owns its definitions, in the order they were added.
template <typename T>
class TTesMetaObjectDefs {
 public:
  TTesMetaObjectDefs() = default;
  TTesMetaObjectDefs(TTesMetaObjectDefs&&) noexcept = default;
  TTesMetaObjectDefs& operator=(TTesMetaObjectDefs&&) noexcept = default;
  virtual ~TTesMetaObjectDefs() = default;

  int Count() const { return static_cast<int>(FItems.size()); }
  T& operator[](int index) { return *FItems.at(static_cast<size_t>(index)); }
  const T& operator[](int index) const { return *FItems.at(static_cast<size_t>(index)); }

  // Takes the definition; a name already present fails with 10424. Lists whose
  // definitions are named when their table installs them (constraints) take any
  // number of unnamed ones.
  T& Add(std::unique_ptr<T> item) {
    const bool unnamedPass = FUnnamedAllowed && item->Name().empty();
    if (!unnamedPass && IndexOf(item->Name()) >= 0) RaiseTesError(native::N10424, item->Name());
    FItems.push_back(std::move(item));
    return *FItems.back();
  }
  template <typename U = T, typename... Args>
  U& AddNew(Args&&... args) {
    auto item = std::make_unique<U>(std::forward<Args>(args)...);
    U& added = *item;
    Add(std::move(item));
    return added;
  }

  // -1 when no definition has that name (compared without case). Add keeps
  // named definitions apart without case, so a definition spelt exactly so is
  // the only one that matches; it is looked for first, which spares the
  // collation for the usual reference spelt as its definition.
  int IndexOf(std::string_view name) const {
    if (!name.empty()) {
      for (size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i]->Name() == name) return static_cast<int>(i);
      }
    }
    for (size_t i = 0; i < FItems.size(); ++i) {
      if (platform::SameName(FItems[i]->Name(), name)) return static_cast<int>(i);
    }
    return -1;
  }
  T* Find(std::string_view name) {
    const int i = IndexOf(name);
    return i < 0 ? nullptr : FItems[static_cast<size_t>(i)].get();
  }
  const T* Find(std::string_view name) const {
    const int i = IndexOf(name);
    return i < 0 ? nullptr : FItems[static_cast<size_t>(i)].get();
  }
  T* FindByID(int32_t id) {
    for (auto& item : FItems) {
      if (item->ObjectID() == id) return item.get();
    }
    return nullptr;
  }

  void Delete(int index) { FItems.erase(FItems.begin() + index); }
  void Clear() { FItems.clear(); }

 protected:
  explicit TTesMetaObjectDefs(bool unnamedAllowed) : FUnnamedAllowed(unnamedAllowed) {}

 private:
  std::vector<std::unique_ptr<T>> FItems;
  bool FUnnamedAllowed = false;
};

}  // namespace engine
