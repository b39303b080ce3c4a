#include "platform/core/Collation.h"

#include <unicode/ucol.h>
#include <unicode/uset.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/core/CodePage.h"
#include "platform/core/Locale.h"

namespace platform {

namespace {

// The caller owns the returned collator and must close it. When setting it up fails it is closed
// here, before the exception leaves.
UCollator* OpenCollator(const std::string& localeId, UCollationStrength strength) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(localeId.c_str(), &status);
  if (U_FAILURE(status) || !collator) {
    throw ECollationError("Cannot open the collation of locale '" + localeId + "': " + u_errorName(status));
  }
  ucol_setStrength(collator, strength);
  // Both attributes are set explicitly because a locale id can carry its own values for them. The
  // collators of one TCollation then differ in strength alone.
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
    case UCOL_LESS: return -1;
    case UCOL_EQUAL: return 0;
    case UCOL_GREATER: return 1;
  }
  return static_cast<int>(result);
}

// Decodes 8-bit text into UTF-16 without touching the heap for the short texts
// that make up nearly every key.
class TDecoded {
 public:
  // Up to 128 bytes fit the inline array; longer text moves to the vector. Each byte gives exactly
  // one unit, so FLength counts both.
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
  // FData may point into this object's own FInline, so a copy would refer to the array of the
  // original.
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

TCollation::TCollation(std::string_view localeId, TRankSource source) : FLocaleId(localeId) {
  const builtin::TRankTable* table = source == TRankSource::BuiltIn ? builtin::FindRanks(FLocaleId) : nullptr;
  if (!table) {
    OpenCollators();
    BuildRanks();
    return;
  }
  for (size_t unit = 0; unit < kFastUnits; ++unit) {
    FRanks[unit] = {table->Ranks[unit][0], table->Ranks[unit][1], table->Ranks[unit][2]};
  }
  std::copy(std::begin(table->RankBytes), std::end(table->RankBytes), FRankBytes.begin());
  FSecondaryBackwards = table->SecondaryBackwards;
}

void TCollation::OpenCollators() const {
  std::call_once(FOpenOnce, [this] {
    std::unique_ptr<UCollator, TCollatorCloser> withCase(OpenCollator(FLocaleId, UCOL_TERTIARY));
    std::unique_ptr<UCollator, TCollatorCloser> withoutCase(OpenCollator(FLocaleId, UCOL_SECONDARY));
    FWithCase = std::move(withCase);
    FWithoutCase = std::move(withoutCase);
    FOpen.store(true, std::memory_order_release);
  });
}

const UCollator* TCollation::Collator(bool ignoreCase) const {
  if (!FOpen.load(std::memory_order_acquire)) OpenCollators();
  return ignoreCase ? FWithoutCase.get() : FWithCase.get();
}

builtin::TRankTable TCollation::RankTable() const {
  builtin::TRankTable table{};
  table.SecondaryBackwards = FSecondaryBackwards;
  std::copy(FRankBytes.begin(), FRankBytes.end(), std::begin(table.RankBytes));
  for (size_t unit = 0; unit < kFastUnits; ++unit) {
    table.Ranks[unit][0] = FRanks[unit].Primary;
    table.Ranks[unit][1] = FRanks[unit].Secondary;
    table.Ranks[unit][2] = FRanks[unit].Tertiary;
  }
  return table;
}

namespace {

struct TSetCloser {
  void operator()(USet* set) const { uset_close(set); }
};
using TSet = std::unique_ptr<USet, TSetCloser>;

// Calls visit(units, length) for every string of the set and visit(&unit, 1)
// for every single code point below limit; false when the set cannot be read.
template <typename Visit>
bool VisitSet(const USet* set, UChar32 limit, Visit visit) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t count = uset_getItemCount(set);
  for (int32_t i = 0; i < count; ++i) {
    UChar32 start = 0;
    UChar32 end = 0;
    // An item longer than 64 units makes uset_getItem report an overflow, VisitSet returns false,
    // and BuildRanks then leaves the tables empty.
    std::array<UChar, 64> text{};
    const int32_t length = uset_getItem(set, i, &start, &end, text.data(), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return false;
    if (length == 0) {
      for (UChar32 c = start; c <= end && c < limit; ++c) {
        const UChar unit = static_cast<UChar>(c);
        visit(&unit, 1);
      }
    } else {
      visit(text.data(), length);
    }
  }
  return true;
}

}  // namespace

void TCollation::BuildRanks() {
  UErrorCode status = U_ZERO_ERROR;
  // Numeric ordering turns digit runs into one element; the tables cannot say that.
  if (ucol_getAttribute(FWithCase.get(), UCOL_NUMERIC_COLLATION, &status) != UCOL_OFF || U_FAILURE(status)) return;
  const bool backwards = ucol_getAttribute(FWithCase.get(), UCOL_FRENCH_COLLATION, &status) == UCOL_ON;
  if (U_FAILURE(status)) return;

  std::array<bool, kFastUnits> excluded{};
  excluded[0] = true;
  TSet contractions(uset_openEmpty());
  TSet expansions(uset_openEmpty());
  ucol_getContractionsAndExpansions(FWithCase.get(), contractions.get(), expansions.get(), true, &status);
  if (U_FAILURE(status)) return;
  // A contraction (or prefix rule) made only of table characters would give its
  // characters other weights in each other's company; excluding one of them keeps
  // every text of table characters free of it. The highest is the rarest (for
  // "l" with a middle dot it is the dot, so that "l" itself stays in the tables).
  auto excludeContraction = [&](const UChar* units, int32_t length) {
    UChar highest = 0;
    for (int32_t i = 0; i < length; ++i) {
      if (units[i] >= kFastUnits) return;
      highest = std::max(highest, units[i]);
    }
    excluded[highest] = true;
  };
  // A character of several elements has no rank of its own; a string of several
  // characters that expands is a contraction as well.
  const bool readExpansions = VisitSet(expansions.get(), kFastUnits, [&](const UChar* units, int32_t length) {
    if (length == 1) {
      if (units[0] < kFastUnits) excluded[units[0]] = true;
    } else {
      excludeContraction(units, length);
    }
  });
  const bool readContractions = VisitSet(contractions.get(), kFastUnits, excludeContraction);
  if (!readExpansions || !readContractions) return;

  const std::unique_ptr<UCollator, TCollatorCloser> primary(OpenCollator(FLocaleId, UCOL_PRIMARY));
  std::vector<UChar> units;
  for (UChar unit = 1; unit < kFastUnits; ++unit) {
    // Characters without a primary weight vanish or only mark their neighbours.
    if (!excluded[unit] && ucol_strcoll(primary.get(), &unit, 1, nullptr, 0) != UCOL_EQUAL) units.push_back(unit);
  }
  auto rank = [&](const UCollator* collator, uint16_t TRanks::*field) {
    auto compare = [&](UChar x, UChar y) { return ucol_strcoll(collator, &x, 1, &y, 1); };
    std::sort(units.begin(), units.end(), [&](UChar x, UChar y) { return compare(x, y) == UCOL_LESS; });
    uint16_t next = 0;
    for (size_t i = 0; i < units.size(); ++i) {
      if (i == 0 || compare(units[i - 1], units[i]) != UCOL_EQUAL) ++next;
      FRanks[units[i]].*field = next;
    }
    return next;
  };
  FRankBytes[0] = rank(primary.get(), &TRanks::Primary) < 256 ? 1 : 2;
  FRankBytes[1] = rank(FWithoutCase.get(), &TRanks::Secondary) < 256 ? 1 : 2;
  FRankBytes[2] = rank(FWithCase.get(), &TRanks::Tertiary) < 256 ? 1 : 2;
  FSecondaryBackwards = backwards;
}

const TCollation::TByteRanks& TCollation::ByteRanks(const TCodePage& codePage) const {
  const TByteRanks* last = FLastByteRanks.load(std::memory_order_acquire);
  if (last && last->CodePage == &codePage) return *last;
  std::lock_guard guard(FByteRanksLock);
  const TByteRanks* found = nullptr;
  for (const std::unique_ptr<TByteRanks>& table : FByteRanks) {
    if (table->CodePage == &codePage) found = table.get();
  }
  if (!found) {
    auto table = std::make_unique<TByteRanks>();
    table->CodePage = &codePage;
    for (int byte = 0; byte < 256; ++byte) {
      const char16_t unit = codePage.Decode(static_cast<uint8_t>(byte));
      if (unit < kFastUnits) table->Ranks[static_cast<size_t>(byte)] = FRanks[unit];
    }
    table->PrintableAsciiRanked = true;
    for (int byte = 0x20; byte < 0x7F; ++byte) {
      table->PrintableAsciiRanked = table->PrintableAsciiRanked && table->Ranks[static_cast<size_t>(byte)].Primary != 0;
    }
    FByteRanks.push_back(std::move(table));
    found = FByteRanks.back().get();
  }
  FLastByteRanks.store(found, std::memory_order_release);
  return *found;
}

namespace {

// Whether every byte of text lies in 0x20-0x7E, eight bytes at a time.
bool IsPrintableAscii(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t x = 0;
    std::memcpy(&x, text.data() + i, 8);
    // a byte below 0x20, or one of 0x7F and above
    if (((x - kOnes * 0x20) & ~x & kHighs) != 0 || (((x + kOnes) | x) & kHighs) != 0) return false;
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace

int TCollation::CompareByRanks(std::string_view a, std::string_view b, bool ignoreCase, const TByteRanks& table) const {
  return CompareRanked<false, false>(a, b, ignoreCase, table);
}

template <bool kFirstRanked, bool kSecondRanked>
[[gnu::always_inline]] inline int TCollation::CompareRanked(std::string_view a, std::string_view b, bool ignoreCase,
                                                            const TByteRanks& table) const {
  constexpr int kNoRanks = -2;
  const TRanks* ranks = table.Ranks.data();
  auto of = [ranks](char c) -> const TRanks& { return ranks[static_cast<uint8_t>(c)]; };
  auto allRanked = [&](std::string_view text, size_t from) {
    if (table.PrintableAsciiRanked && IsPrintableAscii(text.substr(from))) return true;
    for (size_t i = from; i < text.size(); ++i) {
      if (of(text[i]).Primary == 0) return false;
    }
    return true;
  };
  const size_t common = std::min(a.size(), b.size());
  // Identical bytes have identical ranks at every level; only their being ranked
  // needs checking.
  size_t i = 0;
  if constexpr (kFirstRanked || kSecondRanked) {
    // Nothing to check in the shared bytes: skip them eight at a time.
    for (; i + 8 <= common; i += 8) {
      uint64_t x = 0;
      uint64_t y = 0;
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
      if (x != y) break;
    }
  }
  while (i < common && a[i] == b[i]) {
    if constexpr (!kFirstRanked && !kSecondRanked) {
      if (of(a[i]).Primary == 0) return kNoRanks;
    }
    ++i;
  }
  // Every character has one element, so the primary level is the rank sequence.
  const size_t firstDifference = i;
  int primary = 0;
  for (; i < common; ++i) {
    const uint16_t x = of(a[i]).Primary;
    const uint16_t y = of(b[i]).Primary;
    if ((!kFirstRanked && x == 0) || (!kSecondRanked && y == 0)) return kNoRanks;
    if (x != y) {
      primary = x < y ? -1 : 1;
      break;
    }
  }
  if (primary != 0) {
    return (kFirstRanked || allRanked(a, i + 1)) && (kSecondRanked || allRanked(b, i + 1)) ? primary : kNoRanks;
  }
  if (a.size() != b.size()) {
    const bool longerRanked =
        a.size() > b.size() ? kFirstRanked || allRanked(a, common) : kSecondRanked || allRanked(b, common);
    return longerRanked ? (a.size() < b.size() ? -1 : 1) : kNoRanks;
  }
  if (firstDifference == a.size()) return 0;
  // Equal primaries position by position: the first secondary difference (from
  // the end when accents count backwards) decides, then the first tertiary one.
  const size_t n = a.size();
  for (size_t k = firstDifference; k < n; ++k) {
    const size_t j = FSecondaryBackwards ? n - 1 - (k - firstDifference) : k;
    const uint16_t x = of(a[j]).Secondary;
    const uint16_t y = of(b[j]).Secondary;
    if (x != y) return x < y ? -1 : 1;
  }
  if (ignoreCase) return 0;
  for (size_t k = firstDifference; k < n; ++k) {
    const uint16_t x = of(a[k]).Tertiary;
    const uint16_t y = of(b[k]).Tertiary;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

TCollation::TAnsiProbe TCollation::PrepareAnsi(std::string_view text, const TCodePage& codePage) const {
  TAnsiProbe probe;
  probe.FText = text;
  probe.FCodePage = &codePage;
  probe.FTable = &ByteRanks(codePage);
  probe.FRanked = probe.FTable->PrintableAsciiRanked && IsPrintableAscii(text);
  if (!probe.FRanked) {
    probe.FRanked = true;
    for (char c : text) probe.FRanked = probe.FRanked && probe.FTable->Ranks[static_cast<uint8_t>(c)].Primary != 0;
  }
  return probe;
}

int TCollation::CompareAnsi(const TAnsiProbe& a, std::string_view b, bool ignoreCase) const {
  const TByteRanks& table = *a.FTable;
  if (a.FRanked) {
    // Only the other text's characters need checking, from the first that
    // differs (the equal ones before it are the probe's own).
    if (const int order = CompareRanked<true, false>(a.FText, b, ignoreCase, table); order != -2) return order;
  }
  return CompareDecoded(a.FText, b, ignoreCase, *a.FCodePage);
}

// Apart from the comparisons by ranks, so that their frames stay small.
int TCollation::CompareDecoded(std::string_view a, std::string_view b, bool ignoreCase,
                               const TCodePage& codePage) const {
  // A character without ranks on either side: the collator decides.
  const TDecoded wideA(a, codePage);
  const TDecoded wideB(b, codePage);
  return CompareWide(wideA.View(), wideB.View(), ignoreCase);
}

bool TCollation::EqualWithoutCase(std::string_view a, std::string_view b, const TCodePage& codePage) const {
  const TByteRanks& table = ByteRanks(codePage);
  // Texts of ranked characters only are one element per character: of
  // different lengths they differ.
  if (a.size() != b.size() && table.PrintableAsciiRanked && IsPrintableAscii(a) && IsPrintableAscii(b)) {
    return false;
  }
  const TRanks* ranks = table.Ranks.data();
  auto of = [ranks](char c) -> const TRanks& { return ranks[static_cast<uint8_t>(c)]; };
  bool answered = true;
  bool same = a.size() == b.size();
  if (same) {
    // One element per character: equal without case means equal primary and
    // secondary ranks position by position.
    for (size_t i = 0; i < a.size() && answered; ++i) {
      const TRanks& x = of(a[i]);
      const TRanks& y = of(b[i]);
      answered = x.Primary != 0 && y.Primary != 0;
      same = same && x.Primary == y.Primary && x.Secondary == y.Secondary;
    }
  } else {
    // Different numbers of elements never compare equal.
    for (std::string_view text : {a, b}) {
      for (size_t i = 0; i < text.size() && answered; ++i) answered = of(text[i]).Primary != 0;
    }
  }
  if (answered) return same;
  return CompareAnsi(a, b, true, codePage) == 0;
}

bool TCollation::AppendSortKey(TSortKeyForm form, std::string_view text, bool ignoreCase, const TCodePage& codePage,
                               std::string& key) const {
  if (form == TSortKeyForm::Collator) {
    const TDecoded wide(text, codePage);
    const UCollator* collator = Collator(ignoreCase);
    const auto* units = reinterpret_cast<const UChar*>(wide.View().data());
    const auto length = static_cast<int32_t>(wide.View().size());
    const size_t at = key.size();
    key.resize(at + 64);
    // The length ICU reports includes the closing zero byte, which keeps keys
    // free of proper prefixes.
    int32_t needed = ucol_getSortKey(collator, units, length, reinterpret_cast<uint8_t*>(key.data() + at), 64);
    if (needed > 64) {
      key.resize(at + static_cast<size_t>(needed));
      needed = ucol_getSortKey(collator, units, length, reinterpret_cast<uint8_t*>(key.data() + at), needed);
    }
    key.resize(at + static_cast<size_t>(needed));
    return true;
  }
  // The primary ranks closed by a zero rank, then the secondary ranks (reversed
  // when accents count backwards) and the tertiary ones. Texts of equal
  // primaries have equal lengths, so the later levels line up.
  const TRanks* ranks = ByteRanks(codePage).Ranks.data();
  for (char c : text) {
    if (ranks[static_cast<uint8_t>(c)].Primary == 0) return false;
  }
  // Written through a pointer into room made beforehand (at most two bytes per
  // rank), the key cut to what was written at the end.
  const size_t n = text.size();
  const size_t at = key.size();
  key.resize(at + 6 * n + 2);
  char* out = key.data() + at;
  const bool wide[3] = {FRankBytes[0] == 2, FRankBytes[1] == 2, FRankBytes[2] == 2};
  auto put = [&](uint16_t rank, bool twoBytes) {
    if (twoBytes) *out++ = static_cast<char>(rank >> 8);
    *out++ = static_cast<char>(rank & 0xFF);
  };
  for (char c : text) put(ranks[static_cast<uint8_t>(c)].Primary, wide[0]);
  put(0, wide[0]);
  for (size_t k = 0; k < n; ++k) {
    put(ranks[static_cast<uint8_t>(text[FSecondaryBackwards ? n - 1 - k : k])].Secondary, wide[1]);
  }
  if (!ignoreCase) {
    for (char c : text) put(ranks[static_cast<uint8_t>(c)].Tertiary, wide[2]);
  }
  key.resize(static_cast<size_t>(out - key.data()));
  return true;
}

TCollation::~TCollation() = default;

std::string TCollation::VersionTag() const {
  UVersionInfo version;
  ucol_getVersion(Collator(false), version);
  char text[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(version, text);
  return (FLocaleId.empty() ? std::string("root") : FLocaleId) + ";" + text;
}

int TCollation::CompareWide(std::u16string_view a, std::u16string_view b, bool ignoreCase) const {
  const UCollator* collator = Collator(ignoreCase);
  return Order(ucol_strcoll(collator, reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                            reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size())));
}

int TCollation::CompareAnsi(std::string_view a, std::string_view b, bool ignoreCase) const {
  return CompareAnsi(a, b, ignoreCase, AnsiCodePage());
}

int TCollation::CompareAnsi(std::string_view a, std::string_view b, bool ignoreCase, const TCodePage& codePage) const {
  if (const int order = CompareByRanks(a, b, ignoreCase, ByteRanks(codePage)); order != -2) return order;
  const TDecoded wideA(a, codePage);
  const TDecoded wideB(b, codePage);
  return CompareWide(wideA.View(), wideB.View(), ignoreCase);
}

const TCollation& UserCollation() {
  // Initialisation of a local static is thread-safe. If the constructor throws, the next call
  // tries again.
  static const TCollation collation(UserLocaleId());
  return collation;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a == b) {
    return true;
  }
  return UserCollation().EqualWithoutCase(a, b, AnsiCodePage());
}

bool TCollation::NameHash(std::string_view text, const TCodePage& codePage, uint64_t& hash) const {
  const TRanks* ranks = ByteRanks(codePage).Ranks.data();
  // FNV-1a over the primary and secondary ranks, the two levels that decide
  // equality without case (one element per ranked character)
  uint64_t h = 0xCBF29CE484222325ULL;
  for (char c : text) {
    const TRanks& r = ranks[static_cast<uint8_t>(c)];
    if (r.Primary == 0) return false;
    h = (h ^ (static_cast<uint64_t>(r.Primary) << 16 | r.Secondary)) * 0x100000001B3ULL;
  }
  hash = h;
  return true;
}

TNameSet::TNameSet() : FCollation(UserCollation()), FCodePage(AnsiCodePage()) {}

bool TNameSet::Contains(std::string_view name) const {
  uint64_t hash = 0;
  const bool hashed = FCollation.NameHash(name, FCodePage, hash);
  for (const TEntry& entry : FEntries) {
    if (hashed && entry.Hashed && hash != entry.Hash) continue;
    if (entry.Name == name || FCollation.EqualWithoutCase(entry.Name, name, FCodePage)) return true;
  }
  return false;
}

void TNameSet::Add(std::string_view name) {
  TEntry& entry = FEntries.emplace_back();
  entry.Name = std::string(name);
  entry.Hashed = FCollation.NameHash(name, FCodePage, entry.Hash);
}

}  // namespace platform
