#include "platform/posix/replacement_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/posix/disk_files.h"
#include "platform/posix/file_errors.h"
#include "platform/posix/file_identity.h"
#include "platform/posix/file_paths.h"
#include "platform/posix/guarded_open.h"
#include "platform/runtime_error.h"

namespace skyrelay {
namespace {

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
    write_all(fd_, bytes, name_, written_);
    if (written_ - handed_to_disk_ >= writeback_step) start_writeback();
  }

  std::uint64_t bytes_taken() const override { return written_; }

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
  // The new file is synced before it is put in place, and only that sync
  // makes it whole. Until then its bytes are handed to the disk as they
  // are written, a MiB at a time and without waiting, so that the disk
  // writes while the report is still being made and the sync finds little
  // left to wait for. A failure here is the sync's to report.
  static constexpr std::size_t writeback_step = 1 << 20;

  void start_writeback() {
    sync_file_range(fd_, static_cast<off_t>(handed_to_disk_), static_cast<off_t>(written_ - handed_to_disk_),
                    SYNC_FILE_RANGE_WRITE);
    handed_to_disk_ = written_;
  }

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
  // Bytes written, and how many of them the disk was asked to write.
  std::uint64_t written_ = 0;
  std::uint64_t handed_to_disk_ = 0;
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

std::unique_ptr<OutputFile> open_replacement_beside(const std::string& target, const struct stat* replaced,
                                                    const std::string& name, AboutToBlock about_to_block) {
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
                                                    base_of(target), name, about_to_block);
  const int fd = created.first;
  if (replaced != nullptr) {
    // The owner can only be kept where the user may give the file away
    // (root, or a group the user is in); the mode is set after it, since a
    // change of owner clears set-id bits.
    if (fchown(fd, replaced->st_uid, replaced->st_gid) != 0 && errno != EPERM) raise_file_error(errno, name);
    if (fchmod(fd, replaced->st_mode & 07777) != 0) raise_file_error(errno, name);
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

}  // namespace skyrelay
