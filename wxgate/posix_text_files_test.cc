#include "wxgate/posix_text_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace wxgate {
namespace {

namespace fs = std::filesystem;

class PosixTextFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "wxgate-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { fs::remove_all(directory_); }

  std::string write(const std::string& name, const std::string& text) {
    std::string path = (directory_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  fs::path directory_;
  PosixTextFiles files_;
};

// The limit is the largest file read whole; one byte more is refused, also
// when it lies past the reader's first buffers.
TEST_F(PosixTextFilesTest, ReadsAFileUpToTheLimitAndRefusesOneByteMore) {
  constexpr std::size_t limit = 40000;
  const std::string whole(limit, 'w');
  FileText read = files_.read(write("whole.txt", whole), limit);
  ASSERT_TRUE(read.text.has_value()) << read.error;
  EXPECT_EQ(*read.text, whole);

  FileText over = files_.read(write("over.txt", whole + "x"), limit);
  EXPECT_FALSE(over.text.has_value());
  EXPECT_EQ(over.error, "larger than 40000 bytes");
}

// A FIFO or a directory where a report should be is refused at once: a
// FIFO with no writer must not hold the call that asked.
TEST_F(PosixTextFilesTest, RefusesWhatIsNoRegularFileWithoutWaiting) {
  std::string fifo = (directory_ / "report.fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, directory_.string()}) {
    FileText read = files_.read(path, 1000);
    EXPECT_FALSE(read.text.has_value()) << path;
    EXPECT_EQ(read.error, "not a regular file") << path;
  }
  FileText missing = files_.read((directory_ / "missing.txt").string(), 1000);
  EXPECT_FALSE(missing.text.has_value());
  EXPECT_EQ(missing.error, "No such file or directory");
}

}  // namespace
}  // namespace wxgate
