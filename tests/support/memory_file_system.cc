/*
 * Keeps a file system in one map from name to bytes, so that code can open, append to, replace and
 * remove files without a disk. Names are turned into keys before the map is searched. An input
 * file reads a copy, while output and replacement files write through to the map by way of
 * append_bytes, which also applies the injected write limits. Those two hold a reference to the
 * file system, so it has to outlive them. Failures are raised as RuntimeError, worded as the disk
 * would give the reason.
 */
#include "tests/support/memory_file_system.h"

#include <cstring>

#include "platform/runtime_error.h"
#include "platform/text.h"

namespace skyrelay::testing {

namespace {

// Reads from its own copy, so writing, replacing or removing the file after the open does not
// change what it yields.
class MemoryInputFile : public InputFile {
 public:
  explicit MemoryInputFile(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t read(char* buffer, std::size_t size) override {
    // position_ never passes the size, so the subtraction cannot wrap; once everything is read,
    // count is 0.
    const std::size_t count = std::min(size, bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    return count;
  }

 private:
  std::string bytes_;
  std::size_t position_ = 0;
};

}  // namespace

constexpr std::string_view working_directory = "/BBS/";
constexpr std::string_view replacement_suffix = "~NEW";

class MemoryOutputFile : public OutputFile {
 public:
  MemoryOutputFile(MemoryFileSystem& files, std::string name) : files_(files), name_(std::move(name)) {}
  void write(std::string_view bytes) override { files_.append_bytes(name_, name_, bytes, taken_); }
  void close() override {}
  std::uint64_t bytes_taken() const override { return taken_; }

 private:
  MemoryFileSystem& files_;
  std::string name_;
  std::uint64_t taken_ = 0;
};

// Collects the new bytes under the replacement name. close() moves them over the old file;
// destruction without close() drops them and leaves the old contents as they were.
class MemoryReplacementFile : public OutputFile {
 public:
  MemoryReplacementFile(MemoryFileSystem& files, std::string name)
      : files_(files), name_(std::move(name)), new_name_(MemoryFileSystem::replacement_name(name_)) {
    files_.files_[new_name_].clear();
  }
  ~MemoryReplacementFile() override {
    if (!closed_) files_.files_.erase(new_name_);
  }
  // The bytes are stored under the replacement name, but the write limit is the one set for the
  // real name.
  void write(std::string_view bytes) override { files_.append_bytes(new_name_, name_, bytes, taken_); }
  std::uint64_t bytes_taken() const override { return taken_; }
  void close() override {
    if (closed_) return;
    closed_ = true;
    files_.files_[name_] = std::move(files_.files_[new_name_]);
    files_.files_.erase(new_name_);
  }

 private:
  MemoryFileSystem& files_;
  std::string name_;
  std::string new_name_;
  bool closed_ = false;
  std::uint64_t taken_ = 0;
};

// "X/../A" becomes "/BBS/X/../A", which leaves the parts BBS and A and so the key "A". "../A"
// leads out of the working directory and keeps its slash as "/A". Both keys come out unchanged
// when passed through again, so a stored name can be given to replacement_name.
std::string MemoryFileSystem::key(const std::string& name) {
  std::string path = name.starts_with('/') ? name : std::string(working_directory) + name;
  std::vector<std::string> parts;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string joined;
  for (const auto& part : parts) joined += "/" + part;
  if (joined.starts_with(working_directory)) return joined.substr(working_directory.size());
  return joined;
}

namespace {

// The reasons the disk gives for the errors these files raise.
RuntimeError file_failure(int number) {
  RuntimeError failure(number);
  switch (number) {
    case error_number::file_not_found:
      failure.detail().reason = "No such file or directory";
      break;
    case error_number::path_access_error:
      failure.detail().reason = "Is a directory";
      break;
    case error_number::disk_full:
      failure.detail().reason = "No space left on device";
      break;
    case error_number::permission_denied:
      failure.detail().reason = "Permission denied";
      break;
    default:
      break;
  }
  return failure;
}

}  // namespace

// Expects a key, not a name as given. The openers call it before they change files_, so a refused
// open leaves the contents alone. A directory takes precedence over an injected fault.
void MemoryFileSystem::check_open(const std::string& name) const {
  if (directories_.count(name) != 0) throw file_failure(error_number::path_access_error);
  const auto fault = open_faults_.find(name);
  if (fault != open_faults_.end()) throw file_failure(fault->second);
}

std::unique_ptr<InputFile> MemoryFileSystem::open_input(const std::string& name) {
  const std::string stored = key(name);
  check_open(stored);
  const auto file = files_.find(stored);
  if (file == files_.end()) throw file_failure(error_number::file_not_found);
  return std::make_unique<MemoryInputFile>(file->second);
}

std::unique_ptr<OutputFile> MemoryFileSystem::open_output(const std::string& name) {
  const std::string stored = key(name);
  check_open(stored);
  files_[stored].clear();
  return std::make_unique<MemoryOutputFile>(*this, stored);
}

std::unique_ptr<OutputFile> MemoryFileSystem::open_append(const std::string& name) {
  const std::string stored = key(name);
  check_open(stored);
  files_[stored];
  return std::make_unique<MemoryOutputFile>(*this, stored);
}

std::unique_ptr<OutputFile> MemoryFileSystem::open_replacement(const std::string& name,
                                                               const std::string& new_file_name) {
  // Only the last part of a new file's name is spelled as given.
  std::string stored = key(name);
  if (!exists(name)) {
    const std::string spelled = key(new_file_name);
    // For the name "SUB/a.txt" and the new name "A.TXT" this gives "SUB/A.TXT". Without a slash
    // rfind returns npos, and npos + 1 wraps to 0, so the directory part is empty and the whole of
    // spelled is taken.
    stored = stored.substr(0, stored.rfind('/') + 1) + spelled.substr(spelled.rfind('/') + 1);
  }
  check_open(stored);
  return std::make_unique<MemoryReplacementFile>(*this, stored);
}

// Without regard to case, as the disk's case-blind lookup finds the one
// file that differs from a name only by case.
FileIdentity MemoryFileSystem::identify(const std::string& name) {
  const auto alias = aliases_.find(key(name));
  return {false, 0, 0, upper_text(alias != aliases_.end() ? alias->second : key(name))};
}

std::string MemoryFileSystem::replacement_name(const std::string& name) {
  return key(name) + std::string(replacement_suffix);
}

void MemoryFileSystem::remove(const std::string& name) {
  const std::string stored = key(name);
  if (directories_.count(stored) != 0) throw file_failure(error_number::path_access_error);
  if (files_.erase(stored) == 0) throw file_failure(error_number::file_not_found);
}

std::string MemoryFileSystem::cannot_write(const std::string& name) {
  const auto found = write_refusals_.find(key(name));
  return found == write_refusals_.end() ? std::string() : found->second;
}

std::string MemoryFileSystem::contents(const std::string& name) const {
  const auto file = files_.find(key(name));
  return file == files_.end() ? std::string() : file->second;
}

std::vector<std::string> MemoryFileSystem::names() const {
  std::vector<std::string> all;
  for (const auto& [name, bytes] : files_) all.push_back(name);
  return all;
}

void MemoryFileSystem::append_bytes(const std::string& stored_as, const std::string& name, std::string_view bytes,
                                    std::uint64_t& taken) {
  std::string& file = files_[stored_as];
  const auto fault = write_faults_.find(name);
  // The limit is measured against the size of the stored file, so bytes that were there before an
  // append count too.
  if (fault != write_faults_.end() && file.size() + bytes.size() > fault->second.first) {
    // With a limit of 10, 8 bytes stored and 5 to write, 2 are kept before the error. A file
    // already past the limit takes 0, because the min keeps the unsigned subtraction from
    // wrapping.
    const std::string_view fits = bytes.substr(0, fault->second.first - std::min(fault->second.first, file.size()));
    file.append(fits);
    taken += fits.size();
    throw file_failure(fault->second.second);
  }
  file.append(bytes);
  taken += bytes.size();
}

}  // namespace skyrelay::testing
