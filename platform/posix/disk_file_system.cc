#include "platform/posix/disk_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/posix/running_program.h"
#include "platform/runtime_error.h"

namespace skyrelay {
namespace {

std::vector<std::string> split_path(const std::string& name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (end > start) parts.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string join(const std::string& directory, const std::string& part) {
  if (directory.empty()) return part;
  if (directory.back() == '/') return directory + part;
  return directory + "/" + part;
}

// The directory part of a path and the name in it.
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

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(const std::string& a, const char* b) {
  std::size_t length = std::strlen(b);
  if (a.size() != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// A failure of a file operation, with the reason the operator is told.
[[noreturn]] void raise_file_failure(int number, const std::string& name, const std::string& reason) {
  RuntimeError failure(number, name + ": " + reason);
  failure.detail().name = name;
  failure.detail().reason = reason;
  throw failure;
}

[[noreturn]] void raise_file_error(int error, const std::string& name, bool missing_is_directory = false) {
  raise_file_failure(file_error_number(error, missing_is_directory), name, std::strerror(error));
}

// The path from the root directory, "./" steps left out.
std::string absolute_path(const std::string& path) {
  std::string absolute = path;
  if (!absolute.starts_with('/')) {
    std::string directory(PATH_MAX, '\0');
    if (getcwd(directory.data(), directory.size()) == nullptr) return path;
    directory.resize(std::strlen(directory.c_str()));
    absolute = join(directory, path);
  }
  for (std::size_t step = absolute.find("/./"); step != std::string::npos; step = absolute.find("/./"))
    absolute.erase(step, 2);
  if (absolute.ends_with("/.")) absolute.resize(absolute.size() - 2);
  return absolute;
}

// A failure the operator can only act on when told what was found.
[[noreturn]] void refuse_file(int number, const std::string& name, const std::string& why) {
  RuntimeError refused(number, name + ": " + why);
  refused.set_notice(name + ": " + why);
  throw refused;
}

// The kernel's fs.protected_symlinks rule, for the links the program
// follows by itself: in a sticky directory that everybody may write (/tmp,
// a shared upload directory) a symbolic link is followed only when it
// belongs to the user running the program or to the directory's owner, so
// that nobody can point a name there at a file of another user.
void require_link_may_be_followed(const std::string& path, const std::string& name) {
  struct stat link {};
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return;
  const std::string directory = directory_of(path);
  struct stat holder {};
  if (stat(directory.c_str(), &holder) != 0) raise_file_error(errno, name, true);
  const bool shared = (holder.st_mode & S_ISVTX) != 0 && (holder.st_mode & S_IWOTH) != 0;
  if (!shared || link.st_uid == geteuid() || link.st_uid == holder.st_uid) return;
  refuse_file(error_number::permission_denied, name,
              path + " is a symbolic link of user " + std::to_string(link.st_uid) + " in the shared directory " +
                  directory +
                  "; it is not followed (neither yours nor the directory owner's). Remove it or name "
                  "another file");
}

// Whether the entry exists as written; a dangling symbolic link counts.
bool exists_as_written(const std::string& path, const std::string& name) {
  struct stat status {};
  if (lstat(path.c_str(), &status) == 0) return true;
  if (errno == ENOENT) return false;
  raise_file_error(errno, name, errno == ENOTDIR);
}

// The entries of the directory equal to part but for case.
std::vector<std::string> case_blind_matches(const std::string& directory, const std::string& part,
                                            const std::string& name) {
  DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
  if (listing == nullptr) raise_file_error(errno, name, true);
  std::vector<std::string> matches;
  while (dirent* entry = readdir(listing)) {
    if (equal_ignoring_case(part, entry->d_name)) matches.emplace_back(entry->d_name);
  }
  closedir(listing);
  return matches;
}

// Where the kernel shows processes; nobody but the kernel makes its links.
constexpr std::string_view proc_directory = "/proc/";

// Hops a chain of symbolic links may take before it counts as a loop.
constexpr int link_hop_limit = 40;

std::string link_target(const std::string& path, const std::string& name) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = readlink(path.c_str(), target.data(), target.size());
  if (length < 0) raise_file_error(errno, name);
  target.resize(static_cast<std::size_t>(length));
  return target;
}

// The path that writing through the path reaches: the end of its chain of
// symbolic links, which may not exist yet (a dangling link).
std::string follow_links(std::string path, const std::string& name) {
  for (int hop = 0; hop < link_hop_limit; ++hop) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    require_link_may_be_followed(path, name);
    const std::string target = link_target(path, name);
    // The kernel's own links in /proc (to a descriptor's pipe or socket)
    // name no path: only the kernel can follow them.
    if (path.starts_with(proc_directory) && !target.starts_with('/')) return path;
    path = target.starts_with('/') ? target : join(directory_of(path), target);
  }
  raise_file_error(ELOOP, name);
}

void write_all(int fd, std::string_view bytes, const std::string& name) {
  if (fd < 0) throw RuntimeError(error_number::bad_file_number, name + ": closed");
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      raise_file_error(errno, name);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Opens without ever blocking in open (a pipe without a peer, a device
// waiting for carrier) and without taking a terminal as the controlling
// one; the descriptor then blocks as usual.
int open_without_blocking(const std::string& path, int flags, mode_t mode = 0, int directory_fd = AT_FDCWD) {
  const int fd = ::openat(directory_fd, path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) return fd;
  const int status_flags = fcntl(fd, F_GETFL);
  if (status_flags >= 0) fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK);
  return fd;
}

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

// Opens the file that writing through the path reaches, each link on the
// way judged as follow_links() judges it. The last name is opened without
// following a link, so a link put there after it was judged (another user
// racing the program in a shared directory) is not followed by the kernel
// but judged in its turn. A file to be emptied (O_TRUNC) is emptied only
// once it is found to be one that may be written.
int open_judging_links(const std::string& path, int flags, const std::string& name) {
  const bool empty_it = (flags & O_TRUNC) != 0;
  for (int attempt = 0; attempt < link_hop_limit; ++attempt) {
    const std::string target = follow_links(path, name);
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

// Raises for anything but a regular file: a directory as 75, as it always
// was, and a device, a pipe or a socket as a missing file, since reading
// one would never end or never begin.
void require_regular_file(const struct stat& status, const std::string& name) {
  if (S_ISDIR(status.st_mode)) raise_file_error(EISDIR, name);
  if (!S_ISREG(status.st_mode)) {
    raise_file_failure(error_number::file_not_found, name, "not a regular file (a device, a pipe or a socket)");
  }
}

class DiskInputFile : public InputFile {
 public:
  DiskInputFile(int fd, std::string name, AboutToBlock about_to_block)
      : fd_(fd), name_(std::move(name)), about_to_block_(std::move(about_to_block)) {}
  ~DiskInputFile() override { ::close(fd_); }
  DiskInputFile(const DiskInputFile&) = delete;
  DiskInputFile& operator=(const DiskInputFile&) = delete;

  std::size_t read(char* buffer, std::size_t size) override {
    about_to_block_(Blocking::transfer);
    for (;;) {
      ssize_t got = ::read(fd_, buffer, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) raise_file_error(errno, name_);
    }
  }

 private:
  int fd_;
  std::string name_;
  AboutToBlock about_to_block_;
};

// Whether path no longer names the open file: renamed away (as logrotate
// does) or removed.
bool moved_away(int fd, const std::string& path) {
  struct stat open_file {};
  struct stat named {};
  if (fstat(fd, &open_file) != 0) return false;
  if (stat(path.c_str(), &named) != 0) return errno == ENOENT;
  return open_file.st_dev != named.st_dev || open_file.st_ino != named.st_ino;
}

class DiskOutputFile : public OutputFile {
 public:
  // An appended file given its path follows its name: should the file be
  // renamed or removed while open (a log rotated), the next write goes to
  // a file of that name again, created when missing.
  DiskOutputFile(int fd, std::string name, AboutToBlock about_to_block, std::string follow_path = {})
      : fd_(fd),
        name_(std::move(name)),
        about_to_block_(std::move(about_to_block)),
        follow_path_(std::move(follow_path)) {}
  ~DiskOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  DiskOutputFile(const DiskOutputFile&) = delete;
  DiskOutputFile& operator=(const DiskOutputFile&) = delete;

  void write(std::string_view bytes) override {
    about_to_block_(Blocking::transfer);
    if (fd_ >= 0 && !follow_path_.empty() && moved_away(fd_, follow_path_)) reopen();
    write_all(fd_, bytes, name_);
  }

  void close() override {
    about_to_block_(Blocking::may_take_long);
    if (fd_ < 0) return;
    int fd = fd_;
    fd_ = -1;
    // The descriptor is gone even when close fails (a delayed write error).
    if (::close(fd) != 0 && errno != EINTR) raise_file_error(errno, name_);
  }

 private:
  void reopen() {
    int fd = open_judging_links(follow_path_, O_WRONLY | O_CREAT | O_APPEND, name_);
    if (fd < 0) raise_file_error(errno, name_);
    ::close(fd_);
    fd_ = fd;
  }

  int fd_;
  std::string name_;
  AboutToBlock about_to_block_;
  std::string follow_path_;
};

// A file that is the running program, or a library it runs, is never
// written: the report would replace the installed program.
void refuse_running_program(const struct stat& status, const std::string& name) {
  if (!is_file_of_running_program(status.st_dev, status.st_ino)) return;
  refuse_file(error_number::permission_denied, name,
              "this is the running program or a file it runs from; it is never written. Name another file");
}

// The new files of replacements not yet put in place, where a signal that
// ends the program can find them: fixed storage, no allocation. Each is
// removed through the directory it was made in, wherever that is now.
struct UnfinishedFile {
  volatile sig_atomic_t in_use = 0;
  int directory_fd = -1;
  char name[NAME_MAX + 1] = {};
};
std::array<UnfinishedFile, 4> unfinished_files;

// The slot that now holds the name, or nullptr when none is free.
UnfinishedFile* note_unfinished(int directory_fd, const std::string& name) {
  if (name.size() > NAME_MAX) return nullptr;
  for (UnfinishedFile& file : unfinished_files) {
    if (file.in_use != 0) continue;
    std::memcpy(file.name, name.c_str(), name.size() + 1);
    file.directory_fd = directory_fd;
    file.in_use = 1;
    return &file;
  }
  return nullptr;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A new file written beside the one it replaces and renamed onto it when
// closed; until then the old file is untouched. The directory is held
// open, so the new file is put in place, or removed, in the directory it
// was made in, never in another that has taken its path.
class DiskReplacementFile : public OutputFile {
 public:
  DiskReplacementFile(int fd, int directory_fd, std::string directory, std::string new_name, std::string target_name,
                      std::string name, AboutToBlock about_to_block)
      : fd_(fd),
        directory_fd_(directory_fd),
        directory_(std::move(directory)),
        new_name_(std::move(new_name)),
        target_name_(std::move(target_name)),
        name_(std::move(name)),
        about_to_block_(std::move(about_to_block)),
        unfinished_(note_unfinished(directory_fd_, new_name_)) {}
  ~DiskReplacementFile() override {
    discard();
    ::close(directory_fd_);
  }
  DiskReplacementFile(const DiskReplacementFile&) = delete;
  DiskReplacementFile& operator=(const DiskReplacementFile&) = delete;

  void write(std::string_view bytes) override {
    about_to_block_(Blocking::transfer);
    write_all(fd_, bytes, name_);
  }

  void close() override {
    about_to_block_(Blocking::may_take_long);
    if (fd_ < 0) return;
    const bool synced = fsync(fd_) == 0;
    const int sync_error = errno;
    const int fd = fd_;
    fd_ = -1;
    const bool closed = ::close(fd) == 0 || errno == EINTR;
    const int error = !synced ? sync_error : !closed ? errno : 0;
    if (error == 0 && directory_moved()) {
      discard();
      refuse_file(error_number::path_not_found, name_,
                  "the directory " + directory_ +
                      " was moved or removed while the report was written; the report "
                      "was not put in place");
    }
    if (error == 0 && ::renameat(directory_fd_, new_name_.c_str(), directory_fd_, target_name_.c_str()) == 0) {
      forget_unfinished();
      new_name_.clear();
      // The rename survives a power cut; a file system that cannot sync a
      // directory (EINVAL) has nothing more to do.
      if (fsync(directory_fd_) != 0 && errno != EINVAL) raise_file_error(errno, name_);
      return;
    }
    const int failure = error != 0 ? error : errno;
    discard();
    raise_file_error(failure, name_);
  }

 private:
  bool directory_moved() const {
    struct stat held {};
    struct stat named {};
    if (fstat(directory_fd_, &held) != 0) return false;
    return stat(directory_.c_str(), &named) != 0 || !same_file(held, named);
  }

  void discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    forget_unfinished();
    if (!new_name_.empty()) ::unlinkat(directory_fd_, new_name_.c_str(), 0);
    new_name_.clear();
  }

  void forget_unfinished() {
    if (unfinished_ != nullptr) unfinished_->in_use = 0;
    unfinished_ = nullptr;
  }

  int fd_;
  int directory_fd_;
  std::string directory_;
  std::string new_name_;
  std::string target_name_;
  std::string name_;
  AboutToBlock about_to_block_;
  UnfinishedFile* unfinished_;
};

// How many names beside the target are tried before giving up.
constexpr int new_name_attempts = 100;

std::string new_file_prefix(const std::string& target_name) { return "." + target_name + ".new-"; }

// Creates a new, hidden file in the directory; its descriptor and name.
std::pair<int, std::string> create_beside(int directory_fd, const std::string& target_name, const std::string& name) {
  static unsigned serial = 0;
  for (int attempt = 0; attempt < new_name_attempts; ++attempt) {
    const std::string new_name =
        new_file_prefix(target_name) + std::to_string(getpid()) + "-" + std::to_string(++serial);
    const int fd = open_without_blocking(new_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666, directory_fd);
    if (fd >= 0) return {fd, new_name};
    if (errno != EEXIST) raise_file_error(errno, name, true);
  }
  raise_file_error(EEXIST, name);
}

// The process that made a new file of this name beside the target, or 0
// when the entry is no such file: ".NAME.new-PID-N".
pid_t maker_of(const std::string& entry, const std::string& target_name) {
  const std::string prefix = new_file_prefix(target_name);
  if (!entry.starts_with(prefix)) return 0;
  const std::string rest = entry.substr(prefix.size());
  const std::size_t dash = rest.find('-');
  auto all_digits = [](std::string_view text) {
    return !text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (dash == std::string::npos || !all_digits(rest.substr(0, dash)) || !all_digits(rest.substr(dash + 1))) return 0;
  const long pid = std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
  return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

// Removes the new files that runs ended before they were put in place (a
// SIGKILL, a power cut) left beside the target: those whose process is gone.
void remove_leftovers(int directory_fd, const std::string& target_name) {
  const int listing_fd = ::openat(directory_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return;
  DIR* listing = fdopendir(listing_fd);
  if (listing == nullptr) {
    ::close(listing_fd);
    return;
  }
  std::vector<std::string> gone;
  while (dirent* entry = readdir(listing)) {
    const pid_t maker = maker_of(entry->d_name, target_name);
    if (maker == 0 || maker == getpid()) continue;
    if (kill(maker, 0) == 0 || errno != ESRCH) continue;
    struct stat status {};
    if (fstatat(directory_fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
      gone.emplace_back(entry->d_name);
  }
  closedir(listing);
  for (const std::string& leftover : gone) ::unlinkat(directory_fd, leftover.c_str(), 0);
}

}  // namespace

int file_error_number(int error, bool missing_is_directory) {
  switch (error) {
    case ENOENT:
      return missing_is_directory ? error_number::path_not_found : error_number::file_not_found;
    case ENOTDIR:
      return error_number::path_not_found;
    case EACCES:
    case EPERM:
    case EROFS:
      return error_number::permission_denied;
    case ENOSPC:
    case EDQUOT:
      return error_number::disk_full;
    case EISDIR:
      return error_number::path_access_error;
    case EMFILE:
    case ENFILE:
      return error_number::too_many_files;
    case ENAMETOOLONG:
      return error_number::bad_file_name;
    default:
      return error_number::device_io_error;
  }
}

std::string follow_links_by_the_link_rule(const std::string& path, const std::string& name) {
  return follow_links(path, name);
}

DiskFileSystem::DiskFileSystem(std::string root, AboutToBlock about_to_block)
    : root_(std::move(root)), about_to_block_(std::move(about_to_block)) {}

DiskFileSystem::Resolved DiskFileSystem::resolve(const std::string& name) const {
  if (name.empty()) throw RuntimeError(error_number::bad_file_name, "empty file name");
  std::vector<std::string> parts = split_path(name);
  std::string path = name.front() == '/' ? "/" : root_;
  if (parts.empty()) return {path, true};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    bool last = i + 1 == parts.size();
    std::string as_written = join(path, part);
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
      if (last) return {as_written, false};
      raise_file_failure(error_number::path_not_found, name, "there is no directory " + part);
    }
    path = join(path, matches.front());
    // A link the lookup chose, not one the kernel meets under the name given.
    require_link_may_be_followed(path, name);
  }
  return {path, true};
}

std::unique_ptr<InputFile> DiskFileSystem::open_input(const std::string& name) {
  about_to_block_(Blocking::may_take_long);
  Resolved resolved = resolve(name);
  if (!resolved.exists) raise_file_error(ENOENT, name);
  struct stat status {};
  if (stat(resolved.path.c_str(), &status) != 0) raise_file_error(errno, name);
  require_regular_file(status, name);
  int fd = open_without_blocking(resolved.path, O_RDONLY);
  if (fd < 0) raise_file_error(errno, name);
  // The name may have been pointed elsewhere since it was looked at.
  try {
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
    written = join(directory_of(resolved.path), base_of(new_file_name));
  const std::string target = follow_links(written, name);
  struct stat old {};
  const bool replaces = stat(target.c_str(), &old) == 0;
  if (!replaces && errno != ENOENT) raise_file_error(errno, name);
  if (replaces && S_ISDIR(old.st_mode)) raise_file_error(EISDIR, name);
  if (replaces) refuse_running_program(old, name);
  // A device or a pipe cannot be replaced by a file; it is written as it is.
  if (replaces && !S_ISREG(old.st_mode)) return open_for_writing(name, O_TRUNC);
  const std::string directory = directory_of(target);
  const int directory_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_fd < 0) raise_file_error(errno, name, true);
  std::pair<int, std::string> created;
  try {
    remove_leftovers(directory_fd, base_of(target));
    created = create_beside(directory_fd, base_of(target), name);
  } catch (const RuntimeError&) {
    ::close(directory_fd);
    throw;
  }
  auto file = std::make_unique<DiskReplacementFile>(created.first, directory_fd, directory, created.second,
                                                    base_of(target), name, about_to_block_);
  const int fd = created.first;
  if (replaces) {
    // The owner can only be kept where the user may give the file away
    // (root, or a group the user is in); the mode is set after it, since a
    // change of owner clears set-id bits.
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM) raise_file_error(errno, name);
    if (fchmod(fd, old.st_mode & 07777) != 0) raise_file_error(errno, name);
  }
  return file;
}

void remove_unfinished_replacements() {
  for (UnfinishedFile& file : unfinished_files) {
    if (file.in_use == 0) continue;
    file.in_use = 0;
    ::unlinkat(file.directory_fd, file.name, 0);
  }
}

FileIdentity DiskFileSystem::identify(const std::string& name) {
  about_to_block_(Blocking::may_take_long);
  const std::string path = resolve(name).path;
  // Where writing through the name and its links leads; each link is
  // judged here as writing will judge it.
  const std::string target = follow_links(path, name);
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) return {true, status.st_dev, status.st_ino, {}};
  if (errno != ENOENT) raise_file_error(errno, name);
  // To be created: where writing through the name (and its links) creates it.
  if (stat(directory_of(target).c_str(), &status) != 0) raise_file_error(errno, name, true);
  return {false, status.st_dev, status.st_ino, base_of(target)};
}

std::unique_ptr<OutputFile> DiskFileSystem::open_for_writing(const std::string& name, int flags) {
  Resolved resolved = resolve(name);
  struct stat existing {};
  if (resolved.exists && stat(resolved.path.c_str(), &existing) == 0) refuse_running_program(existing, name);
  int fd = open_judging_links(resolved.path, O_WRONLY | O_CREAT | flags, name);
  // ENOENT here means the directory vanished, or a dangling link.
  if (fd < 0) raise_file_error(errno, name, !resolved.exists);
  if ((flags & O_APPEND) != 0) return std::make_unique<DiskOutputFile>(fd, name, about_to_block_, resolved.path);
  return std::make_unique<DiskOutputFile>(fd, name, about_to_block_);
}

std::string DiskFileSystem::full_path(const std::string& name) {
  try {
    return absolute_path(resolve(name).path);
  } catch (const RuntimeError&) {
    return absolute_path(name.starts_with('/') ? name : join(root_, name));
  }
}

void DiskFileSystem::remove(const std::string& name) {
  about_to_block_(Blocking::may_take_long);
  Resolved resolved = resolve(name);
  if (!resolved.exists) raise_file_error(ENOENT, name);
  if (::unlink(resolved.path.c_str()) != 0) raise_file_error(errno, name);
}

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
  const std::string directory = slash == std::string::npos ? root_ : slash == 0 ? "/" : path.substr(0, slash);
  if (::access(directory.c_str(), W_OK | X_OK) != 0) return directory + ": " + std::strerror(errno);
  return {};
}

}  // namespace skyrelay
