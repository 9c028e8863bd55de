#include "platform/disk_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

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

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(const std::string& a, const char* b) {
  std::size_t length = std::strlen(b);
  if (a.size() != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

[[noreturn]] void raise_file_error(int error, const std::string& name,
                                   bool missing_is_directory = false) {
  throw RuntimeError(file_error_number(error, missing_is_directory),
                     name + ": " + std::strerror(error));
}

// Whether the entry exists as written; a dangling symbolic link counts.
bool exists_as_written(const std::string& path, const std::string& name) {
  struct stat status {};
  if (lstat(path.c_str(), &status) == 0) return true;
  if (errno == ENOENT) return false;
  raise_file_error(errno, name, errno == ENOTDIR);
}

// The entries of the directory equal to part but for case.
std::vector<std::string> case_blind_matches(const std::string& directory,
                                            const std::string& part, const std::string& name) {
  DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
  if (listing == nullptr) raise_file_error(errno, name, true);
  std::vector<std::string> matches;
  while (dirent* entry = readdir(listing)) {
    if (equal_ignoring_case(part, entry->d_name)) matches.emplace_back(entry->d_name);
  }
  closedir(listing);
  return matches;
}

class DiskInputFile : public InputFile {
 public:
  DiskInputFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~DiskInputFile() override { ::close(fd_); }
  DiskInputFile(const DiskInputFile&) = delete;
  DiskInputFile& operator=(const DiskInputFile&) = delete;

  std::size_t read(char* buffer, std::size_t size) override {
    for (;;) {
      ssize_t got = ::read(fd_, buffer, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) raise_file_error(errno, name_);
    }
  }

 private:
  int fd_;
  std::string name_;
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
  DiskOutputFile(int fd, std::string name, std::string follow_path = {})
      : fd_(fd), name_(std::move(name)), follow_path_(std::move(follow_path)) {}
  ~DiskOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  DiskOutputFile(const DiskOutputFile&) = delete;
  DiskOutputFile& operator=(const DiskOutputFile&) = delete;

  void write(std::string_view bytes) override {
    if (fd_ < 0) throw RuntimeError(error_number::bad_file_number, name_ + ": closed");
    if (!follow_path_.empty() && moved_away(fd_, follow_path_)) reopen();
    while (!bytes.empty()) {
      ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        raise_file_error(errno, name_);
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  void close() override {
    if (fd_ < 0) return;
    int fd = fd_;
    fd_ = -1;
    // The descriptor is gone even when close fails (a delayed write error).
    if (::close(fd) != 0 && errno != EINTR) raise_file_error(errno, name_);
  }

 private:
  void reopen() {
    int fd = ::open(follow_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) raise_file_error(errno, name_);
    ::close(fd_);
    fd_ = fd;
  }

  int fd_;
  std::string name_;
  std::string follow_path_;
};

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

DiskFileSystem::DiskFileSystem(std::string root) : root_(std::move(root)) {}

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
      throw RuntimeError(error_number::path_access_error,
                         name + ": several entries differ from \"" + part + "\" only by case");
    }
    if (matches.empty()) {
      if (last) return {as_written, false};
      throw RuntimeError(error_number::path_not_found, name + ": no directory " + part);
    }
    path = join(path, matches.front());
  }
  return {path, true};
}

std::unique_ptr<InputFile> DiskFileSystem::open_input(const std::string& name) {
  Resolved resolved = resolve(name);
  if (!resolved.exists) raise_file_error(ENOENT, name);
  int fd = ::open(resolved.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) raise_file_error(errno, name);
  struct stat status {};
  int error = fstat(fd, &status) != 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : 0;
  if (error != 0) {
    ::close(fd);
    raise_file_error(error, name);
  }
  return std::make_unique<DiskInputFile>(fd, name);
}

std::unique_ptr<OutputFile> DiskFileSystem::open_output(const std::string& name) {
  return open_for_writing(name, O_TRUNC);
}

std::unique_ptr<OutputFile> DiskFileSystem::open_append(const std::string& name) {
  return open_for_writing(name, O_APPEND);
}

std::unique_ptr<OutputFile> DiskFileSystem::open_for_writing(const std::string& name, int flags) {
  Resolved resolved = resolve(name);
  int fd = ::open(resolved.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
  // ENOENT here means the directory vanished, or a dangling link.
  if (fd < 0) raise_file_error(errno, name, !resolved.exists);
  if ((flags & O_APPEND) != 0) return std::make_unique<DiskOutputFile>(fd, name, resolved.path);
  return std::make_unique<DiskOutputFile>(fd, name);
}

void DiskFileSystem::remove(const std::string& name) {
  Resolved resolved = resolve(name);
  if (!resolved.exists) raise_file_error(ENOENT, name);
  if (::unlink(resolved.path.c_str()) != 0) raise_file_error(errno, name);
}

}  // namespace skyrelay
