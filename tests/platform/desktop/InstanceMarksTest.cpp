// The instance marks: while a process holds them, nobody else can lock either
// file; when it ends, anybody can.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "DesktopTesting.h"
#include "platform/desktop/InstanceMarks.h"

namespace desktop_testing {

// Child "marks" NAME: makes the marks, says "marked" and ends when its input closes.
int MarksChild(const std::vector<std::string>& arguments) {
  platform::CreateInstanceMarks(arguments.at(0));
  std::printf("marked\n");
  std::fflush(stdout);
  char buffer[64];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  return 0;
}

}  // namespace desktop_testing

namespace {

// Whether another process could lock path now, as other software tests it.
bool CanLock(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return locked;
}

TEST(InstanceMarksTest, AnotherProcessCannotLockEitherMarkWhileTheProgramRuns) {
  const std::string name = "ZindoTestMark" + std::to_string(getpid());
  const std::string runtime = desktop_testing::TestFolder() + "/runtime";
  QProcessEnvironment withRuntime = QProcessEnvironment::systemEnvironment();
  QProcessEnvironment withoutRuntime = withRuntime;
  withoutRuntime.remove("XDG_RUNTIME_DIR");
  struct TCase {
    const char* Label;
    QProcessEnvironment Environment;
    std::string UserMark;
  } const cases[] = {
      {"runtime folder", withRuntime, runtime + "/" + name},
      {"no runtime folder", withoutRuntime, "/tmp/" + name + "-" + std::to_string(geteuid())},
  };
  const std::string globalMark = "/tmp/Global." + name;
  EXPECT_EQ(platform::UserInstanceMarkPath(name), cases[0].UserMark);
  EXPECT_EQ(platform::GlobalInstanceMarkPath(name), globalMark);

  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    desktop_testing::TChild child("marks", {QString::fromStdString(name)}, c.Environment);
    ASSERT_EQ(child.ReadLine(), "marked");
    for (const std::string& mark : {c.UserMark, globalMark}) {
      ASSERT_TRUE(std::filesystem::is_regular_file(mark)) << mark;
      EXPECT_FALSE(CanLock(mark)) << mark;
    }
    struct stat status {};
    ASSERT_EQ(stat(globalMark.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0666u);  // the next user's start can open it
    ASSERT_EQ(stat(c.UserMark.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0077, 0u);

    EXPECT_EQ(child.Finish(), 0);
    for (const std::string& mark : {c.UserMark, globalMark}) EXPECT_TRUE(CanLock(mark)) << mark;
    std::filesystem::remove(c.UserMark);
  }
  std::filesystem::remove(globalMark);
}

TEST(InstanceMarksTest, AMarkThatIsALinkIsLeftOut) {
  // Somebody else's link in /tmp must not make the program lock (or chmod) its target.
  const std::string name = "ZindoTestLink" + std::to_string(getpid());
  const std::string target = desktop_testing::TestFolder() + "/target";
  {
    std::FILE* file = std::fopen(target.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  chmod(target.c_str(), 0600);
  const std::string globalMark = platform::GlobalInstanceMarkPath(name);
  std::filesystem::create_symlink(target, globalMark);

  desktop_testing::TChild child("marks", {QString::fromStdString(name)});
  ASSERT_EQ(child.ReadLine(), "marked");
  EXPECT_TRUE(CanLock(target));
  EXPECT_FALSE(CanLock(platform::UserInstanceMarkPath(name)));  // the other mark is still made
  struct stat status {};
  ASSERT_EQ(stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(child.Finish(), 0);
  std::filesystem::remove(globalMark);
  std::filesystem::remove(platform::UserInstanceMarkPath(name));
}

}  // namespace
