#include "platform/core/Collation.h"

#include <unicode/ucol.h>

#include <array>
#include <vector>

#include "platform/core/CodePage.h"
#include "platform/core/Locale.h"

namespace platform {

namespace {

UCollator* OpenCollator(const std::string& localeId, UCollationStrength strength) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(localeId.c_str(), &status);
  if (U_FAILURE(status) || !collator) {
    throw ECollationError("Cannot open the collation of locale '" + localeId + "': " + u_errorName(status));
  }
  ucol_setStrength(collator, strength);
  ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  ucol_setAttribute(collator, UCOL_CASE_LEVEL, UCOL_OFF, &status);
  if (U_FAILURE(status)) {
    ucol_close(collator);
    throw ECollationError("Cannot set up the collation of locale '" + localeId + "': " + u_errorName(status));
  }
  return collator;
}

int Order(UCollationResult result) {
  switch (result) {
    case UCOL_LESS:
      return -1;
    case UCOL_EQUAL:
      return 0;
    case UCOL_GREATER:
      return 1;
  }
  return static_cast<int>(result);
}

// Decodes 8-bit text into UTF-16 without touching the heap for the short texts
// that make up nearly every key.
class TDecoded {
 public:
  TDecoded(std::string_view text, const TCodePage& codePage) : FLength(text.size()) {
    char16_t* target = FInline.data();
    if (text.size() > FInline.size()) {
      FHeap.resize(text.size());
      target = FHeap.data();
    }
    for (size_t i = 0; i < text.size(); ++i) {
      target[i] = codePage.Decode(static_cast<uint8_t>(text[i]));
    }
    FData = target;
  }
  TDecoded(const TDecoded&) = delete;
  TDecoded& operator=(const TDecoded&) = delete;

  std::u16string_view View() const { return {FData, FLength}; }

 private:
  std::array<char16_t, 128> FInline;
  std::vector<char16_t> FHeap;
  const char16_t* FData = nullptr;
  size_t FLength;
};

}  // namespace

void TCollation::TCollatorCloser::operator()(UCollator* collator) const { ucol_close(collator); }

TCollation::TCollation(std::string_view localeId)
    : FLocaleId(localeId),
      FWithCase(OpenCollator(FLocaleId, UCOL_TERTIARY)),
      FWithoutCase(OpenCollator(FLocaleId, UCOL_SECONDARY)) {}

TCollation::~TCollation() = default;

std::string TCollation::VersionTag() const {
  UVersionInfo version;
  ucol_getVersion(FWithCase.get(), version);
  char text[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(version, text);
  return (FLocaleId.empty() ? std::string("root") : FLocaleId) + ";" + text;
}

int TCollation::CompareWide(std::u16string_view a, std::u16string_view b, bool ignoreCase) const {
  const UCollator* collator = ignoreCase ? FWithoutCase.get() : FWithCase.get();
  return Order(ucol_strcoll(collator, reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                            reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size())));
}

int TCollation::CompareAnsi(std::string_view a, std::string_view b, bool ignoreCase) const {
  return CompareAnsi(a, b, ignoreCase, AnsiCodePage());
}

int TCollation::CompareAnsi(std::string_view a, std::string_view b, bool ignoreCase,
                            const TCodePage& codePage) const {
  const TDecoded wideA(a, codePage);
  const TDecoded wideB(b, codePage);
  return CompareWide(wideA.View(), wideB.View(), ignoreCase);
}

const TCollation& UserCollation() {
  static const TCollation collation(UserLocaleId());
  return collation;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a == b) {
    return true;
  }
  return UserCollation().CompareAnsi(a, b, true) == 0;
}

}  // namespace platform
