/*
 * Checks the collision search against real files in a temporary directory. The fixture sets up
 * names that do not collide, and each test then changes a setting or plants a link and looks at
 * what is refused. One table spells a report's name in five ways so that it reaches another of the
 * program's files; a second makes fixed files and captures links to one another. The remaining
 * tests cover names that must pass and captures that follow changed codes.
 */
#include "config/report_collisions.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include "platform/posix/disk_file_system.h"

namespace skyrelay {
namespace {

namespace fs = std::filesystem;

// The program's files in a directory of the real file system, where one
// file can have many names: a path with "." or "..", an absolute path, a
// symbolic link, a hard link.
class ReportCollisionTest : public ::testing::Test {
 protected:
  // Starting point without any collision: the codes CMH and OH give the captures CMHL.DAT and
  // OHS.DAT, and the two reports have names of their own. A test has only to change one thing to
  // cause a collision.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "skyrelay-collide-XXXXXX").string();
    // mkdtemp overwrites the X characters in the string's own buffer, so the pattern holds the
    // real directory name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    files_ = DiskFileSystem(root_.string());
    // Needed by the "SUB/../" spelling, which can be resolved only if the directory exists.
    fs::create_directory(root_ / "SUB");
    // The state capture and the log are still to be created.
    for (const char* name : {"SR.CFG", "TEMP.DAT", "CMHL.DAT", "CMH2.DAT", "OH2.DAT"})
      std::ofstream(root_ / name) << "x";
    settings_.local_file = "CMH2.DAT";
    settings_.state_file = "OH2.DAT";
    state_.area_tag = "CMH";
    state_.state_tag = "OH";
  }
  void TearDown() override { fs::remove_all(root_); }

  std::optional<ReportCollision> collision() { return find_report_collision(files_, settings_, state_); }

  fs::path root_;
  DiskFileSystem files_{""};
  Settings settings_;
  RunSetup state_;
};

// One row of the collision table: the file that a report will reach under another spelling, the
// role expected for the earlier file, and the two lines involved.
struct OwnFile {
  const char* name;
  const char* role;
  // The report line whose name is spelled otherwise, and the line that is
  // refused: a local report spelled like the state report is caught when
  // the state report is checked against it.
  int spelled_on;
  int refused;
};

const OwnFile own_files[] = {
    {"SR.CFG", "the configuration file", 4, 4},
    {"SR.LOG", "the run log", 4, 4},
    {"TEMP.DAT", "the scratch file", 4, 4},
    {"CMHL.DAT", "the local capture file", 4, 4},
    {"OHS.DAT", "the state capture file", 4, 4},
    {"TEMP.DAT", "the scratch file", 17, 17},
    {"OHS.DAT", "the state capture file", 17, 17},
    {"CMH2.DAT", "the local report file of line 4", 17, 17},
    {"OH2.DAT", "the local report file of line 4", 4, 17},
};

enum class Spelling { dot, dot_dot, absolute, symbolic_link, hard_link };

struct CollisionCase {
  OwnFile own;
  Spelling spelling;
};

// Supplies the last part of a generated test name, so the words must be distinct and made of
// letters only.
std::string spelling_name(Spelling spelling) {
  switch (spelling) {
    case Spelling::dot:
      return "Dot";
    case Spelling::dot_dot:
      return "DotDot";
    case Spelling::absolute:
      return "Absolute";
    case Spelling::symbolic_link:
      return "SymbolicLink";
    case Spelling::hard_link:
      return "HardLink";
  }
  return "";
}

// Runs each row of own_files under each spelling. A fresh directory for every case lets the link
// names LINK.DAT and HARD.DAT be reused.
class CollisionTable : public ReportCollisionTest, public ::testing::WithParamInterface<std::tuple<OwnFile, Spelling>> {
 protected:
  // Another name of the file, made on disk where it needs a link.
  std::string spelled(const std::string& name, Spelling spelling) {
    switch (spelling) {
      case Spelling::dot:
        return "./" + name;
      case Spelling::dot_dot:
        return "SUB/../" + name;
      case Spelling::absolute:
        return (root_ / name).string();
      case Spelling::symbolic_link:
        // The target is relative, so it resolves from the link's own directory, the root. For
        // SR.LOG and OHS.DAT it does not exist yet, and the collision must be found all the same.
        fs::create_symlink(name, root_ / "LINK.DAT");
        return "LINK.DAT";
      case Spelling::hard_link:
        // A hard link needs an existing file, and the fixture leaves SR.LOG and OHS.DAT out.
        if (!fs::exists(root_ / name)) std::ofstream(root_ / name) << "x";
        fs::create_hard_link(root_ / name, root_ / "HARD.DAT");
        return "HARD.DAT";
    }
    return name;
  }
};

TEST_P(CollisionTable, IsRefusedNamingTheLineAndTheFile) {
  const auto& [own, spelling] = GetParam();
  const std::string report = spelled(own.name, spelling);
  (own.spelled_on == 4 ? settings_.local_file : settings_.state_file) = report;
  const auto found = collision();
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->line, own.refused);
  EXPECT_EQ(found->role, own.role);
  // When the respelled report is the one refused, the earlier file appears under its plain name
  // and the full message can be checked. In the last row the roles are swapped: the respelled
  // local report is the earlier file, and the state report OH2.DAT is the one refused.
  if (own.spelled_on == own.refused) {
    EXPECT_EQ(found->file, own.name);
    EXPECT_EQ(report_collision_message(*found), "SR.CFG line " + std::to_string(own.refused) + " names " + report +
                                                    ", which is " + own.name + ", " + own.role +
                                                    ". Can't continue! See the docs.");
  } else {
    EXPECT_EQ(found->file, report);
    EXPECT_EQ(found->report, own.name);
  }
}

// Nine rows by five spellings make 45 tests.
INSTANTIATE_TEST_SUITE_P(Names, CollisionTable,
                         ::testing::Combine(::testing::ValuesIn(own_files),
                                            ::testing::Values(Spelling::dot, Spelling::dot_dot, Spelling::absolute,
                                                              Spelling::symbolic_link, Spelling::hard_link)),
                         [](const auto& case_info) {
                           const OwnFile& own = std::get<0>(case_info.param);
                           std::string name = std::string(own.name) + "On" + std::to_string(own.spelled_on);
                           std::erase(name, '.');
                           return name + spelling_name(std::get<1>(case_info.param));
                         });

// Covers names that merely resemble the program's own: the same file name in a subdirectory, or a
// longer name that begins with one. The last pair is identical text, yet it passes because its
// directory is missing and neither name can be looked up.
TEST_F(ReportCollisionTest, DistinctFilesPass) {
  const std::pair<const char*, const char*> reports[] = {
      {"CMH2.DAT", "OH2.DAT"},
      {"SUB/TEMP.DAT", "SUB/SR.LOG"},
      {"TEMP.DAT.BAK", "./OHS.DAT.OLD"},
      // Cannot be looked up: the edit reports it as it always did.
      {"NODIR/CMH2.DAT", "NODIR/CMH2.DAT"},
  };
  for (const auto& [local, state] : reports) {
    settings_.local_file = local;
    settings_.state_file = state;
    EXPECT_FALSE(collision().has_value()) << local << " " << state;
  }
}

// With the code NEW_YOR the local capture becomes NEW_YORL.DAT, which does not exist yet but still
// collides. CMHL.DAT is then free to be a report, although a file of that name is on disk.
TEST_F(ReportCollisionTest, CaptureNamesFollowTheCodes) {
  state_.area_tag = "NEW_YOR";
  settings_.local_file = "./NEW_YORL.DAT";
  const auto found = collision();
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->file, "NEW_YORL.DAT");
  settings_.local_file = "CMHL.DAT";
  EXPECT_FALSE(collision().has_value());
}

// The files of fixed names and the captures, planted as links to one
// another: each is refused before anything is written, naming both.
struct PlantedLink {
  const char* name;
  const char* points_to;
  const char* message;
};

const PlantedLink planted_links[] = {
    {"TEMP.DAT", "SR.CFG",
     "The scratch file TEMP.DAT is SR.CFG, the configuration file. Can't continue! See the docs."},
    {"TEMP.DAT", "SR.LOG", "The scratch file TEMP.DAT is SR.LOG, the run log. Can't continue! See the docs."},
    {"SR.LOG", "SR.CFG", "The run log SR.LOG is SR.CFG, the configuration file. Can't continue! See the docs."},
    {"CMHL.DAT", "SR.CFG",
     "The local capture file CMHL.DAT (from SR.CFG line 3) is SR.CFG, the configuration file. Can't continue! See "
     "the docs."},
    {"OHS.DAT", "TEMP.DAT",
     "The state capture file OHS.DAT (from SR.CFG line 8) is TEMP.DAT, the scratch file. Can't continue! See the "
     "docs."},
    {"OHS.DAT", "CMHL.DAT",
     "The state capture file OHS.DAT (from SR.CFG line 8) is CMHL.DAT, the local capture file. Can't continue! See "
     "the docs."},
};

// The bool chooses a symbolic link when true and a hard link when false.
class PlantedLinkTable : public ReportCollisionTest,
                         public ::testing::WithParamInterface<std::tuple<PlantedLink, bool>> {};

TEST_P(PlantedLinkTable, IsRefusedNamingBothFiles) {
  const auto& [planted, symbolic] = GetParam();
  // The name must be free before a link can take it. Removing one that is not there, such as
  // SR.LOG, is no error.
  fs::remove(root_ / planted.name);
  // Creates SR.LOG when it is the target, as a hard link cannot be made to a missing file.
  if (!fs::exists(root_ / planted.points_to)) std::ofstream(root_ / planted.points_to) << "x";
  if (symbolic) {
    fs::create_symlink(planted.points_to, root_ / planted.name);
  } else {
    fs::create_hard_link(root_ / planted.points_to, root_ / planted.name);
  }
  const auto found = collision();
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(report_collision_message(*found), planted.message);
  // The log counts only as the refused file: TEMP.DAT linked to SR.LOG refuses TEMP.DAT, so the
  // answer there is false.
  EXPECT_EQ(collision_is_the_log(*found), std::string(planted.name) == "SR.LOG");
  // True for the captures CMHL.DAT and OHS.DAT, whose collisions the start-up check does not see;
  // false for TEMP.DAT and SR.LOG, which it must refuse.
  const bool fixed =
      std::string(planted.name).find("DAT") != std::string::npos && std::string(planted.name) != "TEMP.DAT";
  EXPECT_EQ(find_fixed_file_collision(files_).has_value(), !fixed) << "start-up checks only the fixed names";
}

// Six links, each made both ways, give 12 tests with names such as "TEMPDATToSRCFGHard".
INSTANTIATE_TEST_SUITE_P(Links, PlantedLinkTable,
                         ::testing::Combine(::testing::ValuesIn(planted_links), ::testing::Bool()),
                         [](const auto& case_info) {
                           const PlantedLink& planted = std::get<0>(case_info.param);
                           std::string name = std::string(planted.name) + "To" + planted.points_to;
                           std::erase(name, '.');
                           return name + (std::get<1>(case_info.param) ? "Symbolic" : "Hard");
                         });

// SR.LOG does not exist here, so a log still to be created must not count as a collision.
TEST_F(ReportCollisionTest, TheFixedFilesPassWhenDistinct) {
  EXPECT_FALSE(find_fixed_file_collision(files_).has_value());
}

}  // namespace
}  // namespace skyrelay
