/*
 * Prints two listings of the open database: its table names, and one line for each of its pages.
 * Both hold a read access object for the whole run, and both write to the shell's output as they
 * go.
 */
#include "tools/tessql/CheckCommands.h"

#include <ostream>

#include "engine/storage/DatabaseFreeSpaceManager.h"
#include "engine/storage/PageHeader.h"
#include "engine/storage/SystemFiles.h"
#include "tools/tessql/Shell.h"
#include "tools/tessql/TerminalText.h"

namespace tools {

namespace {

using engine::TTesDiskPageManager;
using engine::TTesPageHeader;

// The system directory is opened first because it knows the page where the table list starts.
void Tables(TShell& shell, const std::vector<std::string>&) {
  TTesDiskPageManager& db = shell.Database();
  engine::TTesFileAccess access(db, engine::TTesAccessKind::Read);
  engine::TTesSystemDirectory directory(db);
  directory.Open();
  engine::TTesTableList list(db);
  list.Open(directory.StartPage(engine::sfTableList));
  for (const engine::TTesTableEntry& entry : list.Entries()) shell.Out() << TerminalFromAnsi(entry.Name) << "\n";
  db.RollbackSession(engine::kTesSystemSession);
}

// Only numbers up to ptTableIndex are looked up by name; a higher one is printed as a number, so
// an odd header still gives a line.
std::string TypeText(int type) {
  if (type <= engine::ptTableIndex) return std::string(engine::PageTypeName(type));
  return "Unknown Page Type (" + std::to_string(type) + ")";
}

void Pages(TShell& shell, const std::vector<std::string>&) {
  TTesDiskPageManager& db = shell.Database();
  engine::TTesFileAccess access(db, engine::TTesAccessKind::Read);
  int32_t total = db.GetTotalPageCount();
  uint8_t header[TTesPageHeader::kSize];
  for (int32_t pageNo = 0; pageNo < total; ++pageNo) {
    // Only the header is read, not the whole page.
    db.ReadPagePart(header, pageNo, sizeof header, 0);
    bool unwritten =
        !TTesPageHeader::HasMagic(header) || TTesPageHeader::Version(header) == TTesPageHeader::kFreedVersion;
    // A header without the magic or with the freed version is not enough to call a page free: map
    // pages and pages the maps mark used are still listed by their header fields.
    if (unwritten && !db.FreeSpace().IsMapPage(pageNo) && !db.FreeSpace().IsPageUsed(pageNo)) {
      shell.Out() << pageNo << "|free\n";
      continue;
    }
    shell.Out() << pageNo << "|" << TypeText(TTesPageHeader::Type(header)) << "|" << TTesPageHeader::Version(header)
                << "|" << TTesPageHeader::NextPage(header) << "\n";
  }
}

}  // namespace

void RegisterCheckCommands(TShell& shell) {
  shell.AddCommand(".tables", "list the tables", Tables);
  shell.AddCommand(".pages", "list every page: number|type|version|next page, or number|free", Pages);
}

}  // namespace tools
