#include "platform/posix/guarded_open.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/file_errors.h"
#include "platform/posix/file_paths.h"
#include "platform/posix/link_rule.h"
#include "platform/runtime_error.h"

namespace skyrelay {
namespace {

// The kernel's fs.protected_fifos and fs.protected_regular rules, kept
// whatever they are set to: a FIFO or a file in a sticky directory that
// everybody may write is written only when it belongs to the user running
// the program or to the directory's owner. Whoever else put it there could
// hold a FIFO's other end and never read, stopping the program in a write,
// or change a file between the program's writing and its reading it back.
// Closes fd when refused.
void require_file_may_be_written(int fd, const std::string& path, const std::string& name) {
  struct stat file {};
  if (fstat(fd, &file) != 0 || !(S_ISFIFO(file.st_mode) || S_ISREG(file.st_mode))) return;
  const std::string directory = directory_of(path);
  struct stat holder {};
  if (stat(directory.c_str(), &holder) != 0) return;
  const bool shared = (holder.st_mode & S_ISVTX) != 0 && (holder.st_mode & S_IWOTH) != 0;
  if (!shared || file.st_uid == geteuid() || file.st_uid == holder.st_uid) return;
  ::close(fd);
  const char* kind = S_ISFIFO(file.st_mode) ? " is a FIFO of user " : " is a file of user ";
  refuse_file(error_number::permission_denied, name,
              path + kind + std::to_string(file.st_uid) + " in the shared directory " + directory +
                  "; it is not written (neither yours nor the directory owner's). Remove it or name another file");
}

}  // namespace

int open_without_blocking(const std::string& path, int flags, mode_t mode, int directory_fd) {
  const int fd = ::openat(directory_fd, path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) return fd;
  const int status_flags = fcntl(fd, F_GETFL);
  if (status_flags >= 0) fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK);
  return fd;
}

// The last name is opened without following a link, so a link put there
// after it was judged (another user racing the program in a shared
// directory) is not followed by the kernel but judged in its turn. A file
// to be emptied (O_TRUNC) is emptied only once it is found to be one that
// may be written.
int open_judging_links(const std::string& path, int flags, const std::string& name) {
  const bool empty_it = (flags & O_TRUNC) != 0;
  for (int attempt = 0; attempt < link_hop_limit; ++attempt) {
    const std::string target = follow_links_by_the_link_rule(path, name);
    const int nofollow = target.starts_with(proc_directory) ? 0 : O_NOFOLLOW;
    const int fd = open_without_blocking(target, (flags & ~O_TRUNC) | nofollow, 0666);
    if (fd < 0 && errno == ELOOP) continue;
    if (fd < 0) return fd;
    require_file_may_be_written(fd, target, name);
    struct stat file {};
    if (empty_it && fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && ftruncate(fd, 0) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
    return fd;
  }
  errno = ELOOP;
  return -1;
}

}  // namespace skyrelay
