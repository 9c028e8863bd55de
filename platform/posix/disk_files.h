#pragma once

// The open files of the disk: a file being read, and a file being written
// or appended to, which tell their AboutToBlock before each read, write and
// close (reads and writes as transfers).

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/posix/about_to_block.h"
#include "platform/platform.h"

namespace skyrelay {

// Writes every byte, raising the file's error; error 52 once closed (fd -1).
// Adds to `taken` what each write took, also when a later one fails.
void write_all(int fd, std::string_view bytes, const std::string& name, std::uint64_t& taken);

// Raises for anything but a regular file: a directory as 75, as it always
// was, and a device, a pipe or a socket as a missing file, since reading
// one would never end or never begin.
void require_regular_file(const struct stat& status, const std::string& name);

class DiskInputFile : public InputFile {
 public:
  DiskInputFile(int fd, std::string name, AboutToBlock about_to_block);
  ~DiskInputFile() override;
  DiskInputFile(const DiskInputFile&) = delete;
  DiskInputFile& operator=(const DiskInputFile&) = delete;

  std::size_t read(char* buffer, std::size_t size) override;

 private:
  int fd_;
  std::string name_;
  AboutToBlock about_to_block_;
};

class DiskOutputFile : public OutputFile {
 public:
  // An appended file given its path follows its name: should the file be
  // renamed or removed while open (a log rotated), the next write goes to
  // a file of that name again, created when missing.
  DiskOutputFile(int fd, std::string name, AboutToBlock about_to_block, std::string follow_path = {});
  ~DiskOutputFile() override;
  DiskOutputFile(const DiskOutputFile&) = delete;
  DiskOutputFile& operator=(const DiskOutputFile&) = delete;

  void write(std::string_view bytes) override;
  void close() override;
  std::uint64_t bytes_taken() const override { return taken_; }
  // Opened without emptying it: the close cuts off what the file held past
  // the last byte written.
  void cut_at_close() { cut_at_close_ = true; }

 private:
  void reopen();
  void cut_off_old_bytes();

  int fd_;
  std::uint64_t taken_ = 0;
  std::string name_;
  AboutToBlock about_to_block_;
  std::string follow_path_;
  bool cut_at_close_ = false;
};

}  // namespace skyrelay
