/*
 * Translates between a single-byte code page and UTF-16 or UTF-8 by table lookup. The constructor
 * fills the byte-to-unit table, from built-in data or through ReadConverter, and derives the
 * reverse table from it; the conversions then read these two tables, with UTF-8 input going
 * through UTF-16 first. A process-wide registry owns the pages made current and publishes one of
 * them through an atomic pointer. Readers normally need just that pointer, while creating and
 * switching pages happens under the registry's lock.
 */
#include "platform/core/CodePage.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>

#include "platform/core/BuiltInTables.h"

namespace platform {

namespace {

// Lets unique_ptr close the converter on each way out of ReadConverter, the throwing ones
// included.
struct TConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// FFromUnicode holds byte + 1 so that 0 can stand for "not in the code page".
constexpr uint16_t NoByte = 0;

}  // namespace

TCodePage::TCodePage(std::string_view name, TSource source) : FName(name), FFromUnicode() {
  const builtin::TCodePageTable* table = source == TSource::BuiltIn ? builtin::FindCodePage(FName) : nullptr;
  if (table) {
    std::copy(std::begin(table->ToUnicode), std::end(table->ToUnicode), FToUnicode.begin());
  } else {
    ReadConverter();
  }
  // Block 0 is never written to after this. High bytes without a block of their own keep the
  // number 0 and so find NoByte for each unit.
  FFromUnicode.assign(256, NoByte);
  for (const char16_t unit : FToUnicode) {
    uint16_t& block = FFromUnicodeBlock[unit >> 8];
    if (block == 0) {
      // The size before growing gives the new block's number: 256 entries make it block 1, 512
      // make it block 2.
      block = static_cast<uint16_t>(FFromUnicode.size() >> 8);
      FFromUnicode.resize(FFromUnicode.size() + 256, NoByte);
    }
  }
  // Lower bytes win when two bytes decode alike, so encoding is stable.
  for (int byte = 255; byte >= 0; --byte) {
    const char16_t unit = FToUnicode[byte];
    // In windows-1252 byte 0x00 claims block 1 for high byte 0x00, and byte 0x80, which is U+20AC,
    // claims block 2 for 0x20. Entry 0x2AC therefore holds 0x81, the byte plus one.
    FFromUnicode[static_cast<size_t>(FFromUnicodeBlock[unit >> 8]) << 8 | (unit & 0xFF)] =
        static_cast<uint16_t>(byte + 1);
  }
}

void TCodePage::ReadConverter() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, TConverterCloser> converter(ucnv_open(FName.c_str(), &status));
  if (U_FAILURE(status) || !converter) {
    throw ECodePageError("Unknown code page '" + FName + "'");
  }
  if (ucnv_getMaxCharSize(converter.get()) != 1 || ucnv_getMinCharSize(converter.get()) != 1) {
    throw ECodePageError("Code page '" + FName + "' is not a single-byte code page");
  }
  // With the stop callback an undefined byte reports an error instead of yielding a substitute
  // character, so the loop below can tell it apart.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) {
    throw ECodePageError("Cannot set up code page '" + FName + "'");
  }
  for (int byte = 0; byte < 256; ++byte) {
    const char source = static_cast<char>(byte);
    UChar target[4];
    // ICU calls do nothing when handed a failed status, so one undefined byte would otherwise
    // spoil all the bytes after it.
    status = U_ZERO_ERROR;
    ucnv_resetToUnicode(converter.get());
    const int32_t length = ucnv_toUChars(converter.get(), target, 4, &source, 1, &status);
    char16_t unit = static_cast<char16_t>(byte);
    // Whatever is not one proper character leaves the byte its own value. Byte 0x1A fails the last
    // test too, but its fallback is the same U+001A.
    if (U_SUCCESS(status) && length == 1 && !U16_IS_SURROGATE(target[0]) && target[0] != 0xFFFD && target[0] != 0x1A) {
      unit = static_cast<char16_t>(target[0]);
    }
    FToUnicode[byte] = unit;
  }
}

uint8_t TCodePage::Encode(char16_t unit) const {
  const uint16_t entry = FromUnicodeEntry(unit);
  return entry == NoByte ? static_cast<uint8_t>('?') : static_cast<uint8_t>(entry - 1);
}

// Encode cannot answer this, since its '?' may also be a real question mark.
bool TCodePage::CanEncode(char16_t unit) const { return FromUnicodeEntry(unit) != NoByte; }

std::u16string TCodePage::ToUtf16(std::string_view text) const {
  std::u16string result(text.size(), u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    result[i] = FToUnicode[static_cast<uint8_t>(text[i])];
  }
  return result;
}

std::string TCodePage::FromUtf16(std::u16string_view text) const {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // A pair is one character and gives one '?', not two. A half without its partner goes to
    // Encode like any other unit.
    if (U16_IS_LEAD(unit) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1])) {
      // A character outside the basic plane: never in a single-byte code page.
      result.push_back('?');
      ++i;
      continue;
    }
    result.push_back(static_cast<char>(Encode(unit)));
  }
  return result;
}

std::string TCodePage::ToUtf8(std::string_view text) const {
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    const char16_t unit = FToUnicode[static_cast<uint8_t>(c)];
    if (unit < 0x80) {
      result.push_back(static_cast<char>(unit));
    } else if (unit < 0x800) {
      result.push_back(static_cast<char>(0xC0 | (unit >> 6)));
      result.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else {
      // U+20AC, byte 0x80 in windows-1252, becomes E2 82 AC. One unit never needs more than three
      // bytes.
      result.push_back(static_cast<char>(0xE0 | (unit >> 12)));
      result.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
      result.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
  }
  return result;
}

std::string TCodePage::FromUtf8(std::string_view text) const {
  if (text.empty()) {
    return {};
  }
  // UTF-8 never decodes to more units than it has bytes (four bytes give at most two units), so
  // this room is enough. Pure ASCII fills it exactly, leaving no place for a terminator, which ICU
  // reports as a warning and not a failure.
  std::u16string wide(text.size(), u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(wide.data()), static_cast<int32_t>(wide.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), u'?', nullptr, &status);
  if (U_FAILURE(status)) {
    throw ECodePageError("Cannot decode UTF-8 text");
  }
  wide.resize(static_cast<size_t>(length));
  return FromUtf16(wide);
}

namespace {

// Every code page ever made current stays here, so references handed out by
// AnsiCodePage() stay valid after a switch.
struct TCodePageRegistry {
  // Guards Pages and each store to Current; loads of Current may go without it.
  std::mutex Lock;
  std::list<std::unique_ptr<TCodePage>> Pages;
  std::atomic<const TCodePage*> Current{nullptr};
};

TCodePageRegistry& Registry() {
  static TCodePageRegistry registry;
  return registry;
}

}  // namespace

const TCodePage& AnsiCodePage() {
  TCodePageRegistry& registry = Registry();
  // Pairs with the release stores, so a thread that sees the pointer also sees the finished tables
  // behind it.
  const TCodePage* current = registry.Current.load(std::memory_order_acquire);
  if (current) {
    return *current;
  }
  std::lock_guard guard(registry.Lock);
  // Another thread may have set a page while this one waited for the lock.
  current = registry.Current.load(std::memory_order_acquire);
  if (!current) {
    registry.Pages.push_back(std::make_unique<TCodePage>(DefaultAnsiCodePageName));
    current = registry.Pages.back().get();
    registry.Current.store(current, std::memory_order_release);
  }
  return *current;
}

void SetAnsiCodePage(std::string_view name) {
  // Built before the lock is taken: a bad name throws here with the registry untouched, and other
  // threads do not wait for the converter.
  auto page = std::make_unique<TCodePage>(name);
  TCodePageRegistry& registry = Registry();
  std::lock_guard guard(registry.Lock);
  for (const auto& existing : registry.Pages) {
    // Returning to an earlier page reuses its object, so caches keyed by its address, such as
    // UserCaseMapping's, still match. Names are compared as spelt, so another alias of the same
    // code page gets its own entry.
    if (existing->Name() == page->Name()) {
      registry.Current.store(existing.get(), std::memory_order_release);
      return;
    }
  }
  registry.Pages.push_back(std::move(page));
  registry.Current.store(registry.Pages.back().get(), std::memory_order_release);
}

}  // namespace platform
