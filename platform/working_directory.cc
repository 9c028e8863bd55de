/*
 * Wraps chdir and getcwd: a failed change comes back as a message, success as an empty string, and
 * an unobtainable directory name as ".".
 */
#include "platform/working_directory.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace skyrelay {

std::string change_working_directory(const std::string& directory) {
  if (::chdir(directory.c_str()) == 0) return {};
  return directory + ": " + std::strerror(errno);
}

std::string current_directory_name() {
  char path[PATH_MAX];
  if (::getcwd(path, sizeof path) == nullptr) return ".";
  return path;
}

}  // namespace skyrelay
