/*
 * Checks that names leading to one file get equal identities and that other names get different
 * ones. Each test takes one identity as its reference and compares other spellings with it, such
 * as dot steps, links and absolute paths. The first does so for a file that exists, the second for
 * one still to be made.
 */
#include "platform/posix/file_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/disk_file_system_test_fixture.h"
#include "tests/support/error_of.h"

namespace skyrelay {
namespace {

using namespace file_system_testing;
using testing::error_of;

TEST_F(DiskFileSystemTest, EveryNameOfAFileHasItsIdentity) {
  // This also creates the directory that the SUB/../ names step through.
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
  // The link's target does not exist, so its identity has to come from the place where a write
  // would create the file.
  fs::create_symlink("OHS.DAT", root_ / "dangling.dat");
  const FileIdentity identity = files_.identify("OHS.DAT");
  EXPECT_FALSE(identity.exists);
  for (const std::string& name :
       std::vector<std::string>{"./OHS.DAT", "SUB/../OHS.DAT", "DANGLING.DAT", (root_ / "OHS.DAT").string()}) {
    EXPECT_EQ(files_.identify(name), identity) << name;
  }
  // The directory and the name both count: here only the directory differs, in the next check only
  // the name.
  EXPECT_NE(files_.identify("SUB/OHS.DAT"), identity);
  EXPECT_NE(files_.identify("OHS.DAT.OLD"), identity);
  EXPECT_EQ(error_of([&] { files_.identify("NODIR/OHS.DAT"); }), 76);
}

}  // namespace
}  // namespace skyrelay
