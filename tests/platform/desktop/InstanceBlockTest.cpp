// The instance block: its name, whether it existed, its bytes, and its count
// under updates from many processes at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <set>
#include <system_error>
#include <thread>

#include "DesktopTesting.h"
#include "platform/desktop/InstanceBlock.h"

namespace desktop_testing {

// Child "count" NAME INCREMENTS: opens the block, says "ready", waits for "go",
// then adds 1 to the count INCREMENTS times, each time writing its process id
// as the window, with a pause between the read and the write that a missing
// lock would not survive.
int CountChild(const std::vector<std::string>& arguments) {
  platform::TInstanceBlock block;
  block.Create(arguments.at(0));
  const int increments = std::stoi(arguments.at(1));
  std::printf("ready\n");
  // The parent waits for this line before it sends "go". Left in the pipe's buffer, it would keep
  // both sides waiting until the parent's timeout.
  std::fflush(stdout);
  char line[16] = {};
  // Blocks until the parent lets all children go. If the input closes first, the mode ends with 3,
  // distinct from the dispatcher's 2 for an unknown mode.
  if (std::fgets(line, sizeof line, stdin) == nullptr) return 3;
  const auto self = static_cast<uint32_t>(getpid());
  for (int i = 0; i < increments; ++i) {
    // Count and window change in the same Update, so the block always ends up with the process id
    // of a child that also counted.
    block.Update([&](platform::TInstanceFields& fields) {
      const int32_t seen = fields.InstanceCount;
      std::this_thread::sleep_for(std::chrono::microseconds(20));
      fields.InstanceCount = seen + 1;
      fields.WindowHandle = self;
    });
  }
  std::printf("done\n");
  return 0;
}

}  // namespace desktop_testing

namespace {

using platform::TInstanceBlock;
using platform::TInstanceFields;

// A block name no other test or program uses; the object is removed afterwards
// (the program itself never removes it).
class InstanceBlockTest : public ::testing::Test {
 protected:
  // The test folder is unique to this process and the test name to this test, so parallel runs do
  // not meet. The unlink makes Create start from nothing; its failure when there is no such object
  // is ignored.
  void SetUp() override {
    FName = TInstanceBlock::BlockName(desktop_testing::TestFolder() + "/bin/zindo-" +
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    shm_unlink(FName.c_str());
  }
  void TearDown() override { shm_unlink(FName.c_str()); }

  std::string FName;
};

TEST(InstanceBlockNameTest, NamesTheProgramFileAndTheUser) {
  // The expected name is a slash, the path without its slashes, a dot and the user id. Spaces and
  // capitals stay, and the user id keeps two users of one program file apart.
  struct TCase {
    const char* Path;
    unsigned User;
    const char* Name;
  } const cases[] = {
      {"/opt/zindo/bin/zindo", 1000, "/optzindobinzindo.1000"},
      {"/opt/zindo/bin/zindo", 1001, "/optzindobinzindo.1001"},
      {"/home/an/Zindo Copy/zindo", 0, "/homeanZindo Copyzindo.0"},
      {"/usr/bin/zindo", 1000, "/usrbinzindo.1000"},
      {"/zindo", 1000, "/zindo.1000"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(TInstanceBlock::BlockName(c.Path, c.User), c.Name) << c.Path;
  }
  // Without a user argument the effective user id is used.
  EXPECT_EQ(TInstanceBlock::BlockName("/usr/bin/zindo"), "/usrbinzindo." + std::to_string(geteuid()));

  // A deep folder keeps the name short, and two such folders still differ.
  const std::string deep = "/home/an/" + std::string(80, 'd') + "/zindo";
  const std::string deeper = "/home/an/" + std::string(80, 'd') + "/copy/zindo";
  const std::string name = TInstanceBlock::BlockName(deep, 1000);
  // One slash, 64 characters for the path and 5 for ".1000" make 70.
  EXPECT_EQ(name.size(), 1 + 64 + 5u) << name;
  // "homean" and 49 d's are 55 characters, and the "~" is the 56th, which leaves 8 of the 64 after
  // it. Both deep paths share those first 55, so only these 8 can tell them apart.
  EXPECT_EQ(name.rfind("/homean" + std::string(49, 'd') + "~", 0), 0u) << name;
  EXPECT_NE(name, TInstanceBlock::BlockName(deeper, 1000));
  // The short form has to be repeatable, or two instances of one program would open different
  // blocks.
  EXPECT_EQ(name, TInstanceBlock::BlockName(deep, 1000));
  // A cut never splits a character.
  const std::string accented = "/" + std::string(54, 'a') + "\xc3\xa9" + std::string(20, 'b');
  const std::string cut = TInstanceBlock::BlockName(accented, 0);
  // The accented letter takes bytes 55 and 56 of the path, so a cut after 55 bytes would halve it.
  // The cut moves back to the 54 a's, and the "~" follows directly.
  EXPECT_EQ(cut.substr(1, 55), std::string(54, 'a') + "~") << cut;
}

TEST_F(InstanceBlockTest, CreateReportsWhetherTheBlockExisted) {
  TInstanceBlock first;
  EXPECT_FALSE(first.Create(FName));
  EXPECT_TRUE(first.IsOpen());
  EXPECT_EQ(first.Name(), FName);
  TInstanceFields fresh = first.Read();
  EXPECT_EQ(fresh.WindowHandle, 0u);
  EXPECT_EQ(fresh.InstanceCount, 0);
  first.Update([](TInstanceFields& fields) { fields.InstanceCount = 1; });

  // A second handle on the same name must report the block as existing and see the first handle's
  // count rather than a fresh zero.
  TInstanceBlock second;
  EXPECT_TRUE(second.Create(FName));
  EXPECT_EQ(second.Read().InstanceCount, 1);

  // Closing every handle keeps the block and its count.
  first.Close();
  second.Close();
  EXPECT_FALSE(first.IsOpen());
  EXPECT_THROW(first.Read(), std::system_error);
  EXPECT_THROW(first.Update([](TInstanceFields&) {}), std::system_error);
  TInstanceBlock third;
  EXPECT_TRUE(third.Create(FName));
  EXPECT_EQ(third.Read().InstanceCount, 1);

  // Exactly 8 bytes, for this user only.
  const int fd = shm_open(FName.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  struct stat status {};
  ASSERT_EQ(fstat(fd, &status), 0);
  close(fd);
  EXPECT_EQ(status.st_size, 8);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(InstanceBlockTest, ABadNameRaisesTheSystemsError) {
  // The same object goes through every name, so each failed Create must leave it closed. The 300
  // n's are beyond the 255 bytes Linux allows for a file name.
  TInstanceBlock block;
  for (const std::string& name :
       std::vector<std::string>{"", "/", "noslash", "/two/slashes", "/" + std::string(300, 'n')}) {
    EXPECT_THROW(block.Create(name), std::system_error) << name;
    EXPECT_FALSE(block.IsOpen());
  }
}

TEST_F(InstanceBlockTest, FieldsAreLittleEndianAtTheirOffsets) {
  TInstanceBlock block;
  block.Create(FName);
  const int fd = shm_open(FName.c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  // A second, raw view of the same memory, independent of the class. A mapping stays valid after
  // its descriptor is closed.
  void* mapped = mmap(nullptr, 8, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* bytes = static_cast<uint8_t*>(mapped);

  // The first row has a different value in each byte, so any swap shows: 0x11223344 is stored as
  // 44 33 22 11. The last row covers a negative count, where -2 is fe ff ff ff in two's
  // complement.
  struct TCase {
    uint32_t WindowHandle;
    int32_t InstanceCount;
    uint8_t Bytes[8];
  } const cases[] = {
      {0x11223344u, 0x01020304, {0x44, 0x33, 0x22, 0x11, 0x04, 0x03, 0x02, 0x01}},
      {0x00a00001u, 1, {0x01, 0x00, 0xa0, 0x00, 0x01, 0x00, 0x00, 0x00}},
      {0xfffffffeu, -2, {0xfe, 0xff, 0xff, 0xff, 0xfe, 0xff, 0xff, 0xff}},
  };
  for (const TCase& c : cases) {
    const TInstanceFields written = block.Update([&](TInstanceFields& fields) {
      fields.WindowHandle = c.WindowHandle;
      fields.InstanceCount = c.InstanceCount;
    });
    EXPECT_EQ(written.InstanceCount, c.InstanceCount);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), std::vector<uint8_t>(c.Bytes, c.Bytes + 8));
    // And the other way: bytes written by another program read as the fields.
    block.Update([](TInstanceFields& fields) { fields = TInstanceFields{}; });
    // Starting from zeros proves that the values read below come from the copied bytes and not
    // from the Update before.
    ASSERT_EQ(std::vector<uint8_t>(bytes, bytes + 8), std::vector<uint8_t>(8, 0));
    std::memcpy(bytes, c.Bytes, 8);
    const TInstanceFields read = block.Read();
    EXPECT_EQ(read.WindowHandle, c.WindowHandle);
    EXPECT_EQ(read.InstanceCount, c.InstanceCount);
  }
  munmap(mapped, 8);
}

TEST_F(InstanceBlockTest, UpdatesFromManyProcessesAtOnceAllCount) {
  constexpr int kProcesses = 8;
  constexpr int kIncrements = 200;
  TInstanceBlock block;
  block.Create(FName);
  // A start other than 0 also shows up a child that resets the block when it opens it.
  block.Update([](TInstanceFields& fields) { fields.InstanceCount = 5; });

  std::vector<std::unique_ptr<desktop_testing::TChild>> children;
  for (int i = 0; i < kProcesses; ++i) {
    children.push_back(std::make_unique<desktop_testing::TChild>(
        "count", QStringList{QString::fromStdString(FName), QString::number(kIncrements)}));
    ASSERT_TRUE(children.back()->Started());
  }
  std::set<uint32_t> pids;
  for (auto& child : children) {
    ASSERT_EQ(child->ReadLine(), "ready");
    // The id is taken while the child still waits for "go", because QProcess reports 0 once the
    // process has ended.
    pids.insert(static_cast<uint32_t>(child->Process().processId()));
  }
  // Releasing the children only after all are ready, and in a loop of its own, makes their updates
  // overlap. Waiting for "done" in this loop would run them one after another.
  for (auto& child : children) child->WriteLine("go");
  for (auto& child : children) {
    EXPECT_EQ(child->ReadLine(), "done");
    EXPECT_EQ(child->Finish(), 0);
  }

  const TInstanceFields fields = block.Read();
  // 5 + 8 * 200 = 1605; each lost update would make it smaller.
  EXPECT_EQ(fields.InstanceCount, 5 + kProcesses * kIncrements);
  // Which child writes last is not predictable, so the window only has to be the id of one of
  // them.
  EXPECT_EQ(pids.count(fields.WindowHandle), 1u) << fields.WindowHandle;
}

TEST_F(InstanceBlockTest, AChangeThatRaisesWritesNothing) {
  TInstanceBlock block;
  block.Create(FName);
  block.Update([](TInstanceFields& fields) { fields.InstanceCount = 1; });
  EXPECT_THROW(block.Update([](TInstanceFields& fields) {
    fields.InstanceCount = 9;
    throw std::runtime_error("no");
  }),
               std::runtime_error);
  EXPECT_EQ(block.Read().InstanceCount, 1);
  // Update must still work after the exception, and it starts from the stored 1, not the abandoned
  // 9, so the result is 2.
  EXPECT_EQ(block.Update([](TInstanceFields& fields) { fields.InstanceCount += 1; }).InstanceCount, 2);
}

}  // namespace
