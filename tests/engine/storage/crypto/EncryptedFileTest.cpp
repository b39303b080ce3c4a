// Encrypted database files at the page level: the check block, page
// encryption and its CRC, and the pages that stay plain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/common/Exception.h"
#include "engine/storage/Ciphers.h"
#include "engine/storage/DatabaseFreeSpaceManager.h"
#include "engine/storage/DiskPageManager.h"
#include "engine/storage/PageHeader.h"
#include "platform/core/ByteOrder.h"
#include "tests/engine/storage/TestFolder.h"

namespace engine::testing {
namespace {

// Builds small database files through the page manager, closes them, and checks the raw bytes on
// disk to see what encryption changes and what it leaves as it was. The tests start from
// CreateWithTwoPages, whose page numbers locate the same pages in the byte image and through
// FetchPage. Some tests alter the image between closing and reopening, so that the next open or
// fetch meets bytes the manager did not write. Failures are told apart by native code: 30445 for a
// password refused at opening, 30446 for a page refused when fetched.
constexpr size_t kPageSize = 4096;
constexpr size_t kFirstPage = 380;  // after the file, password-check, lock headers and object id
constexpr size_t kHeader = 40;
const std::string kText = "Marvane contact: Zebulon Quimby, 12 Rue des Oiseaux";

// Gives 0 when nothing is thrown and -1 for an exception of another type, so that a stray failure
// is not taken for success or for an expected engine code.
int NativeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETesException& e) {
    return e.NativeErrorCode();
  } catch (...) {
    return -1;
  }
  return 0;
}

// Creates name with two record pages whose data areas are equal, and returns their numbers.
std::vector<int32_t> CreateWithTwoPages(const std::string& name, const TTesPassword& password) {
  TTesDiskPageManager db;
  db.CreateDatabaseFile(name, password, 4, kPageSize);
  std::vector<int32_t> pages;
  for (int i = 0; i < 2; ++i) {
    TTesPageGuard page = db.NewPage(0, ptTableRecord);
    // Both pages get the text at the same offset, 140 bytes into the page, so their data areas are
    // equal before encryption.
    std::memcpy(page.Buffer() + kHeader + 100, kText.data(), kText.size());
    page.MarkDirty();
    pages.push_back(page->PageNo());
  }
  // Commits session 0, the one the pages were made in, before closing; the guards have already
  // gone out of scope in the loop.
  db.CommitSession(0);
  db.CloseDatabaseFile();
  return pages;
}

// The text must be plain ASCII: where char is signed, a byte of 0x80 or above would not compare
// equal to its uint8_t.
bool Contains(const std::vector<uint8_t>& bytes, const std::string& text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

std::vector<uint8_t> DataArea(const std::vector<uint8_t>& file, int32_t pageNo) {
  // Page 2, for example, starts at 380 + 2 * 4096 = 8572, so its data area runs from 8612 up to
  // 12668, which is 4056 bytes.
  const size_t at = kFirstPage + static_cast<size_t>(pageNo) * kPageSize + kHeader;
  return std::vector<uint8_t>(file.begin() + at, file.begin() + at + kPageSize - kHeader);
}

// Returns the native code of the attempt. On 0 the database is left open, and the caller has to
// close it.
int Open(TTesDiskPageManager& db, const std::string& name, const TTesPassword& password) {
  bool multiUser = false, readOnly = false;
  return NativeOf([&] { db.OpenDatabaseFile(name, password, multiUser, false, readOnly); });
}

TEST(EncryptedFile, EveryCipherHidesPagesAndWantsItsPassword) {
  for (uint8_t no = 0; no < kTesCipherCount; ++no) {
    SCOPED_TRACE(TesCipherInfo(no)->Name);
    TTestFolder folder;
    const std::string name = folder.File("secret.tdb");
    const std::vector<int32_t> pages = CreateWithTwoPages(name, TTesPassword{"open sesame", no});
    const std::vector<uint8_t> file = ReadAll(name);
    EXPECT_FALSE(Contains(file, kText));
    EXPECT_EQ(file[43], 0xFF);
    // The cipher number can be read without the password in two places: byte 78 of the file and
    // byte 20 of each record page's header.
    EXPECT_EQ(file[76 + 2], no);
    for (int32_t page : pages) EXPECT_EQ(file[kFirstPage + page * kPageSize + 20], no);
    // No variation per page: equal plain areas are equal on disk.
    EXPECT_EQ(DataArea(file, pages[0]), DataArea(file, pages[1]));

    // A trailing space or another letter case is enough to be refused, so the password is neither
    // trimmed nor folded.
    for (const char* wrong : {"", "open sesame ", "Open sesame"}) {
      TTesDiskPageManager db;
      EXPECT_EQ(Open(db, name, TTesPassword{wrong, no}), 30445) << wrong;
      EXPECT_FALSE(db.IsOpen());
    }
    // The stored cipher number counts, not the one asked for.
    TTesDiskPageManager db;
    // Adding 3 modulo 8 always gives a number other than no; 6 becomes 1, for example.
    ASSERT_EQ(Open(db, name, TTesPassword{"open sesame", static_cast<uint8_t>((no + 3) % 8)}), 0);
    EXPECT_TRUE(db.IsEncrypted());
    for (int32_t page : pages) {
      TTesPageGuard guard = db.FetchPage(0, page, ptTableRecord);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(guard.Buffer()) + kHeader + 100, kText.size()), kText);
    }
    db.CloseDatabaseFile();
    EXPECT_EQ(ReadAll(name), file);  // reading wrote nothing
  }
}

TEST(EncryptedFile, TheCheckBlockIsTestedBeforeAnyPageIsRead) {
  TTestFolder folder;
  const std::string name = folder.File("secret.tdb");
  CreateWithTwoPages(name, TTesPassword{"pw", 0});
  std::vector<uint8_t> file = ReadAll(name);
  // Every page destroyed: only the headers are left as they were.
  std::fill(file.begin() + kFirstPage, file.end(), 0x5A);
  // Both opens below still give their usual results over the ruined pages, so the password is
  // judged from the first 380 bytes alone.
  WriteAll(name, file);
  TTesDiskPageManager wrong;
  EXPECT_EQ(Open(wrong, name, TTesPassword{"pw?", 0}), 30445);
  TTesDiskPageManager right;
  EXPECT_EQ(Open(right, name, TTesPassword{"pw", 0}), 0);
  right.CloseDatabaseFile();
}

TEST(EncryptedFile, APageUnderAnotherCipherNumberFailsItsCrc) {
  TTestFolder folder;
  const std::string name = folder.File("secret.tdb");
  const std::vector<int32_t> pages = CreateWithTwoPages(name, TTesPassword{"pw", 7});
  std::vector<uint8_t> file = ReadAll(name);
  // Only the page's own cipher byte changes, from 7 to 0. Opening still succeeds, but the fetch
  // decrypts with the wrong cipher and the CRC no longer matches.
  file[kFirstPage + pages[0] * kPageSize + 20] = 0;
  WriteAll(name, file);
  TTesDiskPageManager db;
  ASSERT_EQ(Open(db, name, TTesPassword{"pw", 7}), 0);
  EXPECT_EQ(NativeOf([&] { db.FetchPage(0, pages[0], ptTableRecord); }), 30446);
  // The other page is untouched and still loads: the check is made page by page, and one failure
  // does not spoil the open database.
  EXPECT_EQ(NativeOf([&] { db.FetchPage(0, pages[1], ptTableRecord); }), 0);
  db.CloseDatabaseFile();
}

TEST(EncryptedFile, PagesWrittenUnderAnotherCipherStayReadable) {
  // Both files hold the same page; one page of the Square file is replaced by
  // that page from the Rijndael file (encrypted under the same password).
  TTestFolder folder;
  const std::string square = folder.File("square.tdb"), rijndael = folder.File("rijndael.tdb");
  const std::vector<int32_t> pages = CreateWithTwoPages(square, TTesPassword{"pw", 7});
  // The page numbers must agree, because the page is copied to the same offset in the other file.
  ASSERT_EQ(CreateWithTwoPages(rijndael, TTesPassword{"pw", 0}), pages);
  std::vector<uint8_t> file = ReadAll(square);
  const std::vector<uint8_t> other = ReadAll(rijndael);
  const size_t at = kFirstPage + pages[1] * kPageSize;
  std::copy(other.begin() + at, other.begin() + at + kPageSize, file.begin() + at);
  WriteAll(square, file);
  TTesDiskPageManager db;
  ASSERT_EQ(Open(db, square, TTesPassword{"pw", 7}), 0);
  TTesPageGuard guard = db.FetchPage(0, pages[1], ptTableRecord);
  // The page's header decides which cipher reads it, not the number 7 the file was opened with.
  EXPECT_EQ(TTesPageHeader::CipherNo(guard.Buffer()), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(guard.Buffer()) + kHeader + 100, kText.size()), kText);
  // This guard is still in scope, so it is released by hand before the file is closed.
  guard.Release();
  db.CloseDatabaseFile();
}

TEST(EncryptedFile, FreeSpaceMapsStayPlain) {
  TTestFolder folder;
  const std::string plain = folder.File("plain.tdb"), secret = folder.File("secret.tdb");
  CreateWithTwoPages(plain, TTesPassword{});
  CreateWithTwoPages(secret, TTesPassword{"pw", 1});
  const std::vector<uint8_t> a = ReadAll(plain), b = ReadAll(secret);
  // Equal sizes mean that a page number points to the same offset in both files.
  ASSERT_EQ(a.size(), b.size());
  TTesDiskPageManager db;
  ASSERT_EQ(Open(db, secret, TTesPassword{"pw", 1}), 0);
  int maps = 0;
  const int32_t total = static_cast<int32_t>((b.size() - kFirstPage) / kPageSize);
  for (int32_t page = 0; page < total; ++page) {
    // The encrypted file is opened only to ask which page numbers are maps; the comparison itself
    // uses the raw bytes.
    if (!db.FreeSpace().IsMapPage(page)) continue;
    ++maps;
    EXPECT_EQ(DataArea(a, page), DataArea(b, page)) << page;
  }
  db.CloseDatabaseFile();
  // Without this the test would pass even if the loop had found no map page to compare.
  EXPECT_GE(maps, 1);
}

}  // namespace
}  // namespace engine::testing
