/*
 * Tests the check at three levels: against the live process, against a made-up mapping list where
 * each field is controlled, and through the opening of files for writing.
 */
#include "platform/posix/running_program.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/posix/disk_file_system_test_fixture.h"
#include "tests/support/error_of.h"

namespace skyrelay {
namespace {

TEST(RunningProgram, KnowsItsOwnBinaryAndTheLibrariesItRuns) {
  struct stat status {};
  ASSERT_EQ(stat("/proc/self/exe", &status), 0);
  EXPECT_TRUE(is_file_of_running_program(status.st_dev, status.st_ino));
  // The C library is mapped executable into every program of the build.
  std::ifstream maps("/proc/self/maps");
  // Without this flag the test would pass when no line of the map matched.
  bool found_library = false;
  for (std::string line; std::getline(maps, line);) {
    const auto at = line.find("/libc.so");
    if (at == std::string::npos || line.find(" r-xp ") == std::string::npos) continue;
    // No field before the path contains a slash, so the first one starts it.
    const std::string path = line.substr(line.find('/'));
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_TRUE(is_file_of_running_program(status.st_dev, status.st_ino)) << path;
    found_library = true;
  }
  EXPECT_TRUE(found_library);
}

TEST(RunningProgram, AnyOtherFileIsNone) {
  const std::string path = (std::filesystem::temp_directory_path() / "skyrelay-not-running").string();
  std::ofstream(path) << "x";
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_FALSE(is_file_of_running_program(status.st_dev, status.st_ino));
  std::filesystem::remove(path);
}

TEST(RunningProgram, ReadsOnlyTheExecutableMappings) {
  // The paths do not exist, so the lookup by path cannot match and the answers rest on the listed
  // device and inode alone.
  const std::string maps =
      "55d0c0000000-55d0c0001000 r--p 00000000 fd:01 100   /no/such/data\n"
      "55d0c0001000-55d0c0002000 r-xp 00001000 fd:01 200   /no/such/code\n"
      "7ffd00000000-7ffd00021000 rw-p 00000000 00:00 0     [stack]\n";
  EXPECT_TRUE(maps_list_executable(maps, makedev(0xfd, 1), 200));
  // Inode 100 is listed, but its mapping is r--p; the next case has the right inode on the wrong
  // device, and the last asks for the 0:0 of the stack.
  EXPECT_FALSE(maps_list_executable(maps, makedev(0xfd, 1), 100));
  EXPECT_FALSE(maps_list_executable(maps, makedev(0xfd, 2), 200));
  EXPECT_FALSE(maps_list_executable(maps, makedev(0, 0), 0));
}

using namespace file_system_testing;
using testing::error_of;

TEST_F(DiskFileSystemTest, TheRunningProgramIsNeverWritten) {
  const struct stat before = status_of("/proc/self/exe");
  // Reaches the binary through a link under an ordinary name, so the refusal must look at the file
  // and not at the path.
  fs::create_symlink("/proc/self/exe", root_ / "self.txt");
  for (const char* name : {"/proc/self/exe", "SELF.TXT"}) {
    EXPECT_EQ(error_of([&] { files_.open_replacement(name); }), 70) << name;
    EXPECT_EQ(error_of([&] { files_.open_output(name); }), 70) << name;
  }
  // A rename onto the binary would change its inode; a write in place would show in its size or
  // modification time.
  const struct stat after = status_of("/proc/self/exe");
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtime, before.st_mtime);
}

}  // namespace
}  // namespace skyrelay
