/*
 * Wraps chdir and getcwd, reporting failure through the returned string rather than by throwing.
 */
#include "platform/posix/working_directory.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace skyrelay {

std::string change_working_directory(const std::string& directory) {
  if (::chdir(directory.c_str()) == 0) return {};
  return directory + ": " + std::strerror(errno);
}

std::string current_working_directory() {
  std::string path(4096, '\0');
  while (::getcwd(path.data(), path.size()) == nullptr) {
    // Only a too-small buffer is retried, doubling from 4096; 2097152 bytes is the last size
    // tried.
    if (errno != ERANGE || path.size() > (1u << 20)) return {};
    path.resize(path.size() * 2);
  }
  path.resize(std::strlen(path.c_str()));
  return path;
}

}  // namespace skyrelay
