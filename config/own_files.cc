/*
 * Lists the program's own files as records of name, role, kind and configuration line, and turns a
 * record or a bare name into words for messages. own_files builds on fixed_own_files and adds the
 * captures and reports from the settings and set-up it is given. The kind then decides how each
 * record is described: whether its line counts at all, and whether that line names the file itself
 * or only the code the file is named after.
 */
#include "config/own_files.h"

#include "model/file_names.h"
#include "model/report.h"

namespace skyrelay {

std::vector<OwnFile> fixed_own_files() {
  // Kind and line are left to their defaults, fixed and a value-initialised line, so the line here
  // means nothing. The roles are string literals, which outlive the string_view that refers to
  // them.
  return {{config_file_name, "the configuration file"},
          {log_file_name, "the run log"},
          {scratch_file_name, "the scratch file"}};
}

std::vector<OwnFile> own_files(const Settings& settings, const RunSetup& setup) {
  std::vector<OwnFile> files = fixed_own_files();
  files.push_back(
      {capture_name(setup, local_report), "the local capture", OwnFileKind::capture, local_report.code_line});
  files.push_back(
      {capture_name(setup, state_report), "the state capture", OwnFileKind::capture, state_report.code_line});
  files.push_back(
      {report_file(settings, local_report), "the local report file", OwnFileKind::report, local_report.output_line});
  files.push_back(
      {report_file(settings, state_report), "the state report file", OwnFileKind::report, state_report.output_line});
  return files;
}

// The kind is tested first because a fixed file still holds a default line, which must not be
// turned into a number.
int own_file_line(const OwnFile& file) { return file.kind == OwnFileKind::fixed ? 0 : line_number(file.line); }

std::string own_file_role(const OwnFile& file) {
  switch (file.kind) {
    case OwnFileKind::fixed:
      break;
    case OwnFileKind::capture:
      return std::string(file.role) + " file";
    case OwnFileKind::report:
      return std::string(file.role) + " of line " + std::to_string(line_number(file.line));
  }
  return std::string(file.role);
}

namespace {

std::string setting_of(const OwnFile& file) {
  switch (file.kind) {
    case OwnFileKind::fixed:
      break;
    case OwnFileKind::capture:
      return std::string(file.role) + ", named after " + config_line_name(file.line);
    case OwnFileKind::report:
      return config_line_name(file.line);
  }
  return std::string(file.role);
}

}  // namespace

// Names are compared as text, not by what they resolve to: "./SR.LOG" does not match "SR.LOG".
std::string setting_of_file(const Settings& settings, const RunSetup& setup, const std::string& name) {
  // Without this, an empty name would match a report whose setting is empty.
  if (name.empty()) return {};
  const std::vector<OwnFile> files = own_files(settings, setup);
  // A name that is both a report and a capture (which the collision check
  // refuses only when it can look the name up) is told as the report.
  for (const OwnFileKind kind : {OwnFileKind::report, OwnFileKind::capture, OwnFileKind::fixed}) {
    for (const OwnFile& file : files)
      if (file.kind == kind && file.name == name) return setting_of(file);
  }
  return {};
}

}  // namespace skyrelay
