/*
 * Walks a name one component at a time from the root or "/", and builds the path as it is spelled
 * on disk. Each component is first tried as written; only when that is missing is its directory
 * listed for names that differ by case. The path found so far is the directory searched for the
 * next component, so the order of the walk matters.
 */
#include "platform/posix/case_blind_lookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/posix/file_errors.h"
#include "platform/posix/file_paths.h"
#include "platform/posix/link_rule.h"
#include "platform/runtime_error.h"

namespace skyrelay {
namespace {

// Changes A to Z only and ignores the locale; other bytes, such as those of UTF-8 letters, must
// match exactly.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the entry exists as written; a dangling symbolic link counts.
bool exists_as_written(const std::string& path, const std::string& name) {
  struct stat status {};
  // lstat does not follow a link, so the link itself counts as the entry even when its target is
  // gone.
  if (lstat(path.c_str(), &status) == 0) return true;
  if (errno == ENOENT) return false;
  raise_file_error(errno, name, errno == ENOTDIR);
}

// The entries of the directory equal to part but for case.
std::vector<std::string> case_blind_matches(const std::string& directory, const std::string& part,
                                            const std::string& name) {
  // An empty path means the current directory, which opendir would not accept as "".
  DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
  if (listing == nullptr) raise_file_error(errno, name, true);
  std::vector<std::string> matches;
  while (dirent* entry = readdir(listing)) {
    if (equal_ignoring_case(part, entry->d_name)) matches.emplace_back(entry->d_name);
  }
  closedir(listing);
  return matches;
}

}  // namespace

bool equal_ignoring_case(const std::string& a, const char* b) {
  std::size_t length = std::strlen(b);
  // Equal lengths let the loop index both names without a further bound.
  if (a.size() != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

ResolvedName resolve_case_blind(const std::string& root, const std::string& name) {
  if (name.empty()) throw RuntimeError(error_number::bad_file_name, "empty file name");
  std::vector<std::string> parts = split_path(name);
  std::string path = name.front() == '/' ? "/" : root;
  // A name of slashes alone has no component to look up and leads to its starting directory.
  if (parts.empty()) return {path, true};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    bool last = i + 1 == parts.size();
    std::string as_written = join_path(path, part);
    // An exact match skips both the listing and the link rule below.
    if (part == "." || part == ".." || exists_as_written(as_written, name)) {
      path = as_written;
      continue;
    }
    std::vector<std::string> matches = case_blind_matches(path, part, name);
    if (matches.size() > 1) {
      raise_file_failure(error_number::path_access_error, name,
                         "several entries differ from \"" + part + "\" only by case");
    }
    if (matches.empty()) {
      // Only the last component may be missing, as a file still to be created. It keeps the case
      // it was given, while the directories before it have their case on disk: REPORTS/LOCAL.TXT
      // becomes reports/LOCAL.TXT.
      if (last) return {as_written, false};
      raise_file_failure(error_number::path_not_found, name, "there is no directory " + part);
    }
    path = join_path(path, matches.front());
    // A link the lookup chose, not one the kernel meets under the name given.
    require_link_may_be_followed(path, name);
  }
  return {path, true};
}

}  // namespace skyrelay
