#include "platform/posix/link_rule.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/disk_file_system_test_fixture.h"
#include "platform/runtime_error.h"
#include "tests/support/error_of.h"

namespace skyrelay {
namespace {

using namespace file_system_testing;
using testing::error_of;

TEST_F(SharedDirectoryTest, ALinkOfAnotherUserIsNotFollowed) {
  plant("WX.TXT", other_user);
  plant("lower.txt", other_user);
  expect_refused([&] { files_.open_replacement("SHARED/WX.TXT"); },
                 "is a symbolic link of user 65534 in the shared directory");
  // The case-blind lookup chose the link, so it is judged as well.
  EXPECT_EQ(error_of([&] { files_.open_output("SHARED/LOWER.TXT"); }), 70);
  EXPECT_EQ(error_of([&] { files_.open_input("SHARED/LOWER.TXT"); }), 70);
  EXPECT_EQ(contents_of("victim.txt"), "root's own");
  EXPECT_EQ(names_in(root_ / "shared"), (std::vector<std::string>{"WX.TXT", "lower.txt"}));
}

TEST_F(SharedDirectoryTest, ALinkOfTheUserOrOfTheDirectorysOwnerIsFollowed) {
  plant("MINE.TXT", 0);
  write_file(files_.open_replacement("SHARED/MINE.TXT"), "mine");
  EXPECT_EQ(contents_of("victim.txt"), "mine");
  ASSERT_EQ(chown((root_ / "shared").c_str(), other_user, other_user), 0);
  plant("OWNERS.TXT", other_user);
  write_file(files_.open_replacement("SHARED/OWNERS.TXT"), "the owner's");
  EXPECT_EQ(contents_of("victim.txt"), "the owner's");
  // Outside a sticky directory anybody's link is followed, as the kernel does.
  fs::permissions(root_ / "shared", fs::perms(0777));
  ASSERT_EQ(chown((root_ / "shared").c_str(), 0, 0), 0);
  plant("OTHERS.TXT", other_user);
  write_file(files_.open_replacement("SHARED/OTHERS.TXT"), "anybody's");
  EXPECT_EQ(contents_of("victim.txt"), "anybody's");
}

// A log or a report linked to /dev/stdout reaches whatever that is, a pipe
// (a cron job's mail) or a socket (the journal): the kernel's own links of
// /proc name no path and are followed by the kernel.
TEST_F(DiskFileSystemTest, AFileOfTheProcessNamedThroughProcIsWritten) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string writing_end = "/proc/self/fd/" + std::to_string(ends[1]);
  write_file(files_.open_append(writing_end), "log ");
  write_file(files_.open_replacement(writing_end), "report");
  ::close(ends[1]);
  char got[16] = {};
  EXPECT_EQ(::read(ends[0], got, sizeof got), 10);
  EXPECT_EQ(std::string(got), "log report");
  ::close(ends[0]);
}

}  // namespace
}  // namespace skyrelay
