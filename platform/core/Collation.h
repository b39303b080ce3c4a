// Locale collation: the order of every string the engine compares and of every
// string key of an index.
//
// One ICU collator pair for the user's locale (Locale.h), opened at most once per
// process:
// tertiary strength for comparisons with case ("a" before "A", but "apple" before
// "Banana", because case only breaks ties between otherwise equal texts) and
// secondary strength for comparisons without case. Alternate handling is
// non-ignorable, so hyphen and apostrophe take part in the order as they did in the
// platform's string-sort mode. 8-bit text is decoded from the ANSI code page
// (CodePage.h) through its table before it is compared.
//
// The order of string keys must stay the same for the life of a database file;
// that is why the process-wide collator is fixed at first use and never reopened.
//
// Most keys are plain Latin text, so 8-bit comparisons first try tables built from
// the collators at construction: for each character below U+0180 that maps to one
// collation element of its own (no contraction it could be part of, no expansion,
// a non-zero primary weight) the table holds its rank among those characters at
// primary, secondary and tertiary strength. For texts made only of such
// characters the levels are compared rank by rank exactly as the collator compares
// weight by weight (secondary backwards where the locale says so), so the order is
// the collator's own; any other text goes to ICU.
//
// For the root locale and a few common ones the tables come with the program
// (BuiltInTables.h, built at build time by this same code from the same ICU);
// then the collators are opened only when a comparison, a sort key or the version
// tag needs ICU, and a process that compares only plain Latin text never loads
// the collation data.
//
// The tables are also kept per code page as 256 byte entries, built at the first
// comparison in that code page, so that the loops over 8-bit text index them
// with the bytes themselves.
//
// Sort keys: byte strings whose memcmp order is the comparison's order, for
// sorting many texts at once. Two forms, never to be mixed within one sort: the
// rank form (only for texts whose every character is in the tables) and the
// collator's own form.
//
// Results are -1, 0 or 1. Lengths are counted in bytes for 8-bit text and in
// UTF-16 units for wide text; a view is compared whole (zero bytes included), so
// callers that hold zero-terminated text cut it first.
//
// Thread safety: comparisons on one TCollation may run on any number of threads;
// the collators are opened once (under a once-flag) and never changed after. The per-code-page tables
// are added under a lock and never change or go away once published.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/BuiltInTables.h"

struct UCollator;

namespace platform {

class TCodePage;

class ECollationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TCollation {
 public:
  enum class TRankSource {
    BuiltIn,   // the built-in rank tables of the locale when there are some
    Collator,  // always built from the collators (the generator, the tests)
  };
  // The collation of the ICU locale id ("" = root). Fails with ECollationError
  // when ICU cannot open its collators: at once when the rank tables are built
  // from them, else at the first use that needs them.
  explicit TCollation(std::string_view localeId, TRankSource source = TRankSource::BuiltIn);
  ~TCollation();
  TCollation(const TCollation&) = delete;
  TCollation& operator=(const TCollation&) = delete;

  const std::string& LocaleId() const { return FLocaleId; }
  // The locale id and ICU's version of these collation rules, as
  // "<locale>;<a.b.c.d>" ("root" for the root locale). A database file can keep
  // it beside its string indexes: when it differs at open, the keys were ordered
  // by other rules and the indexes need rebuilding.
  std::string VersionTag() const;

  int CompareWide(std::u16string_view a, std::u16string_view b, bool ignoreCase) const;
  // 8-bit text in the current ANSI code page.
  int CompareAnsi(std::string_view a, std::string_view b, bool ignoreCase) const;
  // 8-bit text in the given code page.
  int CompareAnsi(std::string_view a, std::string_view b, bool ignoreCase, const TCodePage& codePage) const;

  // 8-bit text readied for comparing against many others in one code page (an
  // index key being inserted or searched): which table the code page uses and
  // whether each of its characters has ranks are settled once. The probe views
  // the text, which must outlive it.
  class TAnsiProbe;
  TAnsiProbe PrepareAnsi(std::string_view text, const TCodePage& codePage) const;
  // CompareAnsi(probe.Text(), b, ignoreCase, the probe's code page): the same
  // result, without looking the probe's characters up again.
  int CompareAnsi(const TAnsiProbe& a, std::string_view b, bool ignoreCase) const;

  // CompareAnsi(a, b, true, codePage) == 0, answered without ordering the texts.
  bool EqualWithoutCase(std::string_view a, std::string_view b, const TCodePage& codePage) const;

  enum class TSortKeyForm { Ranks, Collator };
  // Appends the sort key of 8-bit text: memcmp of two keys of one form orders as
  // CompareAnsi orders their texts (equal keys: equal texts), and no key is a
  // proper prefix of another. The rank form fails (false, key unchanged) when a
  // character of the text is not in the tables; the collator's form always
  // succeeds.
  bool AppendSortKey(TSortKeyForm form, std::string_view text, bool ignoreCase, const TCodePage& codePage,
                     std::string& key) const;

  // A hash of the text's characters without case: texts that are equal without
  // case (EqualWithoutCase) have equal hashes, so texts of different hashes
  // differ. False when a character of the text is not in the rank tables.
  bool NameHash(std::string_view text, const TCodePage& codePage, uint64_t& hash) const;

  // True when the character is ordered through the rank tables.
  bool HasFastOrder(char16_t unit) const { return unit < kFastUnits && FRanks[unit].Primary != 0; }

  // The rank tables in the form the built-in tables keep them.
  builtin::TRankTable RankTable() const;
  // True once the ICU collators are open.
  bool CollatorsOpen() const { return FOpen.load(std::memory_order_acquire); }

 private:
  static constexpr char16_t kFastUnits = builtin::kRankUnits;
  // Ranks of one character; 0 = compared by ICU.
  struct TRanks {
    uint16_t Primary = 0;
    uint16_t Secondary = 0;
    uint16_t Tertiary = 0;
  };
  // The ranks of every byte of one code page.
  struct TByteRanks {
    const TCodePage* CodePage = nullptr;
    std::array<TRanks, 256> Ranks{};
    // every byte 0x20-0x7E has ranks (false where a contraction or a tailoring
    // takes one of them out of the tables)
    bool PrintableAsciiRanked = false;
  };
  void BuildRanks();
  void OpenCollators() const;
  const UCollator* Collator(bool ignoreCase) const;
  const TByteRanks& ByteRanks(const TCodePage& codePage) const;
  // -2 when a character of either text has no ranks. kFirstRanked / kSecondRanked:
  // every character of a / b is known to have ranks, so it is not checked again.
  int CompareByRanks(std::string_view a, std::string_view b, bool ignoreCase, const TByteRanks& table) const;
  template <bool kFirstRanked, bool kSecondRanked>
  int CompareRanked(std::string_view a, std::string_view b, bool ignoreCase, const TByteRanks& table) const;
  // Decodes both texts and asks the collator.
  [[gnu::noinline]] int CompareDecoded(std::string_view a, std::string_view b, bool ignoreCase,
                                       const TCodePage& codePage) const;

  struct TCollatorCloser {
    void operator()(UCollator* collator) const;
  };

  std::string FLocaleId;
  mutable std::once_flag FOpenOnce;
  mutable std::atomic<bool> FOpen{false};
  mutable std::unique_ptr<UCollator, TCollatorCloser> FWithCase;
  mutable std::unique_ptr<UCollator, TCollatorCloser> FWithoutCase;
  std::array<TRanks, kFastUnits> FRanks{};
  bool FSecondaryBackwards = false;
  // Bytes per rank in the rank form of sort keys, per level: 1 when the level's
  // highest rank fits.
  std::array<uint8_t, 3> FRankBytes{2, 2, 2};
  mutable std::mutex FByteRanksLock;
  mutable std::vector<std::unique_ptr<TByteRanks>> FByteRanks;
  mutable std::atomic<const TByteRanks*> FLastByteRanks{nullptr};

 public:
  class TAnsiProbe {
   public:
    TAnsiProbe() = default;
    std::string_view Text() const { return FText; }

   private:
    friend class TCollation;
    std::string_view FText;
    const TCodePage* FCodePage = nullptr;
    const TByteRanks* FTable = nullptr;
    // every character of the text has ranks
    bool FRanked = false;
  };
};

// The collation of the user's locale, opened at first use.
const TCollation& UserCollation();

// Names of sessions, databases, tables, fields, indexes and parameters are equal
// when they compare equal without case in the user's collation.
bool SameName(std::string_view a, std::string_view b);

// Names gathered to keep a list of them unique, compared as SameName compares.
// Two names whose rank hashes (TCollation::NameHash) differ are different names
// without asking the collation; every other pair is compared by SameName.
class TNameSet {
 public:
  TNameSet();
  void Reserve(size_t count) { FEntries.reserve(count); }
  bool Contains(std::string_view name) const;
  void Add(std::string_view name);

 private:
  struct TEntry {
    std::string Name;
    uint64_t Hash = 0;
    bool Hashed = false;
  };

  const TCollation& FCollation;
  const TCodePage& FCodePage;
  std::vector<TEntry> FEntries;
};

}  // namespace platform
