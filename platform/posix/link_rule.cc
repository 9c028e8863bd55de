/*
 * Follows symbolic links one hop at a time instead of leaving the chain to the kernel. Each link
 * is judged by its owner and its directory before its target is read, and the walk ends at the
 * first path that is no link or cannot be looked at. Errors are raised under the caller's name for
 * the file, not the path reached.
 */
#include "platform/posix/link_rule.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/posix/file_errors.h"
#include "platform/posix/file_paths.h"
#include "platform/runtime_error.h"

namespace skyrelay {
namespace {

std::string link_target(const std::string& path, const std::string& name) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = readlink(path.c_str(), target.data(), target.size());
  if (length < 0) raise_file_error(errno, name);
  // readlink adds no terminating null and returns the length, so the buffer is cut to it.
  target.resize(static_cast<std::size_t>(length));
  return target;
}

}  // namespace

void require_link_may_be_followed(const std::string& path, const std::string& name) {
  struct stat link {};
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return;
  const std::string directory = directory_of(path);
  struct stat holder {};
  if (stat(directory.c_str(), &holder) != 0) raise_file_error(errno, name, true);
  // Both bits are needed: mode 1777 counts as shared, 0777 and 1755 do not.
  const bool shared = (holder.st_mode & S_ISVTX) != 0 && (holder.st_mode & S_IWOTH) != 0;
  if (!shared || link.st_uid == geteuid() || link.st_uid == holder.st_uid) return;
  refuse_file(error_number::permission_denied, name,
              path + " is a symbolic link of user " + std::to_string(link.st_uid) + " in the shared directory " +
                  directory +
                  "; it is not followed (neither yours nor the directory owner's). Remove it or name "
                  "another file");
}

std::string follow_links_by_the_link_rule(std::string path, const std::string& name) {
  for (int hop = 0; hop < link_hop_limit; ++hop) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    require_link_may_be_followed(path, name);
    const std::string target = link_target(path, name);
    // The kernel's own links in /proc (to a descriptor's pipe or socket)
    // name no path: only the kernel can follow them.
    if (path.starts_with(proc_directory) && !target.starts_with('/')) return path;
    // A relative target counts from the directory holding the link, not from the working
    // directory.
    path = target.starts_with('/') ? target : join_path(directory_of(path), target);
  }
  raise_file_error(ELOOP, name);
}

}  // namespace skyrelay
