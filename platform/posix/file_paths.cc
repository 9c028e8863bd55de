/*
 * Works on paths as text, without checking that they exist or resolving links; ".." steps stay as
 * written. Only absolute_path asks the system for anything, namely the working directory.
 * directory_of and base_of cut at the same last slash, so "a/b" gives "a" and "b".
 */
#include "platform/posix/file_paths.h"

#include <unistd.h>

#include <climits>
#include <cstring>

namespace skyrelay {

std::vector<std::string> split_path(const std::string& name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Empty parts are skipped, so "/a//b/" gives "a" and "b".
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (end > start) parts.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string join_path(const std::string& directory, const std::string& part) {
  if (directory.empty()) return part;
  if (directory.back() == '/') return directory + part;
  return directory + "/" + part;
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string absolute_path(const std::string& path) {
  std::string absolute = path;
  if (!absolute.starts_with('/')) {
    std::string directory(PATH_MAX, '\0');
    // Without a working directory the path is returned as it came, still relative.
    if (getcwd(directory.data(), directory.size()) == nullptr) return path;
    directory.resize(std::strlen(directory.c_str()));
    absolute = join_path(directory, path);
  }
  // Erasing two characters keeps one slash, so "/a/././b" becomes "/a/./b" and then "/a/b".
  for (std::size_t step = absolute.find("/./"); step != std::string::npos; step = absolute.find("/./"))
    absolute.erase(step, 2);
  if (absolute.ends_with("/.")) absolute.resize(absolute.size() - 2);
  return absolute;
}

}  // namespace skyrelay
