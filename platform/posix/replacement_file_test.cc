/*
 * Runs replacements against real files below root_ and judges them by what is left on disk: the
 * contents of the target and the full list of names in its directory. That list includes hidden
 * names, so an exact match also shows that no ".NAME.new-PID-N" file stayed behind. Each way a
 * replacement can end is covered: closed, dropped unclosed, refused at opening, failed at closing,
 * or removed by remove_unfinished_replacements(). Targets are mostly asked for in capitals while
 * the files on disk have small letters, so the lookup of names is exercised along the way.
 */
#include "platform/posix/replacement_file.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

TEST_F(DiskFileSystemTest, AReplacementTakesTheOldFilesPlaceOnlyWhenClosed) {
  make_file("local.txt", "yesterday");
  auto file = files_.open_replacement("LOCAL.TXT");
  file->write("today");
  EXPECT_EQ(contents_of("local.txt"), "yesterday");
  file->close();
  EXPECT_EQ(contents_of("local.txt"), "today");
  // A single name shows both that the hidden file was renamed away and that no separate LOCAL.TXT
  // was made.
  EXPECT_EQ(names_in(root_), std::vector<std::string>{"local.txt"});
}

TEST_F(DiskFileSystemTest, AReplacementDroppedUnclosedLeavesTheOldFileAndNothingElse) {
  make_file("local.txt", "yesterday");
  // The time is kept as well as the contents, since rewriting the old file with the same bytes
  // would pass a check of contents alone.
  const auto before = fs::last_write_time(root_ / "local.txt");
  {
    auto file = files_.open_replacement("LOCAL.TXT");
    file->write(std::string(100000, 'x'));
  }
  EXPECT_EQ(contents_of("local.txt"), "yesterday");
  EXPECT_EQ(fs::last_write_time(root_ / "local.txt"), before);
  EXPECT_EQ(names_in(root_), std::vector<std::string>{"local.txt"});
  {
    // With no old file to fall back on, the target name must not appear at all.
    auto file = files_.open_replacement("NEW.TXT");
    file->write("never finished");
  }
  EXPECT_EQ(names_in(root_), std::vector<std::string>{"local.txt"});
}

TEST_F(DiskFileSystemTest, AReplacementKeepsThePermissionBits) {
  make_file("local.txt", "yesterday");
  // A mode that creation with 0666 under a common umask such as 022 would not give (that makes
  // 0644), so it can only come from the replaced file.
  fs::permissions(root_ / "local.txt", fs::perms(0604));
  write_file(files_.open_replacement("LOCAL.TXT"), "today");
  EXPECT_EQ(fs::status(root_ / "local.txt").permissions(), fs::perms(0604));
  // A fresh file has no mode to copy and gets 0666 less the umask: 0666 without the bits of 027 is
  // 0640.
  mode_t previous = umask(027);
  write_file(files_.open_replacement("FRESH.TXT"), "x");
  // The umask belongs to the whole process, so later tests would inherit a changed one.
  umask(previous);
  EXPECT_EQ(fs::status(root_ / "FRESH.TXT").permissions(), fs::perms(0640));
}

TEST_F(DiskFileSystemTest, AReplacementKeepsTheOwnerWhereTheUserMayGiveItAway) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  make_file("local.txt", "yesterday");
  ASSERT_EQ(chown((root_ / "local.txt").c_str(), 65534, 65534), 0);
  write_file(files_.open_replacement("LOCAL.TXT"), "today");
  struct stat status {};
  ASSERT_EQ(stat((root_ / "local.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 65534u);
  EXPECT_EQ(status.st_gid, 65534u);
}

// A program ended by a signal removes the report it had not finished.
TEST_F(DiskFileSystemTest, UnfinishedReplacementsCanBeRemovedFromASignalHandler) {
  make_file("local.txt", "yesterday");
  auto file = files_.open_replacement("LOCAL.TXT");
  file->write("half a report");
  // A second replacement, this one without an old file, puts two slots of the table in use at
  // once.
  auto other = files_.open_replacement("STATE.TXT");
  // Called while both objects are still alive, because their destructors would remove the files
  // too and hide a failure here. When those destructors run later, they find the names already
  // gone.
  remove_unfinished_replacements();
  EXPECT_EQ(names_in(root_), std::vector<std::string>{"local.txt"});
  EXPECT_EQ(contents_of("local.txt"), "yesterday");
}

TEST_F(DiskFileSystemTest, AReplacementThroughASymbolicLinkReplacesItsTarget) {
  make_file("boards/weather.txt", "yesterday");
  // One link is relative and has a target, the other is absolute and points at a file that does
  // not exist yet; both must be followed to the end, since a rename onto the link itself would
  // turn it into a regular file.
  fs::create_symlink("boards/weather.txt", root_ / "local.txt");
  fs::create_symlink(root_ / "boards/new.txt", root_ / "dangling.txt");
  write_file(files_.open_replacement("LOCAL.TXT"), "today");
  write_file(files_.open_replacement("DANGLING.TXT"), "first");
  EXPECT_TRUE(fs::is_symlink(root_ / "local.txt"));
  EXPECT_EQ(contents_of("boards/weather.txt"), "today");
  EXPECT_TRUE(fs::is_symlink(root_ / "dangling.txt"));
  EXPECT_EQ(contents_of("boards/new.txt"), "first");
  EXPECT_EQ(names_in(root_ / "boards"), (std::vector<std::string>{"new.txt", "weather.txt"}));
}

TEST_F(DiskFileSystemTest, AReplacementOfADirectoryOrInAMissingOneFailsAtOnce) {
  fs::create_directories(root_ / "local.txt");
  // The error must come from opening, before a report has been produced, and the two cases have
  // different numbers: 75 for a directory as the target, 76 for a missing directory on the way.
  EXPECT_EQ(error_of([&] { files_.open_replacement("LOCAL.TXT"); }), 75);
  EXPECT_EQ(error_of([&] { files_.open_replacement("NODIR/LOCAL.TXT"); }), 76);
  EXPECT_EQ(names_in(root_), std::vector<std::string>{"local.txt"});
}

TEST_F(DiskFileSystemTest, AReplacementInADirectoryThatCannotBeWrittenLeavesTheOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root is never denied";
  make_file("boards/weather.txt", "yesterday");
  // The hidden file has to be created in this directory, so taking away write permission there
  // stops the replacement even though weather.txt itself could be written.
  fs::permissions(root_ / "boards", fs::perms(0555));
  EXPECT_EQ(error_of([&] { files_.open_replacement("BOARDS/WEATHER.TXT"); }), 70);
  // Entries can only be removed from a directory that is writable, so the permission is restored
  // before the tree is cleared.
  fs::permissions(root_ / "boards", fs::perms(0755));
  EXPECT_EQ(contents_of("boards/weather.txt"), "yesterday");
}

// The renamed directory is the one the new file was made in: it is removed
// from there, and nothing lands in a directory that took the old path.
TEST_F(DiskFileSystemTest, AReplacementWhoseDirectoryWasMovedIsRemovedFromWhereItIsNow) {
  make_file("boards/weather.txt", "yesterday");
  auto file = files_.open_replacement("BOARDS/WEATHER.TXT");
  file->write("today");
  fs::rename(root_ / "boards", root_ / "moved");
  // The old path exists again but leads to another inode, so close() has to compare identities;
  // checking that the path exists would not be enough.
  fs::create_directory(root_ / "boards");
  // The error is kept as a value because both its number and its notice are examined; a close()
  // that raises nothing yields 0, which fails the check for 76.
  const RuntimeError failure = [&] {
    try {
      file->close();
    } catch (const RuntimeError& error) {
      return error;
    }
    return RuntimeError(0);
  }();
  EXPECT_EQ(failure.number(), 76);
  EXPECT_NE(failure.notice().find("was moved or removed"), std::string::npos) << failure.notice();
  EXPECT_EQ(names_in(root_ / "moved"), std::vector<std::string>{"weather.txt"});
  EXPECT_EQ(contents_of("moved/weather.txt"), "yesterday");
  EXPECT_TRUE(names_in(root_ / "boards").empty());
  {
    auto dropped = files_.open_replacement("MOVED/WEATHER.TXT");
    dropped->write("never finished");
    // The directory moves before the scope ends, so the destructor must remove the file through
    // the descriptor it holds, not by path.
    fs::rename(root_ / "moved", root_ / "again");
  }
  EXPECT_EQ(names_in(root_ / "again"), std::vector<std::string>{"weather.txt"});
  auto unfinished = files_.open_replacement("AGAIN/WEATHER.TXT");
  fs::rename(root_ / "again", root_ / "last");
  // The same move, now for the removal done through the table of unfinished files; the object is
  // still alive, so its destructor cannot have done the work.
  remove_unfinished_replacements();
  EXPECT_EQ(names_in(root_ / "last"), std::vector<std::string>{"weather.txt"});
}

// The process ID of a process that has ended.
pid_t ended_process() {
  // The child must be waited for: until then it remains as a zombie, which kill(pid, 0) still
  // finds. It leaves by _exit so that it runs none of the exit handlers copied from the test
  // program.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

TEST_F(DiskFileSystemTest, AReplacementRemovesTheNewFilesOfEndedRunsBesideItsTarget) {
  make_file("local.txt", "yesterday");
  const std::string dead = std::to_string(ended_process());
  // The parent is a live process other than this one, so its file is kept by the kill() probe and
  // not by the separate check for the program's own ID.
  const std::string alive = std::to_string(getppid());
  // Four near misses that must stay: a maker still running, a name without a serial, a serial that
  // is not a number, and a new file of another target.
  const std::vector<std::string> kept{".local.txt.new-" + alive + "-1", ".local.txt.new-" + dead,
                                      ".local.txt.new-" + dead + "-x", ".other.txt.new-" + dead + "-1"};
  for (const std::string& name : kept) make_file(name, "someone's");
  make_file(".local.txt.new-" + dead + "-3", "half a report");
  make_file(".local.txt.new-" + dead + "-12", "half a report");
  write_file(files_.open_replacement("LOCAL.TXT"), "today");
  std::vector<std::string> expected = kept;
  expected.push_back("local.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(root_), expected);
  EXPECT_EQ(contents_of("local.txt"), "today");
}

TEST_F(DiskFileSystemTest, ANewReplacementTakesTheLettersItWasWrittenWith) {
  fs::create_directories(root_ / "Boards");
  make_file("Boards/WXSTATE.TXT", "yesterday");
  // The second argument gives the letters as written: a file that does not exist yet takes them
  // (wxlocal.txt), while an existing one keeps its own (WXSTATE.TXT).
  write_file(files_.open_replacement("BOARDS/WXLOCAL.TXT", "boards/wxlocal.txt"), "new");
  write_file(files_.open_replacement("BOARDS/WXSTATE.TXT", "boards/wxstate.txt"), "today");
  EXPECT_EQ(names_in(root_ / "Boards"), (std::vector<std::string>{"WXSTATE.TXT", "wxlocal.txt"}));
  EXPECT_EQ(contents_of("Boards/wxlocal.txt"), "new");
  EXPECT_EQ(contents_of("Boards/WXSTATE.TXT"), "today");
  EXPECT_EQ(names_in(root_), std::vector<std::string>{"Boards"});
}

}  // namespace
}  // namespace skyrelay
