#include "config/report_collisions.h"

#include <vector>

#include "config/capture_names.h"
#include "platform/runtime_error.h"

namespace skyrelay {

namespace {

inline constexpr int local_file_line = 4;
inline constexpr int state_file_line = 17;

struct OwnFile {
  std::string name;
  std::string role;
};

std::optional<FileIdentity> identity_of(FileSystem& files, const std::string& name) {
  try {
    return files.identify(name);
  } catch (const RuntimeError&) {
    return std::nullopt;
  }
}

std::optional<ReportCollision> collision_of(FileSystem& files, int line, const std::string& report,
                                            const std::vector<OwnFile>& own_files) {
  const auto report_identity = identity_of(files, report);
  if (!report_identity) return std::nullopt;
  for (const OwnFile& own : own_files) {
    if (identity_of(files, own.name) == report_identity) return ReportCollision{line, report, own.name, own.role};
  }
  return std::nullopt;
}

}  // namespace

std::optional<ReportCollision> find_report_collision(FileSystem& files, const Settings& settings,
                                                     const RunState& state) {
  std::vector<OwnFile> own_files{
      {"SR.CFG", "the configuration file"},
      {"SR.LOG", "the run log"},
      {"TEMP.DAT", "the scratch file"},
      {local_capture_name(state), "the local capture file"},
      {state_capture_name(state), "the state capture file"},
  };
  if (auto local = collision_of(files, local_file_line, settings.local_file, own_files)) return local;
  own_files.push_back({settings.local_file, "the local report file of line 4"});
  return collision_of(files, state_file_line, settings.state_file, own_files);
}

std::string report_collision_message(const ReportCollision& collision) {
  return "SR.CFG line " + std::to_string(collision.line) + " names " + collision.report + ", which is " +
         collision.file + ", " + collision.role + ". Can't continue! See the docs.";
}

}  // namespace skyrelay
