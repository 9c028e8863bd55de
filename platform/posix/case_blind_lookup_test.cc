/*
 * Exercises the look-up mostly through the file system that uses it, with real files under the
 * fixture's root, so what is read or written shows which spelling was chosen. The cases need a
 * case-sensitive file system, since several keep names side by side that differ only by case.
 */
#include "platform/posix/case_blind_lookup.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/disk_file_system_test_fixture.h"
#include "platform/runtime_error.h"
#include "tests/support/error_of.h"

namespace skyrelay {
namespace {

using namespace file_system_testing;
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
  // The lower-case name has its own exact match, so the two other spellings do not make it
  // ambiguous.
  EXPECT_EQ(read_all("sr.cfg"), "lower");
}

TEST_F(DiskFileSystemTest, SeveralCaseBlindMatchesAreAnError) {
  make_file("sr.cfg", "lower");
  make_file("Sr.Cfg", "mixed");
  EXPECT_EQ(error_of([&] { files_.open_input("SR.CFG"); }), 75);
  // Opening for output would empty or create a file, so the look-up has to fail before anything is
  // touched; the contents checked at the end show that it did.
  EXPECT_EQ(error_of([&] { files_.open_output("SR.CFG"); }), 75);
  EXPECT_EQ(error_of([&] { files_.open_append("SR.CFG"); }), 75);
  EXPECT_EQ(error_of([&] { files_.remove("SR.CFG"); }), 75);
  EXPECT_EQ(contents_of("sr.cfg"), "lower");
  EXPECT_EQ(contents_of("Sr.Cfg"), "mixed");
}

TEST_F(DiskFileSystemTest, DirectoriesAreMatchedLikeFiles) {
  make_file("srv/Bbs/weather.txt", "report");
  EXPECT_EQ(read_all("SRV/BBS/WEATHER.TXT"), "report");
  // A leading "." and a doubled slash change nothing about where the name leads.
  EXPECT_EQ(read_all("./srv//BBS/WEATHER.TXT"), "report");
  // This root does not exist, so the look-up can succeed only if an absolute name starts from "/".
  // The path returned has the spelling on disk, not the one asked for.
  DiskFileSystem elsewhere("/nonexistent-root");
  EXPECT_EQ(elsewhere.resolve((root_ / "SRV/BBS/WEATHER.TXT").string()).path, (root_ / "srv/Bbs/weather.txt").string());
}

TEST_F(DiskFileSystemTest, AbsoluteNamesIgnoreTheRoot) {
  make_file("local.txt", "absolute");
  DiskFileSystem elsewhere("/nonexistent-root");
  auto file = elsewhere.open_input((root_ / "LOCAL.TXT").string());
  char buffer[20];
  // The buffer is larger than the eight bytes of the file, and the count from read sets the
  // string's length, as no terminating zero is written.
  EXPECT_EQ(std::string(buffer, file->read(buffer, sizeof buffer)), "absolute");
}

TEST_F(DiskFileSystemTest, NewFilesKeepTheirNameAsWritten) {
  fs::create_directories(root_ / "reports");
  // The existing directory is matched without regard to case, but the new file has nothing to
  // match and is created in upper case.
  write_file(files_.open_output("REPORTS/LOCAL.TXT"), "new");
  EXPECT_EQ(contents_of("reports/LOCAL.TXT"), "new");
  write_file(files_.open_append("SR.LOG"), "log");
  EXPECT_EQ(contents_of("SR.LOG"), "log");
}

}  // namespace
}  // namespace skyrelay
