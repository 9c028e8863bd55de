#include "platform/posix/disk_file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix/disk_file_system_test_fixture.h"
#include "platform/runtime_error.h"
#include "tests/support/error_of.h"

namespace skyrelay {
namespace {

using namespace file_system_testing;
using testing::error_of;

TEST_F(DiskFileSystemTest, OutputEmptiesTheExistingFileOfAnyCase) {
  make_file("local.txt", "old contents");
  write_file(files_.open_output("LOCAL.TXT"), "new");
  EXPECT_EQ(contents_of("local.txt"), "new");
  EXPECT_FALSE(fs::exists(root_ / "LOCAL.TXT") && fs::exists(root_ / "local.txt") &&
               !fs::equivalent(root_ / "LOCAL.TXT", root_ / "local.txt"));
}

// The scratch file is written over in place: whatever it held before,
// longer or shorter, empty or not, it holds only the new bytes once
// closed, and a link to a device is written through as by open_output.
TEST_F(DiskFileSystemTest, AScratchFileHoldsOnlyTheNewBytesOnceClosed) {
  struct Case {
    std::string old_contents;
    std::string written;
  };
  for (const Case& c : {Case{std::string(200000, 'o'), "new"}, Case{"old", std::string(100000, 'n')},
                        Case{"same", "SAME"}, Case{"old contents", ""}, Case{"", "new"}}) {
    SCOPED_TRACE(std::to_string(c.old_contents.size()) + " old bytes, " + std::to_string(c.written.size()) + " new");
    make_file("temp.dat", c.old_contents);
    write_file(files_.open_scratch("TEMP.DAT"), c.written);
    EXPECT_EQ(contents_of("temp.dat"), c.written);
  }
  write_file(files_.open_scratch("NEW.DAT"), "made");
  EXPECT_EQ(contents_of("NEW.DAT"), "made");
  fs::create_symlink("/dev/null", root_ / "NULL.DAT");
  write_file(files_.open_scratch("NULL.DAT"), "gone");
  EXPECT_TRUE(fs::is_symlink(root_ / "NULL.DAT"));
}

TEST_F(DiskFileSystemTest, RemovesTheFileOfAnyCase) {
  make_file("temp.dat", "x");
  files_.remove("TEMP.DAT");
  EXPECT_FALSE(fs::exists(root_ / "temp.dat"));
}

TEST_F(DiskFileSystemTest, AnInputThatIsNoRegularFileIsMissingAndOpeningNeverBlocks) {
  ASSERT_EQ(mkfifo((root_ / "fifo.cfg").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", root_ / "zero.dat");
  fs::create_symlink("fifo.cfg", root_ / "sr.cfg");
  // A pipe without a writer would block the open, /dev/zero never end.
  for (const char* name : {"FIFO.CFG", "ZERO.DAT", "SR.CFG", "/dev/null"}) {
    EXPECT_EQ(error_of([&] { files_.open_input(name); }), 53) << name;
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
