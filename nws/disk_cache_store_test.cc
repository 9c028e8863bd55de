/*
 * Puts DiskCacheStore to work on real files: an entry is stored, its file is cut, overwritten,
 * aged or swapped for a link, and a load then shows a hit or a miss. The fixture gives each test
 * an empty temporary directory and gathers the store's complaints in a vector. One plain test
 * holds MemoryCacheStore to the matching rule for forgetting, which there goes by fetched_at.
 */
#include "nws/disk_cache_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <filesystem>
#include <fstream>

namespace skyrelay::nws {
namespace {

class DiskCacheStoreTest : public ::testing::Test {
 protected:
  // Runs after store_ is built, so the store's constructor meets a directory that may not exist
  // yet.
  DiskCacheStoreTest() {
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_);
  }

  // The process id and the test's name keep runs side by side out of each other's files.
  static std::filesystem::path fresh_directory() {
    return std::filesystem::temp_directory_path() / ("nws-cache-test-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  ~DiskCacheStoreTest() override { std::filesystem::remove_all(directory_); }

  // Declared ahead of store_, which is built from it; complaints_ is too, since the store's
  // callback writes to it.
  std::filesystem::path directory_ = fresh_directory();
  std::vector<std::string> complaints_;
  DiskCacheStore store_{directory_.string(), [this](const std::string& c) { complaints_.push_back(c); }};
};

TEST_F(DiskCacheStoreTest, EntriesComeBackWholeAndOnlyForTheirKey) {
  // The length of 20 takes in the zero byte and the tail; without it the body would end after 15
  // bytes.
  const CacheEntry entry{
      "application/geo+json https://api.weather.gov/x", 100, 581, "Tue, 08 Oct 2024 21:02:00 GMT", 90,
      std::string("{\"a\":\n\"\\u0000\"}\0tail", 20)};
  ASSERT_TRUE(store_.store(entry));
  const auto back = store_.load(entry.key);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->body, entry.body);
  EXPECT_EQ(back->fetched_at, 100);
  EXPECT_EQ(back->fresh_until, 581);
  EXPECT_EQ(back->last_modified, entry.last_modified);
  EXPECT_EQ(back->data_time, 90);
  EXPECT_FALSE(store_.load("application/geo+json https://api.weather.gov/y"));
  // Nothing is left beside the entry.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_), {}), 1);
}

TEST_F(DiskCacheStoreTest, AFileCutShortOrForeignIsAMiss) {
  const CacheEntry entry{"k", 1, 2, "", 0, "a body of some length"};
  ASSERT_TRUE(store_.store(entry));
  const std::string path = store_.path_of("k");
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 3);
  EXPECT_FALSE(store_.load("k"));
  std::ofstream(path) << "not an entry\n";
  EXPECT_FALSE(store_.load("k"));
  // A link planted in its place is not followed.
  std::filesystem::remove(path);
  // The link leads to a valid entry for k, so a miss can only come from the link itself.
  std::ofstream(directory_ / "elsewhere") << entry_bytes(entry);
  std::filesystem::create_symlink(directory_ / "elsewhere", path);
  EXPECT_FALSE(store_.load("k"));
}

// Both entries have fetched_at 1, so only the files' times can part them: 7 days old falls before
// the 3-day line, just written does not.
TEST_F(DiskCacheStoreTest, EntriesStoredBeforeATimeAreForgotten) {
  ASSERT_TRUE(store_.store({"old", 1, 2, "", 0, "x"}));
  ASSERT_TRUE(store_.store({"new", 1, 2, "", 0, "y"}));
  std::ofstream(directory_ / "notes.txt") << "the sysop's own file\n";
  // The old entry was stored a week ago.
  const timespec week_ago[2] = {{::time(nullptr) - 7 * 86400, 0}, {::time(nullptr) - 7 * 86400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, store_.path_of("old").c_str(), week_ago, 0), 0);
  store_.forget_stored_before(::time(nullptr) - 3 * 86400);
  EXPECT_FALSE(store_.load("old"));
  EXPECT_TRUE(store_.load("new"));
  EXPECT_TRUE(std::filesystem::exists(directory_ / "notes.txt"));
}

TEST(MemoryCacheStoreTest, EntriesFetchedBeforeATimeAreForgotten) {
  MemoryCacheStore store;
  store.store({"old", 100, 200, "", 0, "x"});
  store.store({"new", 500, 600, "", 0, "y"});
  store.forget_stored_before(300);
  EXPECT_FALSE(store.load("old"));
  EXPECT_TRUE(store.load("new"));
  EXPECT_EQ(store.size(), 1u);
}

TEST_F(DiskCacheStoreTest, AnUnwritableDirectorySaysSo) {
  // This directory is never made, so the write has nowhere to go.
  DiskCacheStore nowhere((directory_ / "missing").string(), [this](const std::string& c) { complaints_.push_back(c); });
  EXPECT_FALSE(nowhere.store({"k", 1, 2, "", 0, "x"}));
  ASSERT_EQ(complaints_.size(), 1u);
  EXPECT_NE(complaints_[0].find("cannot write the cache entry"), std::string::npos);
  EXPECT_NE(complaints_[0].find("[service] cache"), std::string::npos);
}

}  // namespace
}  // namespace skyrelay::nws
