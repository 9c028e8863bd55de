#include "config/report_collisions.h"

#include <vector>

#include "config/capture_names.h"
#include "model/file_names.h"
#include "platform/runtime_error.h"

namespace skyrelay {

namespace {

inline constexpr int area_line = 3;
inline constexpr int local_file_line = 4;
inline constexpr int state_line = 8;
inline constexpr int state_file_line = 17;

struct OwnFile {
  std::string name;
  std::string role;
  int line = 0;
};

std::optional<FileIdentity> identity_of(FileSystem& files, const std::string& name) {
  try {
    return files.identify(name);
  } catch (const RuntimeError&) {
    return std::nullopt;
  }
}

std::vector<OwnFile> fixed_files() {
  return {{config_file_name, "the configuration file"},
          {log_file_name, "the run log"},
          {scratch_file_name, "the scratch file"}};
}

// Each file against every one before it.
std::optional<ReportCollision> first_collision(FileSystem& files, const std::vector<OwnFile>& own_files) {
  std::vector<std::optional<FileIdentity>> identities;
  for (const OwnFile& own : own_files) identities.push_back(identity_of(files, own.name));
  for (std::size_t later = 1; later < own_files.size(); ++later) {
    if (!identities[later]) continue;
    for (std::size_t earlier = 0; earlier < later; ++earlier) {
      if (identities[earlier] != identities[later]) continue;
      const OwnFile& refused = own_files[later];
      return ReportCollision{refused.line, refused.name, refused.role, own_files[earlier].name,
                             own_files[earlier].role};
    }
  }
  return std::nullopt;
}

bool names_a_report(int line) { return line == local_file_line || line == state_file_line; }

std::string capitalised(std::string text) {
  if (!text.empty() && text.front() >= 'a' && text.front() <= 'z')
    text.front() = static_cast<char>(text.front() - 'a' + 'A');
  return text;
}

}  // namespace

std::optional<ReportCollision> find_fixed_file_collision(FileSystem& files) {
  return first_collision(files, fixed_files());
}

std::optional<ReportCollision> find_report_collision(FileSystem& files, const Settings& settings,
                                                     const RunSetup& setup) {
  std::vector<OwnFile> own_files = fixed_files();
  own_files.push_back({local_capture_name(setup), "the local capture file", area_line});
  own_files.push_back({state_capture_name(setup), "the state capture file", state_line});
  own_files.push_back({settings.local_file, "the local report file of line 4", local_file_line});
  own_files.push_back({settings.state_file, "the state report file of line 17", state_file_line});
  return first_collision(files, own_files);
}

std::string report_collision_message(const ReportCollision& collision) {
  const std::string other = collision.file + ", " + collision.role + ". Can't continue! See the docs.";
  if (names_a_report(collision.line))
    return "SR.CFG line " + std::to_string(collision.line) + " names " + collision.report + ", which is " + other;
  std::string refused = capitalised(collision.report_role) + " " + collision.report;
  if (collision.line != 0) refused += " (from SR.CFG line " + std::to_string(collision.line) + ")";
  return refused + " is " + other;
}

bool collision_is_the_log(const ReportCollision& collision) {
  return collision.line == 0 && collision.report == log_file_name;
}

}  // namespace skyrelay
