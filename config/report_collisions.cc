/*
 * Finds two of the program's names that resolve to one file, and words the refusal. Both searches
 * build a list of names in a fixed order and hand it to first_collision, which looks up every
 * identity and then compares each file with those before it. The order of the list therefore
 * decides which of two files is refused and which is reported as already there. The line number
 * carried into the result later decides the wording of the message.
 */
#include "config/report_collisions.h"

#include <vector>

#include "model/file_names.h"
#include "model/report.h"
#include "platform/runtime_error.h"

namespace skyrelay {

namespace {

struct OwnFile {
  std::string name;
  std::string role;
  // Stays 0 for a file of fixed name; the message and the log check both rely on that.
  int line = 0;
};

// Turns a failed lookup into an empty result, so that one bad name does not stop the check of the
// others.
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
    // Two empty optionals compare equal, so without this test two names that both failed lookup
    // would count as one file.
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

bool names_a_report(int line) {
  for (const Report& report : reports) {
    if (line == report.output_line) return true;
  }
  return false;
}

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
  // Both captures go in before either report, so when a report shares a file with a capture it is
  // the report that is refused.
  for (const Report& report : reports)
    own_files.push_back(
        {capture_name(setup, report), "the " + std::string(report.label) + " capture file", report.code_line});
  for (const Report& report : reports)
    own_files.push_back(
        {report_file(settings, report),
         "the " + std::string(report.label) + " report file of line " + std::to_string(report.output_line),
         report.output_line});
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
