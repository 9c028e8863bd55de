/*
 * Opens, identifies and removes files by name for the rest of the program. Each name first goes
 * through resolve, which finds the real path under the root; the openers then check what is there
 * and wrap the descriptor in a file object. Output, scratch and append share open_for_writing and
 * differ only in its flags, while open_replacement writes beside the target unless that is a
 * device or a pipe. Operations that may block call about_to_block_ before their first lookup, and
 * failures carry the name the caller gave.
 */
#include "platform/posix/disk_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/disk_files.h"
#include "platform/posix/file_errors.h"
#include "platform/posix/file_identity.h"
#include "platform/posix/file_paths.h"
#include "platform/posix/guarded_open.h"
#include "platform/posix/link_rule.h"
#include "platform/posix/replacement_file.h"
#include "platform/posix/running_program.h"
#include "platform/runtime_error.h"

namespace skyrelay {

DiskFileSystem::DiskFileSystem(std::string root, AboutToBlock about_to_block)
    : root_(std::move(root)), about_to_block_(std::move(about_to_block)) {}

DiskFileSystem::Resolved DiskFileSystem::resolve(const std::string& name) const {
  return resolve_case_blind(root_, name);
}

std::unique_ptr<InputFile> DiskFileSystem::open_input(const std::string& name) {
  about_to_block_(Blocking::may_take_long);
  Resolved resolved = resolve(name);
  if (!resolved.exists) raise_file_error(ENOENT, name);
  struct stat status {};
  // Looked at before the open, so that a pipe or device found here is turned away without being
  // opened.
  if (stat(resolved.path.c_str(), &status) != 0) raise_file_error(errno, name);
  require_regular_file(status, name);
  int fd = open_without_blocking(resolved.path, O_RDONLY);
  if (fd < 0) raise_file_error(errno, name);
  // The name may have been pointed elsewhere since it was looked at.
  try {
    // fstat asks about the file actually opened, which a change of the name can no longer affect.
    if (fstat(fd, &status) != 0) raise_file_error(errno, name);
    require_regular_file(status, name);
  } catch (const RuntimeError&) {
    ::close(fd);
    throw;
  }
  return std::make_unique<DiskInputFile>(fd, name, about_to_block_);
}

std::unique_ptr<OutputFile> DiskFileSystem::open_output(const std::string& name) {
  about_to_block_(Blocking::may_take_long);
  return open_for_writing(name, O_TRUNC);
}

std::unique_ptr<OutputFile> DiskFileSystem::open_scratch(const std::string& name) {
  about_to_block_(Blocking::may_take_long);
  // Without O_TRUNC the old bytes stay at the open and are written over; open_for_writing then
  // arranges for the rest to be cut off at the close. Writing "new" over "old contents" thus
  // leaves just "new".
  return open_for_writing(name, 0);
}

std::unique_ptr<OutputFile> DiskFileSystem::open_append(const std::string& name) {
  about_to_block_(Blocking::may_take_long);
  return open_for_writing(name, O_APPEND);
}

std::unique_ptr<OutputFile> DiskFileSystem::open_replacement(const std::string& name,
                                                             const std::string& new_file_name) {
  about_to_block_(Blocking::may_take_long);
  const Resolved resolved = resolve(name);
  std::string written = resolved.path;
  // A file still to be made takes the letters' case it was named with.
  if (!resolved.exists && equal_ignoring_case(base_of(new_file_name), base_of(resolved.path).c_str()))
    written = join_path(directory_of(resolved.path), base_of(new_file_name));
  const std::string target = follow_links_by_the_link_rule(written, name);
  struct stat old {};
  const bool replaces = stat(target.c_str(), &old) == 0;
  // Only ENOENT means that there is nothing to replace; with any other error it is unknown what
  // stands there, so the call fails.
  if (!replaces && errno != ENOENT) raise_file_error(errno, name);
  if (replaces && S_ISDIR(old.st_mode)) raise_file_error(EISDIR, name);
  if (replaces) refuse_running_program(old, name);
  // A device or a pipe cannot be replaced by a file; it is written as it is.
  if (replaces && !S_ISREG(old.st_mode)) return open_for_writing(name, O_TRUNC);
  // The status of the old file goes along when there is one; a null pointer says that the file is
  // new.
  return open_replacement_beside(target, replaces ? &old : nullptr, name, about_to_block_);
}

FileIdentity DiskFileSystem::identify(const std::string& name) {
  about_to_block_(Blocking::may_take_long);
  // Existence is not required here: the resolved path is passed on even when no file has that
  // name.
  return identity_at(resolve(name).path, name);
}

std::unique_ptr<OutputFile> DiskFileSystem::open_for_writing(const std::string& name, int flags) {
  Resolved resolved = resolve(name);
  struct stat existing {};
  // A failing stat is not reported here; the open that follows meets the path itself and raises
  // its own error.
  if (resolved.exists && stat(resolved.path.c_str(), &existing) == 0) refuse_running_program(existing, name);
  int fd = open_judging_links(resolved.path, O_WRONLY | O_CREAT | flags, name);
  // ENOENT here means the directory vanished, or a dangling link.
  if (fd < 0) raise_file_error(errno, name, !resolved.exists);
  // Only the append file is given its path, which it needs to open the name again after the file
  // was renamed away or removed.
  if ((flags & O_APPEND) != 0) return std::make_unique<DiskOutputFile>(fd, name, about_to_block_, resolved.path);
  auto file = std::make_unique<DiskOutputFile>(fd, name, about_to_block_);
  // Reached without O_TRUNC only by open_scratch, since append files have already returned.
  if ((flags & O_TRUNC) == 0) file->cut_at_close();
  return file;
}

std::string DiskFileSystem::full_path(const std::string& name) {
  try {
    return absolute_path(resolve(name).path);
  } catch (const RuntimeError&) {
    // Built from the name alone, so a failed lookup still yields a path to show.
    return absolute_path(name.starts_with('/') ? name : join_path(root_, name));
  }
}

void DiskFileSystem::remove(const std::string& name) {
  about_to_block_(Blocking::may_take_long);
  Resolved resolved = resolve(name);
  if (!resolved.exists) raise_file_error(ENOENT, name);
  // unlink removes the entry itself: if the path is a symbolic link, the link goes and its target
  // stays.
  if (::unlink(resolved.path.c_str()) != 0) raise_file_error(errno, name);
}

// Returns an empty string when no obstacle is found, otherwise the reason. It tests the directory,
// not the file, and creates nothing, so a later open can still fail.
std::string DiskFileSystem::cannot_write(const std::string& name) {
  about_to_block_(Blocking::may_take_long);
  std::string path;
  try {
    path = resolve(name).path;
  } catch (const RuntimeError& error) {
    // The caller names the file: the reason alone, without the name again.
    return error.detail().reason.empty() ? error.what() : error.detail().reason;
  }
  const auto slash = path.rfind('/');
  // "out/a.txt" gives "out". "/a.txt" has its slash at 0, where substr would give an empty string,
  // so "/" is named outright; a path without a slash lies in the root.
  const std::string directory = slash == std::string::npos ? root_ : slash == 0 ? "/" : path.substr(0, slash);
  // Making a file in a directory takes both write and search permission, hence the two flags.
  if (::access(directory.c_str(), W_OK | X_OK) != 0) return directory + ": " + std::strerror(errno);
  return {};
}

}  // namespace skyrelay
