/*
 * Prints the header and the page list of the open database file, and shows or sets whether commits
 * wait for the device. The printing commands ask for shell.Database() on each call, because the
 * page manager changes once SQL is used; a reference kept between commands could outlive it. Both
 * hold a read access on the file until they return.
 */
#include "tools/tessql/StorageCommands.h"

#include <ostream>
#include <sstream>

#include "engine/common/Exception.h"
#include "engine/storage/Ciphers.h"
#include "engine/storage/PageHeader.h"
#include "tools/tessql/Shell.h"

namespace tools {

namespace {

using engine::TTesDiskPageManager;
using engine::TTesPageHeader;

// Stream formatting drops trailing zeros: 1.5 prints as "1.5", where std::to_string would give
// "1.500000".
std::string VersionText(double version) {
  std::ostringstream text;
  text << version;
  return text.str();
}

void Info(TShell& shell, const std::vector<std::string>&) {
  TTesDiskPageManager& db = shell.Database();
  engine::TTesFileAccess access(db, engine::TTesAccessKind::Read);
  // Both headers are read under the access taken above, and before anything is printed from them.
  db.ReadFileHeader();
  db.ReadCryptoHeader();
  const engine::TTesFileHeader& h = db.FileHeader();
  std::ostream& out = shell.Out();
  out << "signature: " << h.SignatureText() << "\n"
      << "header_size: " << h.HeaderSize << "\n"
      << "version: " << VersionText(h.Version) << "\n"
      << "page_size: " << h.PageSize << "\n"
      << "extent_page_count: " << h.ExtentPageCount << "\n"
      << "total_page_count: " << h.TotalPageCount << "\n"
      << "highest_page: " << h.HighestPage << "\n"
      << "commit_counter: " << h.CommitCounter << "\n"
      << "state: " << static_cast<int>(h.State) << "\n"
      << "encrypted: " << static_cast<int>(h.Encrypted) << "\n"
      << "cipher: " << static_cast<int>(db.CryptoHeader().CipherNo) << "\n";
  // The lookup may give null for a number it does not know; the name line is then left out, while
  // the number above is printed regardless.
  if (const engine::TTesCipherInfo* cipher = engine::TesCipherInfo(db.CryptoHeader().CipherNo); h.Encrypted && cipher) {
    out << "cipher_name: " << cipher->Name << "\n";
  }
  out << "object_id: " << db.CurrentObjectID() << "\n"
      << "base_offset: " << db.BaseOffset() << "\n";
}

std::string TypeText(int type) {
  // Only types up to ptTableIndex are looked up by name; a higher one prints its number, so the
  // listing goes on past a page it cannot name.
  if (type <= engine::ptTableIndex) return std::string(engine::PageTypeName(type));
  return "Unknown Page Type (" + std::to_string(type) + ")";
}

void Pages(TShell& shell, const std::vector<std::string>&) {
  TTesDiskPageManager& db = shell.Database();
  engine::TTesFileAccess access(db, engine::TTesAccessKind::Read);
  int32_t total = db.GetTotalPageCount();
  uint8_t header[TTesPageHeader::kSize];
  for (int32_t pageNo = 0; pageNo < total; ++pageNo) {
    // Reads just the header bytes at the start of the page, into one buffer used again for each
    // page.
    db.ReadPagePart(header, pageNo, sizeof header, 0);
    shell.Out() << pageNo << "|" << TypeText(TTesPageHeader::Type(header)) << "|" << TTesPageHeader::Version(header)
                << "|" << TTesPageHeader::NextPage(header) << "\n";
  }
}

// .flush [full|off]: shows or sets whether commits wait for the device.
void Flush(TShell& shell, const std::vector<std::string>& arguments) {
  if (arguments.size() > 1) throw std::runtime_error("usage: .flush [full|off]");
  if (arguments.size() == 1) {
    engine::TTesFlushMode flush = engine::TTesFlushMode::Full;
    // A wrong word throws before SetFlush, so the mode in use stays.
    if (!ParseFlushMode(arguments[0], flush)) throw std::runtime_error("usage: .flush [full|off]");
    shell.SetFlush(flush);
  }
  // Taken from the shell's options, not from the argument, so showing and setting share this line.
  shell.Out() << "flush: " << (shell.Options().Flush == engine::TTesFlushMode::Full ? "full" : "off") << "\n";
}

}  // namespace

void RegisterStorageCommands(TShell& shell) {
  shell.AddCommand(".info", "show the file header", Info);
  shell.AddCommand(".pages", "list every page: number|type|version|next page", Pages);
  shell.AddCommand(".flush", "show or set (full|off) whether commits wait for the device", Flush);
}

}  // namespace tools
