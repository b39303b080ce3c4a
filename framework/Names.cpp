// Case-blind name comparison and field lists (see Names.h).
#include "framework/Names.h"

namespace framework {

namespace {

// Compares names, and splits and compares ';'-separated lists of them. The list comparisons split
// both texts and then go name by name through SameName, so spacing around names and letter case do
// not affect the outcome. Folding touches a to z alone, leaving bytes outside ASCII to match
// exactly.
char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

std::vector<std::string> SplitFieldNames(std::string_view list) {
  std::vector<std::string> names;
  while (true) {
    const std::size_t sep = list.find(';');
    const std::string_view name = TrimBlanks(list.substr(0, sep));
    // Empty entries are dropped, so "id; ;name;" gives id and name.
    if (!name.empty()) names.emplace_back(name);
    if (sep == std::string_view::npos) break;
    list.remove_prefix(sep + 1);
  }
  return names;
}

bool FieldListStartsWith(std::string_view whole, std::string_view part) {
  const std::vector<std::string> w = SplitFieldNames(whole);
  const std::vector<std::string> p = SplitFieldNames(part);
  // An empty part is no prefix, which also makes two empty lists unequal in SameFieldList.
  if (p.empty() || p.size() > w.size()) return false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (!SameName(w[i], p[i])) return false;
  }
  return true;
}

bool SameFieldList(std::string_view a, std::string_view b) {
  return SplitFieldNames(a).size() == SplitFieldNames(b).size() && FieldListStartsWith(a, b);
}

}  // namespace framework
