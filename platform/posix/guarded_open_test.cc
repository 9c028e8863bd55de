#include "platform/posix/guarded_open.h"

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

// The scratch file, the captures and the log are opened by the name as
// written: a link of another user there, planted after the name was looked
// at (here: never looked at), is judged all the same, also when the log is
// opened again after a rotation.
TEST_F(SharedDirectoryTest, AFileWrittenByItsNameDoesNotFollowALinkOfAnotherUser) {
  plant("TEMP.DAT", other_user);
  plant("CMHL.DAT", other_user);
  EXPECT_EQ(error_of([&] { files_.open_output("SHARED/TEMP.DAT"); }), 70);
  EXPECT_EQ(error_of([&] { files_.open_append("SHARED/CMHL.DAT"); }), 70);
  auto log = files_.open_append("SHARED/SR.LOG");
  log->write("first\r\n");
  fs::rename(root_ / "shared" / "SR.LOG", root_ / "SR.LOG.1");
  plant("SR.LOG", other_user);
  EXPECT_EQ(error_of([&] { log->write("second\r\n"); }), 70);
  EXPECT_EQ(contents_of("victim.txt"), "root's own");
  EXPECT_EQ(contents_of("SR.LOG.1"), "first\r\n");
}

// Another user's FIFO there, its other end held and full, would stop the
// program in its first write; the user's own is written as before.
TEST_F(SharedDirectoryTest, AFifoOfAnotherUserIsNotWritten) {
  for (const char* name : {"WX.TXT", "MINE.TXT"}) {
    const fs::path fifo = root_ / "shared" / name;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    if (std::string(name) == "WX.TXT") {
      ASSERT_EQ(chown(fifo.c_str(), other_user, other_user), 0);
    }
  }
  const int reader = ::open((root_ / "shared" / "WX.TXT").c_str(), O_RDONLY | O_NONBLOCK);
  const int own_reader = ::open((root_ / "shared" / "MINE.TXT").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_GE(own_reader, 0);
  expect_refused([&] { files_.open_replacement("SHARED/WX.TXT"); }, "is a FIFO of user 65534 in the shared directory");
  EXPECT_EQ(error_of([&] { files_.open_append("SHARED/WX.TXT"); }), 70);
  write_file(files_.open_output("SHARED/MINE.TXT"), "mine");
  char got[8] = {};
  EXPECT_EQ(::read(own_reader, got, sizeof got), 4);
  ::close(reader);
  ::close(own_reader);
}

// Another user's file there could be changed between the writing of a
// capture or the scratch file and its reading; the user's own, or the
// directory owner's, is written.
TEST_F(SharedDirectoryTest, AFileOfAnotherUserIsNotWritten) {
  make_file("shared/CMHL.DAT", "planted");
  make_file("shared/SR.LOG", "planted");
  ASSERT_EQ(chown((root_ / "shared" / "CMHL.DAT").c_str(), other_user, other_user), 0);
  ASSERT_EQ(chown((root_ / "shared" / "SR.LOG").c_str(), other_user, other_user), 0);
  EXPECT_EQ(error_of([&] { files_.open_output("SHARED/CMHL.DAT"); }), 70);
  EXPECT_EQ(error_of([&] { files_.open_append("SHARED/SR.LOG"); }), 70);
  EXPECT_EQ(contents_of("shared/CMHL.DAT"), "planted");
  EXPECT_EQ(contents_of("shared/SR.LOG"), "planted");
  make_file("shared/TEMP.DAT", "mine");
  write_file(files_.open_append("SHARED/TEMP.DAT"), ", still");
  EXPECT_EQ(contents_of("shared/TEMP.DAT"), "mine, still");
  ASSERT_EQ(chown((root_ / "shared").c_str(), other_user, other_user), 0);
  write_file(files_.open_output("SHARED/CMHL.DAT"), "the owner's");
  EXPECT_EQ(contents_of("shared/CMHL.DAT"), "the owner's");
}

}  // namespace
}  // namespace skyrelay
