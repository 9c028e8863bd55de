#include "platform/posix/file_identity.h"

#include <cerrno>

#include "platform/posix/file_errors.h"
#include "platform/posix/file_paths.h"
#include "platform/posix/link_rule.h"

namespace skyrelay {

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool moved_away(int fd, const std::string& path) {
  struct stat open_file {};
  struct stat named {};
  if (fstat(fd, &open_file) != 0) return false;
  if (stat(path.c_str(), &named) != 0) return errno == ENOENT;
  return open_file.st_dev != named.st_dev || open_file.st_ino != named.st_ino;
}

FileIdentity identity_at(const std::string& path, const std::string& name) {
  // Where writing through the name and its links leads; each link is
  // judged here as writing will judge it.
  const std::string target = follow_links_by_the_link_rule(path, name);
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) return {true, status.st_dev, status.st_ino, {}};
  if (errno != ENOENT) raise_file_error(errno, name);
  // To be created: where writing through the name (and its links) creates it.
  if (stat(directory_of(target).c_str(), &status) != 0) raise_file_error(errno, name, true);
  return {false, status.st_dev, status.st_ino, base_of(target)};
}

}  // namespace skyrelay
