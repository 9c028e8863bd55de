#include "platform/posix/disk_files.h"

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

TEST_F(DiskFileSystemTest, AppendContinuesAtTheEnd) {
  make_file("sr.log", "first\r\n");
  write_file(files_.open_append("SR.LOG"), "second\r\n");
  EXPECT_EQ(contents_of("sr.log"), "first\r\nsecond\r\n");
}

// As logrotate rotates a log: renamed away (then created anew, or not), or
// removed. What was written before stays in the old file, nothing after.
TEST_F(DiskFileSystemTest, AnAppendedFileFollowsItsNameWhenRotated) {
  struct Rotation {
    const char* name;
    bool create_new;
    bool keep_old;
  };
  for (const Rotation rotation :
       {Rotation{"create", true, true}, Rotation{"nocreate", false, true}, Rotation{"removed", false, false}}) {
    make_file("SR.LOG", "before\r\n");
    auto log = files_.open_append("SR.LOG");
    log->write("first\r\n");
    if (rotation.keep_old) {
      fs::rename(root_ / "SR.LOG", root_ / "SR.LOG.1");
    } else {
      fs::remove(root_ / "SR.LOG");
    }
    if (rotation.create_new) make_file("SR.LOG", "");
    log->write("second\r\n");
    log->write("third\r\n");
    log->close();
    EXPECT_EQ(contents_of("SR.LOG"), "second\r\nthird\r\n") << rotation.name;
    if (rotation.keep_old) {
      EXPECT_EQ(contents_of("SR.LOG.1"), "before\r\nfirst\r\n") << rotation.name;
    }
    fs::remove(root_ / "SR.LOG.1");
  }
}

// The name followed after a rotation is opened as the first time: a pipe
// without a reader put in the log's place fails the write rather than
// blocking the program for good.
TEST_F(DiskFileSystemTest, AnAppendedFileFollowingItsNameNeverBlocksInTheOpen) {
  ASSERT_EQ(mkfifo((root_ / "FIFO.LOG").c_str(), 0644), 0);
  const int opening_the_pipe = error_of([&] { files_.open_append("FIFO.LOG"); });
  EXPECT_NE(opening_the_pipe, 0);
  make_file("SR.LOG", "");
  auto log = files_.open_append("SR.LOG");
  fs::rename(root_ / "SR.LOG", root_ / "SR.LOG.1");
  fs::rename(root_ / "FIFO.LOG", root_ / "SR.LOG");
  EXPECT_EQ(error_of([&] { log->write("after\r\n"); }), opening_the_pipe);
}

TEST_F(DiskFileSystemTest, ReadsLargeFilesInBlocks) {
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i) + "\r\n";
  make_file("BIG.DAT", big);
  EXPECT_EQ(read_all("BIG.DAT"), big);
}

TEST_F(DiskFileSystemTest, WritesEveryByte) {
  std::string bytes;
  for (int round = 0; round < 300; ++round) {
    for (int byte = 0; byte < 256; ++byte) bytes += static_cast<char>(byte);
  }
  write_file(files_.open_output("RAW.DAT"), bytes);
  EXPECT_EQ(contents_of("RAW.DAT"), bytes);
}

TEST_F(DiskFileSystemTest, NewFilesGetTheUmaskPermissions) {
  mode_t previous = umask(027);
  write_file(files_.open_output("MODE.TXT"), "x");
  umask(previous);
  struct stat status {};
  ASSERT_EQ(stat((root_ / "MODE.TXT").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST_F(DiskFileSystemTest, WritingAfterCloseIsAnError) {
  auto file = files_.open_output("CLOSED.TXT");
  file->close();
  file->close();
  EXPECT_EQ(error_of([&] { file->write("x"); }), 52);
}

}  // namespace
}  // namespace skyrelay
