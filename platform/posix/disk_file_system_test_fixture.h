#pragma once

// The file system tests' set-up: a DiskFileSystem rooted in a scratch
// directory of its own, removed afterwards, with helpers to make and read
// files there; and, for root only, a shared directory (sticky, writable by
// everybody) in which links of other users are planted.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/disk_file_system.h"
#include "platform/runtime_error.h"

namespace skyrelay::file_system_testing {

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
  // That the operation raises 70 with a notice that says what was found.
  static void expect_refused(const std::function<void()>& operation, const std::string& found) {
    try {
      operation();
      ADD_FAILURE() << "not refused: " << found;
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.number(), 70);
      EXPECT_NE(error.notice().find(found), std::string::npos) << error.notice();
    }
  }
  static constexpr uid_t other_user = 65534;
};

inline struct stat status_of(const std::string& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status;
}

// The names in the directory, so that a new file left behind shows.
inline std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace skyrelay::file_system_testing
