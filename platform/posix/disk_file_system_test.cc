#include "platform/posix/disk_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/error_of.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/channels.h"
#include "platform/runtime_error.h"

namespace skyrelay {
namespace {

namespace fs = std::filesystem;

class DiskFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "skyrelay-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    files_ = DiskFileSystem(root_.string());
  }
  void TearDown() override { fs::remove_all(root_); }

  void make_file(const std::string& relative, const std::string& contents) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << contents;
  }
  std::string contents_of(const std::string& relative) const {
    std::ifstream in(root_ / relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string read_all(const std::string& name) {
    auto file = files_.open_input(name);
    std::string text;
    char buffer[1000];
    while (std::size_t got = file->read(buffer, sizeof buffer)) text.append(buffer, got);
    return text;
  }
  void write_file(std::unique_ptr<OutputFile> file, const std::string& text) {
    file->write(text);
    file->close();
  }

  fs::path root_;
  DiskFileSystem files_{""};
};

using testing::error_of;

TEST_F(DiskFileSystemTest, ReadsAFileNamedAsWritten) {
  make_file("SR.CFG", "COM1:\r\n2400\r\n");
  EXPECT_EQ(read_all("SR.CFG"), "COM1:\r\n2400\r\n");
}

TEST_F(DiskFileSystemTest, FindsAFileWhoseCaseDiffers) {
  make_file("sr.cfg", "lower");
  EXPECT_EQ(read_all("SR.CFG"), "lower");
  make_file("Weather.Txt", "mixed");
  EXPECT_EQ(read_all("WEATHER.TXT"), "mixed");
}

TEST_F(DiskFileSystemTest, ExactMatchWinsOverCaseBlindOnes) {
  make_file("sr.cfg", "lower");
  make_file("Sr.Cfg", "mixed");
  make_file("SR.CFG", "exact");
  EXPECT_EQ(read_all("SR.CFG"), "exact");
  EXPECT_EQ(read_all("sr.cfg"), "lower");
}

TEST_F(DiskFileSystemTest, SeveralCaseBlindMatchesAreAnError) {
  make_file("sr.cfg", "lower");
  make_file("Sr.Cfg", "mixed");
  EXPECT_EQ(error_of([&] { files_.open_input("SR.CFG"); }), 75);
  EXPECT_EQ(error_of([&] { files_.open_output("SR.CFG"); }), 75);
  EXPECT_EQ(error_of([&] { files_.open_append("SR.CFG"); }), 75);
  EXPECT_EQ(error_of([&] { files_.remove("SR.CFG"); }), 75);
  EXPECT_EQ(contents_of("sr.cfg"), "lower");
  EXPECT_EQ(contents_of("Sr.Cfg"), "mixed");
}

TEST_F(DiskFileSystemTest, DirectoriesAreMatchedLikeFiles) {
  make_file("srv/Bbs/weather.txt", "report");
  EXPECT_EQ(read_all("SRV/BBS/WEATHER.TXT"), "report");
  EXPECT_EQ(read_all("./srv//BBS/WEATHER.TXT"), "report");
  DiskFileSystem elsewhere("/nonexistent-root");
  EXPECT_EQ(elsewhere.resolve((root_ / "SRV/BBS/WEATHER.TXT").string()).path, (root_ / "srv/Bbs/weather.txt").string());
}

TEST_F(DiskFileSystemTest, AbsoluteNamesIgnoreTheRoot) {
  make_file("local.txt", "absolute");
  DiskFileSystem elsewhere("/nonexistent-root");
  auto file = elsewhere.open_input((root_ / "LOCAL.TXT").string());
  char buffer[20];
  EXPECT_EQ(std::string(buffer, file->read(buffer, sizeof buffer)), "absolute");
}

TEST_F(DiskFileSystemTest, NewFilesKeepTheirNameAsWritten) {
  fs::create_directories(root_ / "reports");
  write_file(files_.open_output("REPORTS/LOCAL.TXT"), "new");
  EXPECT_EQ(contents_of("reports/LOCAL.TXT"), "new");
  write_file(files_.open_append("SR.LOG"), "log");
  EXPECT_EQ(contents_of("SR.LOG"), "log");
}

TEST_F(DiskFileSystemTest, OutputEmptiesTheExistingFileOfAnyCase) {
  make_file("local.txt", "old contents");
  write_file(files_.open_output("LOCAL.TXT"), "new");
  EXPECT_EQ(contents_of("local.txt"), "new");
  EXPECT_FALSE(fs::exists(root_ / "LOCAL.TXT") && fs::exists(root_ / "local.txt") &&
               !fs::equivalent(root_ / "LOCAL.TXT", root_ / "local.txt"));
}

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

TEST_F(DiskFileSystemTest, RemovesTheFileOfAnyCase) {
  make_file("temp.dat", "x");
  files_.remove("TEMP.DAT");
  EXPECT_FALSE(fs::exists(root_ / "temp.dat"));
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

// ---------------------------------------------------------------------------
// Replacing a file only when the new one is complete

// The names in the directory, so that a new file left behind shows.
std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(DiskFileSystemTest, AReplacementTakesTheOldFilesPlaceOnlyWhenClosed) {
  make_file("local.txt", "yesterday");
  auto file = files_.open_replacement("LOCAL.TXT");
  file->write("today");
  EXPECT_EQ(contents_of("local.txt"), "yesterday");
  file->close();
  EXPECT_EQ(contents_of("local.txt"), "today");
  EXPECT_EQ(names_in(root_), std::vector<std::string>{"local.txt"});
}

TEST_F(DiskFileSystemTest, AReplacementDroppedUnclosedLeavesTheOldFileAndNothingElse) {
  make_file("local.txt", "yesterday");
  const auto before = fs::last_write_time(root_ / "local.txt");
  {
    auto file = files_.open_replacement("LOCAL.TXT");
    file->write(std::string(100000, 'x'));
  }
  EXPECT_EQ(contents_of("local.txt"), "yesterday");
  EXPECT_EQ(fs::last_write_time(root_ / "local.txt"), before);
  EXPECT_EQ(names_in(root_), std::vector<std::string>{"local.txt"});
  {
    auto file = files_.open_replacement("NEW.TXT");
    file->write("never finished");
  }
  EXPECT_EQ(names_in(root_), std::vector<std::string>{"local.txt"});
}

TEST_F(DiskFileSystemTest, AReplacementKeepsThePermissionBits) {
  make_file("local.txt", "yesterday");
  fs::permissions(root_ / "local.txt", fs::perms(0604));
  write_file(files_.open_replacement("LOCAL.TXT"), "today");
  EXPECT_EQ(fs::status(root_ / "local.txt").permissions(), fs::perms(0604));
  mode_t previous = umask(027);
  write_file(files_.open_replacement("FRESH.TXT"), "x");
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
  auto other = files_.open_replacement("STATE.TXT");
  remove_unfinished_replacements();
  EXPECT_EQ(names_in(root_), std::vector<std::string>{"local.txt"});
  EXPECT_EQ(contents_of("local.txt"), "yesterday");
}

TEST_F(DiskFileSystemTest, AReplacementThroughASymbolicLinkReplacesItsTarget) {
  make_file("boards/weather.txt", "yesterday");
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
  EXPECT_EQ(error_of([&] { files_.open_replacement("LOCAL.TXT"); }), 75);
  EXPECT_EQ(error_of([&] { files_.open_replacement("NODIR/LOCAL.TXT"); }), 76);
  EXPECT_EQ(names_in(root_), std::vector<std::string>{"local.txt"});
}

TEST_F(DiskFileSystemTest, AReplacementInADirectoryThatCannotBeWrittenLeavesTheOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root is never denied";
  make_file("boards/weather.txt", "yesterday");
  fs::permissions(root_ / "boards", fs::perms(0555));
  EXPECT_EQ(error_of([&] { files_.open_replacement("BOARDS/WEATHER.TXT"); }), 70);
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
  fs::create_directory(root_ / "boards");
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
    fs::rename(root_ / "moved", root_ / "again");
  }
  EXPECT_EQ(names_in(root_ / "again"), std::vector<std::string>{"weather.txt"});
  auto unfinished = files_.open_replacement("AGAIN/WEATHER.TXT");
  fs::rename(root_ / "again", root_ / "last");
  remove_unfinished_replacements();
  EXPECT_EQ(names_in(root_ / "last"), std::vector<std::string>{"weather.txt"});
}

// The process ID of a process that has ended.
pid_t ended_process() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

TEST_F(DiskFileSystemTest, AReplacementRemovesTheNewFilesOfEndedRunsBesideItsTarget) {
  make_file("local.txt", "yesterday");
  const std::string dead = std::to_string(ended_process());
  const std::string alive = std::to_string(getppid());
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
  write_file(files_.open_replacement("BOARDS/WXLOCAL.TXT", "boards/wxlocal.txt"), "new");
  write_file(files_.open_replacement("BOARDS/WXSTATE.TXT", "boards/wxstate.txt"), "today");
  EXPECT_EQ(names_in(root_ / "Boards"), (std::vector<std::string>{"WXSTATE.TXT", "wxlocal.txt"}));
  EXPECT_EQ(contents_of("Boards/wxlocal.txt"), "new");
  EXPECT_EQ(contents_of("Boards/WXSTATE.TXT"), "today");
  EXPECT_EQ(names_in(root_), std::vector<std::string>{"Boards"});
}

// ---------------------------------------------------------------------------
// Links planted by others, and the program itself

class SharedDirectoryTest : public DiskFileSystemTest {
 protected:
  void SetUp() override {
    DiskFileSystemTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "only root can make a link of another user";
    make_file("victim.txt", "root's own");
    fs::create_directory(root_ / "shared");
    fs::permissions(root_ / "shared", fs::perms(01777));
  }
  // A link in the shared directory, owned by the user.
  void plant(const std::string& name, uid_t owner) {
    const fs::path link = root_ / "shared" / name;
    fs::create_symlink(root_ / "victim.txt", link);
    ASSERT_EQ(lchown(link.c_str(), owner, owner), 0);
  }
  static constexpr uid_t other_user = 65534;
};

TEST_F(SharedDirectoryTest, ALinkOfAnotherUserIsNotFollowed) {
  plant("WX.TXT", other_user);
  plant("lower.txt", other_user);
  int refused = 0;
  try {
    files_.open_replacement("SHARED/WX.TXT");
  } catch (const RuntimeError& error) {
    refused = error.number();
    EXPECT_NE(error.notice().find("is a symbolic link of user 65534 in the shared directory"), std::string::npos)
        << error.notice();
  }
  EXPECT_EQ(refused, 70);
  // The case-blind lookup chose the link, so it is judged as well.
  EXPECT_EQ(error_of([&] { files_.open_output("SHARED/LOWER.TXT"); }), 70);
  EXPECT_EQ(error_of([&] { files_.open_input("SHARED/LOWER.TXT"); }), 70);
  EXPECT_EQ(contents_of("victim.txt"), "root's own");
  EXPECT_EQ(names_in(root_ / "shared"), (std::vector<std::string>{"WX.TXT", "lower.txt"}));
}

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
  int refused = 0;
  try {
    files_.open_replacement("SHARED/WX.TXT");
  } catch (const RuntimeError& error) {
    refused = error.number();
    EXPECT_NE(error.notice().find("is a FIFO of user 65534 in the shared directory"), std::string::npos)
        << error.notice();
  }
  EXPECT_EQ(refused, 70);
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

struct stat status_of(const std::string& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status;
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

TEST_F(DiskFileSystemTest, TheRunningProgramIsNeverWritten) {
  const struct stat before = status_of("/proc/self/exe");
  fs::create_symlink("/proc/self/exe", root_ / "self.txt");
  for (const char* name : {"/proc/self/exe", "SELF.TXT"}) {
    EXPECT_EQ(error_of([&] { files_.open_replacement(name); }), 70) << name;
    EXPECT_EQ(error_of([&] { files_.open_output(name); }), 70) << name;
  }
  const struct stat after = status_of("/proc/self/exe");
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtime, before.st_mtime);
}

// ---------------------------------------------------------------------------
// One file under several names

TEST_F(DiskFileSystemTest, EveryNameOfAFileHasItsIdentity) {
  make_file("sub/x", "");
  make_file("temp.dat", "x");
  fs::create_symlink("temp.dat", root_ / "link.dat");
  fs::create_hard_link(root_ / "temp.dat", root_ / "hard.dat");
  const FileIdentity identity = files_.identify("TEMP.DAT");
  EXPECT_TRUE(identity.exists);
  for (const std::string& name :
       std::vector<std::string>{"./TEMP.DAT", "SUB/../TEMP.DAT", "temp.dat", "LINK.DAT", "HARD.DAT",
                                (root_ / "TEMP.DAT").string(), (root_ / "sub/../temp.dat").string()}) {
    EXPECT_EQ(files_.identify(name), identity) << name;
  }
  EXPECT_NE(files_.identify("SUB/X"), identity);
  EXPECT_NE(files_.identify("SUB/TEMP.DAT"), identity);
}

TEST_F(DiskFileSystemTest, AFileStillToBeCreatedIsKnownByItsDirectoryAndName) {
  make_file("sub/x", "");
  fs::create_symlink("OHS.DAT", root_ / "dangling.dat");
  const FileIdentity identity = files_.identify("OHS.DAT");
  EXPECT_FALSE(identity.exists);
  for (const std::string& name :
       std::vector<std::string>{"./OHS.DAT", "SUB/../OHS.DAT", "DANGLING.DAT", (root_ / "OHS.DAT").string()}) {
    EXPECT_EQ(files_.identify(name), identity) << name;
  }
  EXPECT_NE(files_.identify("SUB/OHS.DAT"), identity);
  EXPECT_NE(files_.identify("OHS.DAT.OLD"), identity);
  EXPECT_EQ(error_of([&] { files_.identify("NODIR/OHS.DAT"); }), 76);
}

// ---------------------------------------------------------------------------
// Inputs that are not regular files

TEST_F(DiskFileSystemTest, AnInputThatIsNoRegularFileIsMissingAndOpeningNeverBlocks) {
  ASSERT_EQ(mkfifo((root_ / "fifo.cfg").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", root_ / "zero.dat");
  fs::create_symlink("fifo.cfg", root_ / "sr.cfg");
  // A pipe without a writer would block the open, /dev/zero never end.
  for (const char* name : {"FIFO.CFG", "ZERO.DAT", "SR.CFG", "/dev/null"}) {
    EXPECT_EQ(error_of([&] { files_.open_input(name); }), 53) << name;
  }
}

struct FailureCase {
  const char* what;
  std::function<void(const fs::path& root)> prepare;
  std::function<void(FileSystem& files)> operation;
  int number;
};

std::ostream& operator<<(std::ostream& out, const FailureCase& failure) { return out << failure.what; }

void nothing(const fs::path&) {}
void make_directory(const fs::path& root) { fs::create_directories(root / "sr.cfg"); }
void make_plain_file(const fs::path& root) { std::ofstream(root / "file.txt") << "x"; }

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
       auto file = f.open_output("/dev/full");
       file->write("report");
     },
     61},
};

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
      ADD_FAILURE() << "no error for " << c.detail;
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.detail_line(), c.detail);
    }
  }
}

// Each call of the file system's AboutToBlock notes its kind ("long" or
// "transfer") and what the file NAME held at that moment, so a case sees
// whether the call came before the operation or after it.
struct BlockingCase {
  const char* name;
  const char* before;  // NAME's contents before, or nullptr for no file
  std::function<void(FileSystem&)> operation;
  std::vector<std::string> seen;
};
void PrintTo(const BlockingCase& operation, std::ostream* out) { *out << operation.name; }

class AboutToBlockTest : public DiskFileSystemTest, public ::testing::WithParamInterface<BlockingCase> {
 protected:
  void SetUp() override {
    DiskFileSystemTest::SetUp();
    files_ = DiskFileSystem(root_.string(), AboutToBlock([this](Blocking what) {
                              const std::string kind = what == Blocking::transfer ? "transfer " : "long ";
                              const bool exists = fs::exists(root_ / "NAME");
                              seen_.push_back(kind + (exists ? "[" + contents_of("NAME") + "]" : "none"));
                            }));
  }

  std::vector<std::string> seen_;
};

TEST_P(AboutToBlockTest, IsCalledBeforeEachOperationThatMayBlock) {
  const BlockingCase& operation = GetParam();
  if (operation.before != nullptr) make_file("NAME", operation.before);
  operation.operation(files_);
  EXPECT_EQ(seen_, operation.seen);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, AboutToBlockTest,
    ::testing::Values(
        BlockingCase{"OpenForOutput", nullptr, [](FileSystem& files) { files.open_output("NAME"); }, {"long none"}},
        BlockingCase{"OpenForAppend", nullptr, [](FileSystem& files) { files.open_append("NAME"); }, {"long none"}},
        BlockingCase{"OpenForInputAndRead",
                     "ab",
                     [](FileSystem& files) {
                       auto input = files.open_input("NAME");
                       char buffer[8];
                       EXPECT_EQ(input->read(buffer, sizeof buffer), 2u);
                     },
                     {"long [ab]", "transfer [ab]"}},
        BlockingCase{"WriteAndClose",
                     "",
                     [](FileSystem& files) {
                       auto output = files.open_append("NAME");
                       output->write("x");
                       output->write("y");
                       output->close();
                     },
                     {"long []", "transfer []", "transfer [x]", "long [xy]"}},
        // The close syncs the new file and puts it in place.
        BlockingCase{"ReplaceAndClose",
                     "old",
                     [](FileSystem& files) {
                       auto output = files.open_replacement("NAME");
                       output->write("new");
                       output->close();
                     },
                     {"long [old]", "transfer [old]", "long [old]"}},
        BlockingCase{"Remove", "ab", [](FileSystem& files) { files.remove("NAME"); }, {"long [ab]"}},
        BlockingCase{"Identify", nullptr, [](FileSystem& files) { files.identify("NAME"); }, {"long none"}},
        BlockingCase{"CannotWrite", nullptr, [](FileSystem& files) { files.cannot_write("NAME"); }, {"long none"}},
        // A failing open is told first all the same.
        BlockingCase{"MissingInput",
                     nullptr,
                     [](FileSystem& files) { EXPECT_ANY_THROW(files.open_input("NAME")); },
                     {"long none"}}),
    [](const ::testing::TestParamInfo<BlockingCase>& operation) { return std::string(operation.param.name); });

}  // namespace
}  // namespace skyrelay
