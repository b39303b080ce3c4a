/*
 * Checks byte streams stored as chains of pages inside a page file, and the encodings and lock
 * rules of the structures around them. Each storage test builds a fresh database through the
 * ScratchPages fixture, creates a file in it, writes, and compares content, chain or error with
 * what page arithmetic predicts. The transacted form takes a session number with its calls and
 * belongs to that session's commit or rollback; the direct form works by byte position, and its
 * creation is committed under the system session. The last tests need no database and check
 * encoded bytes and lock mode pairs alone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "engine/common/Exception.h"
#include "engine/storage/DatabaseFreeSpaceManager.h"
#include "engine/storage/DiskDatabaseData.h"
#include "engine/storage/InternalFile.h"
#include "engine/storage/PageHeader.h"
#include "engine/storage/SystemFiles.h"
#include "platform/core/ByteOrder.h"
#include "tests/engine/storage/TestFolder.h"
#include "tests/support/TesErrors.h"

namespace engine {
namespace {

using testing::TTestFolder;

using testing::MessageOf;
using testing::NativeOf;
// The step of 7 alone would repeat after 256 bytes; adding i / 251 shifts later stretches, so a
// chunk read from the wrong place does not match by chance. With seed 5 the bytes start 5, 12, 19,
// 26.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return bytes;
}

class ScratchPages {
 public:
  // Small pages make short contents cross page boundaries: a 256-byte page leaves 216 bytes after
  // its header.
  explicit ScratchPages(uint16_t pageSize = 256) {
    Pages.CreateDatabaseFile(Folder.File("scratch.tdb"), {}, 4, pageSize);
  }
  // Tests may leave work uncommitted in either session, so both are rolled back before the file is
  // closed.
  ~ScratchPages() {
    Pages.RollbackSession(kTesSystemSession);
    Pages.RollbackSession(0);
    Pages.CloseDatabaseFile();
  }
  // Bytes a page offers after its 40-byte header. The first page of an internal file also gives 10
  // of them to the file's own header, hence the d - 10 in the tests: 206 of 216.
  int32_t Data() const { return static_cast<int32_t>(Pages.PageSize()) - 40; }
  // Declared before Pages, so it is destroyed after it and the folder outlives the page manager
  // using it.
  TTestFolder Folder;
  TTesDiskPageManager Pages;
};

TEST(TransactedInternalFile, ContentRoundTripsAcrossPageBoundaries) {
  ScratchPages scratch;
  const int32_t d = scratch.Data();
  // Sizes on both sides of each edge: with d = 216, 206 bytes just fill the first page and 207
  // need a second, 422 just fill two, and 653 need four. Size 0 still has a first page, since the
  // header is read from it.
  for (int32_t size : {0, 1, d - 10, d - 9, 2 * d - 10, 3 * d + 5}) {
    SCOPED_TRACE(size);
    TTesInternalDBTransactedAccessFile file(scratch.Pages, ptTableMetaData);
    file.CreateInternalFile(0);
    std::vector<uint8_t> content = Pattern(static_cast<size_t>(size), static_cast<uint8_t>(size));
    file.WriteFile(0, content.data(), 0, 0, size);
    EXPECT_EQ(file.ReadAll(0, false), content);
    TTesInternalFileHeader header = file.GetSize(0, false);
    EXPECT_EQ(header.StoredSize, size);
    EXPECT_EQ(header.UncompressedSize, size);
    EXPECT_EQ(header.Algorithm, 0);
    std::vector<int32_t> chain = file.ChainPages(0, 100);
    EXPECT_EQ(static_cast<int32_t>(chain.size()), InternalFilePageCount(size, d));
    for (int32_t pageNo : chain) {
      TTesPageGuard page = scratch.Pages.FetchPage(0, pageNo, kTesAnyPageType);
      EXPECT_EQ(TTesPageHeader::Type(page.Buffer()), ptTableMetaData);
    }
    TTesPageGuard first = scratch.Pages.FetchPage(0, file.StartPageNo(), ptTableMetaData);
    EXPECT_EQ(first.Buffer()[40], 10);  // header size byte
    // Stored and uncompressed size are equal here, so this pins the place and byte order of a size
    // field but does not tell the two apart.
    EXPECT_EQ(platform::ReadI32(first.Buffer() + 41), size);
  }
}

TEST(TransactedInternalFile, ShrinkKeepsTheChainAndGrowthReusesIt) {
  ScratchPages scratch;
  const int32_t d = scratch.Data();
  TTesInternalDBTransactedAccessFile file(scratch.Pages, ptTableMetaData);
  file.CreateInternalFile(0);
  std::vector<uint8_t> big = Pattern(static_cast<size_t>(4 * d), 1);
  file.WriteFile(0, big.data(), 0, 0, static_cast<int32_t>(big.size()));
  std::vector<int32_t> chain = file.ChainPages(0, 100);
  // 4 * 216 content bytes plus the 10 of the header come to 874, ten more than four pages hold,
  // hence the fifth.
  ASSERT_EQ(chain.size(), 5u);
  std::vector<uint8_t> small = Pattern(20, 9);
  file.WriteFile(0, small.data(), 0, 0, 20);
  EXPECT_EQ(file.ReadAll(0, false), small);
  EXPECT_EQ(file.ChainPages(0, 100), chain);
  std::vector<uint8_t> again = Pattern(static_cast<size_t>(5 * d), 3);
  file.WriteFile(0, again.data(), 0, 0, static_cast<int32_t>(again.size()));
  EXPECT_EQ(file.ReadAll(0, false), again);
  std::vector<int32_t> grown = file.ChainPages(0, 100);
  // Must stop the test on failure: the std::equal below walks the whole old chain and would run
  // past the end of a shorter one.
  ASSERT_EQ(grown.size(), 6u);
  EXPECT_TRUE(std::equal(chain.begin(), chain.end(), grown.begin()));
  // Deleting frees the whole chain with the commit.
  scratch.Pages.CommitSession(0);
  // The commit before this makes the pages permanent, so the test covers freeing committed pages,
  // not dropping ones the session had just created.
  file.DeleteInternalFile(0);
  scratch.Pages.CommitSession(0);
  EXPECT_FALSE(file.IsOpen());
  for (int32_t pageNo : grown) EXPECT_FALSE(scratch.Pages.FreeSpace().IsPageUsed(pageNo)) << pageNo;
}

TEST(TransactedInternalFile, ErrorsNameTheOperation) {
  ScratchPages scratch;
  TTesInternalDBTransactedAccessFile file(scratch.Pages, ptTableMetaData);
  uint8_t buffer[8] = {};
  struct TCase {
    const char* Operation;
    std::function<void()> Action;
  } cases[] = {
      {"SetSize", [&] { file.SetSize(0, 1, 0, 1); }},
      {"GetSize", [&] { file.GetSize(0, false); }},
      {"ReadFile", [&] { file.ReadFile(0, buffer, false, 1); }},
      {"WriteFile", [&] { file.WriteFile(0, buffer, 0, 0, 1); }},
  };
  // These run before CreateInternalFile, while the file is still closed; moved below it, they
  // would not meet the error they expect.
  for (const TCase& c : cases) {
    EXPECT_EQ(MessageOf(c.Action), "Cannot perform this operation (" + std::string(c.Operation) +
                                       ") on closed internal file - Native error: 30389");
  }
  file.CreateInternalFile(0);
  EXPECT_EQ(NativeOf([&] { file.CreateInternalFile(0); }), 30383);
  file.WriteFile(0, buffer, 0, 0, 4);
  EXPECT_EQ(MessageOf([&] { file.ReadFile(0, buffer, false, 5); }),
            "Cannot Read internal file. FileSize=4. ReadSize=5 - Native error: 30387");
}

// Run-length pairs {count, byte}: enough of a compressor to see the hook used.
TTesContentCompressor RunLengthCompressor(uint8_t algorithm) {
  // Both hooks return false for an algorithm other than the one captured, which is how they report
  // that they cannot handle it.
  TTesContentCompressor compressor;
  compressor.Compress = [algorithm](uint8_t alg, int, const uint8_t* data, size_t count, std::vector<uint8_t>& out) {
    if (alg != algorithm) return false;
    for (size_t i = 0; i < count;) {
      // The run stops at 255 because its count must fit one byte; 500 equal bytes become the pairs
      // {255, b} and {245, b}.
      size_t run = 1;
      while (i + run < count && run < 255 && data[i + run] == data[i]) ++run;
      out.push_back(static_cast<uint8_t>(run));
      out.push_back(data[i]);
      i += run;
    }
    return true;
  };
  compressor.Decompress = [algorithm](uint8_t alg, const uint8_t* data, size_t count, size_t,
                                      std::vector<uint8_t>& out) {
    // An odd count cannot be whole pairs, and the loop below would read one byte past the end.
    if (alg != algorithm || count % 2 != 0) return false;
    // Both arguments are integers, so this is the count-and-value insert: the pair {3, 'a'}
    // appends three letters.
    for (size_t i = 0; i < count; i += 2) out.insert(out.end(), data[i], data[i + 1]);
    return true;
  };
  return compressor;
}

TEST(TransactedInternalFile, CompressionFollowsTheAlgorithmByte) {
  ScratchPages scratch;
  std::vector<uint8_t> content(3000, 'a');
  content.insert(content.end(), 500, 'b');
  TTesInternalDBTransactedAccessFile file(scratch.Pages, ptTableMetaData, RunLengthCompressor(1));
  file.CreateInternalFile(0);
  file.WriteFile(0, content.data(), 1, 1, static_cast<int32_t>(content.size()));
  TTesInternalFileHeader header = file.GetSize(0, false);
  EXPECT_EQ(header.Algorithm, 1);
  EXPECT_EQ(header.UncompressedSize, 3500);
  // 3000 bytes make 12 runs and 500 make 2, so 14 runs take 28 bytes. With the 10-byte header that
  // fits one page, although the uncompressed content would need 17.
  EXPECT_EQ(header.StoredSize, 2 * ((3000 + 254) / 255 + (500 + 254) / 255));  // 2 bytes a run
  EXPECT_EQ(file.ReadAll(0, false), content);
  EXPECT_EQ(file.ChainPages(0, 10).size(), 1u);

  // Without a compressor for the algorithm nothing unreadable is stored.
  TTesInternalDBTransactedAccessFile plain(scratch.Pages, ptTableMetaData);
  plain.CreateInternalFile(0);
  EXPECT_EQ(NativeOf([&] { plain.WriteFile(0, content.data(), 1, 1, 10); }), 20187);
  // Reads the other object's pages without a commit between, which works because both use session
  // 0.
  plain.OpenInternalFile(file.StartPageNo());
  uint8_t buffer[10];
  EXPECT_EQ(NativeOf([&] { plain.ReadFile(0, buffer, false, 10); }), 20189);
}

// A damaged first page: its size fields, or a chain that comes back to its start.
// Reading fails with a numbered error and never makes room for what the fields
// claim (a claim of 2 GB would need that much memory before the first byte).
TEST(TransactedInternalFile, DamagedSizesAndChainsAreRefusedWithoutTheirMemory) {
  ScratchPages scratch;
  const int32_t d = scratch.Data();
  struct TCase {
    const char* Name;
    int32_t StoredSize;
    uint8_t Algorithm;
    int32_t UncompressedSize;
    bool Circular;
    // Native error number expected from ReadAll.
    int32_t Native;
  } cases[] = {
      {"stored size of 2 GB", 0x7FFFFFF0, 0, 0x7FFFFFF0, false, 30388},
      {"compressed, stored size of 2 GB", 0x7FFFFFF0, 1, 100, false, 30388},
      {"compressed, negative stored size", -5, 1, 100, false, 30388},
      {"compressed, 2 GB uncompressed", 8, 1, 0x7FFFFFF0, false, 20189},
      {"circular chain", 4 * d, 0, 4 * d, true, 30388},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTesInternalDBTransactedAccessFile file(scratch.Pages, ptTableMetaData, RunLengthCompressor(1));
    file.CreateInternalFile(0);
    std::vector<uint8_t> content = Pattern(static_cast<size_t>(2 * d), 5);
    file.WriteFile(0, content.data(), 0, 0, static_cast<int32_t>(content.size()));
    {
      // Written over the header in place: SetSize would grow the chain to fit.
      TTesPageGuard first = scratch.Pages.FetchPage(0, file.StartPageNo(), ptTableMetaData);
      TTesInternalFileHeader header = TTesInternalFileHeader::Decode(first.Buffer() + TTesPageHeader::kSize);
      header.StoredSize = c.StoredSize;
      header.Algorithm = c.Algorithm;
      header.UncompressedSize = c.UncompressedSize;
      header.Encode(first.Buffer() + TTesPageHeader::kSize);
      first.MarkDirty();
    }
    if (c.Circular) {
      const std::vector<int32_t> chain = file.ChainPages(0, 10);
      ASSERT_EQ(chain.size(), 3u);
      TTesPageGuard last = scratch.Pages.FetchPage(0, chain.back(), ptTableMetaData);
      TTesPageHeader::SetNextPage(last.Buffer(), chain.front());
      last.MarkDirty();
    }
    EXPECT_EQ(NativeOf([&] { file.ReadAll(0, false); }), c.Native);
    // Nothing here is committed, so this drops the damaged pages before the next case creates its
    // file.
    scratch.Pages.RollbackSession(0);
  }
}

TEST(DirectAccessInternalFile, PositionsLocksAndBounds) {
  ScratchPages scratch;
  const int32_t d = scratch.Data();
  TTesInternalDBDirectAccessFile file(scratch.Pages, ptTableLocks);
  file.CreateInternalFile(500);
  scratch.Pages.CommitSession(kTesSystemSession);
  // 500 bytes and the 10-byte header need three pages of 216.
  ASSERT_EQ(file.Chain().size(), static_cast<size_t>(InternalFilePageCount(500, d)));
  int32_t pageNo = 0;
  uint32_t offset = 0;
  // Position 206 is the first byte beyond the first page, so it lands right after the second
  // page's header. Position 205 below is the last byte of the first page: 40 + 10 + 205 = 255.
  file.Locate(d - 10, pageNo, offset);
  EXPECT_EQ(pageNo, file.Chain()[1]);
  EXPECT_EQ(offset, 40u);
  file.Locate(d - 11, pageNo, offset);
  EXPECT_EQ(pageNo, file.Chain()[0]);
  EXPECT_EQ(offset, static_cast<uint32_t>(40 + d - 1));

  std::vector<uint8_t> bytes = Pattern(300, 5);
  // Positions 150 to 449 touch all three pages: 56 bytes in the first, 216 in the second, 28 in
  // the third.
  file.DirectWriteBuffer(bytes.data(), 300, 150);
  TTesInternalDBDirectAccessFile reopened(scratch.Pages, ptTableLocks);
  reopened.OpenInternalFile(file.StartPageNo());
  EXPECT_EQ(reopened.GetSize(), 500);
  EXPECT_EQ(reopened.Chain(), file.Chain());
  std::vector<uint8_t> back(300);
  reopened.DirectReadBuffer(back.data(), 300, 150);
  EXPECT_EQ(back, bytes);

  // The end of the range counts, not just its start: position 499 is inside the file, but two
  // bytes from there reach 501.
  EXPECT_EQ(MessageOf([&] { file.DirectWriteBuffer(bytes.data(), 2, 499); }),
            "Cannot write after end of file. FileSize=500. Position=499, Count=2 - Native error: 20158");
  EXPECT_EQ(NativeOf([&] { file.DirectReadBuffer(back.data(), 1, 501); }), 20159);
  EXPECT_EQ(NativeOf([&] { file.CreateInternalFile(10); }), 20157);
  TTesInternalDBDirectAccessFile wrongType(scratch.Pages, ptActiveSessionList);
  EXPECT_EQ(MessageOf([&] { wrongType.OpenInternalFile(file.StartPageNo()); }),
            "Invalid PageType found: 7 but expecting: 5 - Native error: 20155");
  TTesInternalDBDirectAccessFile closed(scratch.Pages, ptTableLocks);
  EXPECT_EQ(MessageOf([&] { closed.LockByte(0); }),
            "Cannot perform this operation (LockByte) on closed internal file - Native error: 20156");
  // The locked byte is the first one on the second page, the same boundary Locate was checked on.
  EXPECT_TRUE(file.LockByte(d - 10));
  EXPECT_TRUE(file.UnlockByte(d - 10));
}

TEST(DirectAccessInternalFile, SystemFileSizesFitTheirPages) {
  struct TCase {
    int32_t MaxConnections;
    size_t SessionPages;
    // At 4096 bytes a page, one page holds 4046 content bytes and two hold 8102. The lock file
    // must therefore pass 4046 at 400 connections and stay within 8102 at 500, so changing its
    // layout can change these counts.
    size_t LockPages;
  } cases[] = {{500, 1, 2}, {1, 1, 1}, {400, 1, 2}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.MaxConnections);
    ScratchPages scratch(4096);
    TTesInternalDBDirectAccessFile sessions(scratch.Pages, ptActiveSessionList);
    sessions.CreateInternalFile(c.MaxConnections);
    TTesInternalDBDirectAccessFile locks(scratch.Pages, ptTableLocks);
    locks.CreateInternalFile(TTesTableLocksLayout{c.MaxConnections}.FileSize());
    EXPECT_EQ(sessions.Chain().size(), c.SessionPages);
    EXPECT_EQ(locks.Chain().size(), c.LockPages);
  }
}

TEST(SystemFiles, EncodingsOfDirectoryAndTableList) {
  std::vector<TTesSystemDirectory::TEntry> entries{{2, 3}, {1, 4}};
  std::vector<uint8_t> bytes = TTesSystemDirectory::Encode(entries);
  // An entry takes five bytes: one for the first value, then four for the second, low byte first.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{2, 3, 0, 0, 0, 1, 4, 0, 0, 0}));
  std::vector<TTesTableEntry> tables{{"Contacts", 7, 10, 11, 12}, {std::string(300, 'x'), 8, -1, -1, -1}};
  bytes = TTesTableList::Encode(tables);
  // Two records of 272 bytes: a length byte, 255 bytes for the name and four 4-byte numbers. A
  // failure must stop the test, as the checks below index into the bytes.
  ASSERT_EQ(bytes.size(), 544u);
  EXPECT_EQ(bytes[0], 8);
  EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 9), "Contacts");
  EXPECT_EQ(platform::ReadI32(&bytes[256]), 7);
  EXPECT_EQ(platform::ReadI32(&bytes[260]), 10);
  EXPECT_EQ(platform::ReadI32(&bytes[264]), 11);
  EXPECT_EQ(platform::ReadI32(&bytes[268]), 12);
  EXPECT_EQ(bytes[272], 255);
  std::vector<TTesTableEntry> back = TTesTableList::Decode(bytes);
  EXPECT_EQ(back[0].Name, "Contacts");
  // The length is a single byte, so a 300-character name comes back cut to 255, with the numbers
  // after it still in place.
  EXPECT_EQ(back[1].Name, std::string(255, 'x'));
  EXPECT_EQ(back[1].TableId, 8);
}

TEST(SystemFiles, LockModeMatrixIsSymmetricAndModeSixExcludesAll) {
  // The matrix says which held mode lets another session take which mode; the
  // relation must not depend on who came first, and mode 6 admits nothing.
  for (int held = 0; held < kTesTableLockModeCount; ++held) {
    EXPECT_FALSE(TableLockModesCompatible(held, tlmExclusive));
    EXPECT_FALSE(TableLockModesCompatible(tlmExclusive, held));
    for (int requested = 0; requested < kTesTableLockModeCount; ++requested) {
      EXPECT_EQ(TableLockModesCompatible(held, requested), TableLockModesCompatible(requested, held));
    }
  }
  struct TCase {
    int Held;
    int Requested;
    bool Compatible;
  } cases[] = {
      {tlmOpen, tlmChanges, true},      {tlmChanges, tlmChanges, false},         {tlmChanges, tlmCommit, false},
      {tlmReadState, tlmCommit, false}, {tlmKeepRecordLocks, tlmChanges, false}, {tlmRecord, tlmCommit, true},
      {tlmReadState, tlmChanges, true}};
  // One direction per pair is enough, as the loop above has shown the relation symmetric. A mode
  // need not admit itself: tlmChanges refuses a second tlmChanges.
  for (const TCase& c : cases) EXPECT_EQ(TableLockModesCompatible(c.Held, c.Requested), c.Compatible);
}

}  // namespace
}  // namespace engine
