/*
 * Checks the raised error numbers from three sides: operations that really fail on a disk
 * directory, the errno mapping alone, and the detail text that comes out through Channels. A
 * FailureCase first prepares the directory, then runs its operation on a DiskFileSystem made for
 * that directory, and the number raised is compared with the expected one. The errno cases need no
 * files, as they call file_error_number directly.
 */
#include "platform/posix/file_errors.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/channels.h"
#include "platform/posix/disk_file_system_test_fixture.h"
#include "platform/runtime_error.h"
#include "tests/support/error_of.h"

namespace skyrelay {
namespace {

using namespace file_system_testing;
using testing::error_of;

// One way to make an operation fail: prepare sets up the directory, operation is expected to
// raise, and number is what it must raise.
struct FailureCase {
  const char* what;
  std::function<void(const fs::path& root)> prepare;
  std::function<void(FileSystem& files)> operation;
  int number;
};

// GoogleTest prints a parameter through this operator; without it a failing case would show up as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const FailureCase& failure) { return out << failure.what; }

void nothing(const fs::path&) {}
// Made in lower case while the operations ask for SR.CFG, so these cases also need the name to be
// found whatever its case.
void make_directory(const fs::path& root) { fs::create_directories(root / "sr.cfg"); }
void make_plain_file(const fs::path& root) { std::ofstream(root / "file.txt") << "x"; }

// A missing last name gives 53 and a missing directory before it 76: SR.CFG against NODIR/SR.CFG.
// The name that is too long has 304 characters, over the 255 bytes that Linux file systems
// commonly allow for one name.
const std::vector<FailureCase> failures = {
    {"input of a missing file", nothing, [](FileSystem& f) { f.open_input("SR.CFG"); }, 53},
    {"removal of a missing file", nothing, [](FileSystem& f) { f.remove("TEMP.DAT"); }, 53},
    {"input in a missing directory", nothing, [](FileSystem& f) { f.open_input("NODIR/SR.CFG"); }, 76},
    {"output in a missing directory", nothing, [](FileSystem& f) { f.open_output("NODIR/LOCAL.TXT"); }, 76},
    {"append in a missing directory", nothing, [](FileSystem& f) { f.open_append("A/B/SR.LOG"); }, 76},
    {"a file used as a directory", make_plain_file, [](FileSystem& f) { f.open_output("FILE.TXT/LOCAL.TXT"); }, 76},
    {"reading a directory", make_directory, [](FileSystem& f) { f.open_input("SR.CFG"); }, 75},
    {"writing a directory", make_directory, [](FileSystem& f) { f.open_output("SR.CFG"); }, 75},
    {"appending to a directory", make_directory, [](FileSystem& f) { f.open_append("SR.CFG"); }, 75},
    {"removing a directory", make_directory, [](FileSystem& f) { f.remove("SR.CFG"); }, 75},
    {"an empty name", nothing, [](FileSystem& f) { f.open_input(""); }, 64},
    {"a name too long", nothing, [](FileSystem& f) { f.open_output(std::string(300, 'X') + ".TXT"); }, 64},
    {"a full disk", nothing,
     [](FileSystem& f) {
       // This device lets itself be opened but fails writes with ENOSPC, so the error comes from
       // the write and not from the open.
       auto file = f.open_output("/dev/full");
       file->write("report");
     },
     61},
};

// DiskFileSystemTest is already a test fixture, so only the parameter interface is added to it,
// not a second fixture base.
class FileFailures : public DiskFileSystemTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FileFailures, RaiseTheirErrorNumber) {
  GetParam().prepare(root_);
  DiskFileSystem disk(root_.string());
  EXPECT_EQ(error_of([&] { GetParam().operation(disk); }), GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileFailures, ::testing::ValuesIn(failures));

TEST_F(DiskFileSystemTest, DeniedAccessIsError70) {
  if (geteuid() == 0) GTEST_SKIP() << "root is never denied";
  make_file("locked.txt", "x");
  // Without permission bits even the file's owner is denied, for reading and for writing alike.
  fs::permissions(root_ / "locked.txt", fs::perms::none);
  EXPECT_EQ(error_of([&] { files_.open_input("LOCKED.TXT"); }), 70);
  EXPECT_EQ(error_of([&] { files_.open_output("LOCKED.TXT"); }), 70);
}

struct ErrnoCase {
  int error;
  bool missing_is_directory;
  int number;
};

class ErrnoMapping : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(ErrnoMapping, GivesTheMatchingNumber) {
  EXPECT_EQ(file_error_number(GetParam().error, GetParam().missing_is_directory), GetParam().number);
}

// ENOENT is listed twice because it is the one errno whose number depends on missing_is_directory.
INSTANTIATE_TEST_SUITE_P(Table, ErrnoMapping,
                         ::testing::Values(ErrnoCase{ENOENT, false, 53}, ErrnoCase{ENOENT, true, 76},
                                           ErrnoCase{ENOTDIR, false, 76}, ErrnoCase{EACCES, false, 70},
                                           ErrnoCase{EPERM, false, 70}, ErrnoCase{EROFS, false, 70},
                                           ErrnoCase{ENOSPC, false, 61}, ErrnoCase{EDQUOT, false, 61},
                                           ErrnoCase{EISDIR, false, 75}, ErrnoCase{EMFILE, false, 67},
                                           ErrnoCase{ENFILE, false, 67}, ErrnoCase{ENAMETOOLONG, false, 64},
                                           ErrnoCase{EIO, false, 57}, ErrnoCase{EBADF, false, 57}));

// Through the channels, a failure names what was being done, the file's
// full path and the system's reason.
TEST_F(DiskFileSystemTest, AFailureThroughTheChannelsNamesTheFullPathAndTheReason) {
  Channels channels(files_);
  struct Case {
    std::function<void()> operation;
    std::string detail;
  };
  make_file("BOARD", "a file where a directory is expected");
  const std::string root = fs::canonical(root_).string();
  // The second case expects the missing directory to be named instead of the system's text for the
  // errno.
  const Case cases[] = {
      {[&] { channels.open(read_channel, "CMHL.DAT", FileMode::input); },
       "Opening for reading " + root + "/CMHL.DAT: No such file or directory."},
      {[&] { channels.open(write_channel, "NONE/CMH2.DAT", FileMode::replace); },
       "Creating the new copy of " + root + "/NONE/CMH2.DAT: there is no directory NONE."},
      {[&] { channels.remove("TEMP.DAT"); }, "Deleting " + root + "/TEMP.DAT: No such file or directory."},
  };
  for (const Case& c : cases) {
    try {
      c.operation();
      // This records a failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "no error for " << c.detail;
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.detail_line(), c.detail);
    }
  }
}

}  // namespace
}  // namespace skyrelay
