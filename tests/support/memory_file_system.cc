#include "tests/support/memory_file_system.h"

#include <cstring>

#include "platform/runtime_error.h"

namespace skyrelay::testing {

namespace {

class MemoryInputFile : public InputFile {
 public:
  explicit MemoryInputFile(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t read(char* buffer, std::size_t size) override {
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

class MemoryOutputFile : public OutputFile {
 public:
  MemoryOutputFile(MemoryFileSystem& files, std::string name) : files_(files), name_(std::move(name)) {}
  void write(std::string_view bytes) override { files_.append_bytes(name_, bytes); }
  void close() override {}

 private:
  MemoryFileSystem& files_;
  std::string name_;
};

void MemoryFileSystem::check_open(const std::string& name) const {
  if (directories_.count(name) != 0) throw RuntimeError(error_number::path_access_error);
  const auto fault = open_faults_.find(name);
  if (fault != open_faults_.end()) throw RuntimeError(fault->second);
}

std::unique_ptr<InputFile> MemoryFileSystem::open_input(const std::string& name) {
  check_open(name);
  const auto file = files_.find(name);
  if (file == files_.end()) throw RuntimeError(error_number::file_not_found);
  return std::make_unique<MemoryInputFile>(file->second);
}

std::unique_ptr<OutputFile> MemoryFileSystem::open_output(const std::string& name) {
  check_open(name);
  files_[name].clear();
  return std::make_unique<MemoryOutputFile>(*this, name);
}

std::unique_ptr<OutputFile> MemoryFileSystem::open_append(const std::string& name) {
  check_open(name);
  files_[name];
  return std::make_unique<MemoryOutputFile>(*this, name);
}

void MemoryFileSystem::remove(const std::string& name) {
  if (directories_.count(name) != 0) throw RuntimeError(error_number::path_access_error);
  if (files_.erase(name) == 0) throw RuntimeError(error_number::file_not_found);
}

std::string MemoryFileSystem::contents(const std::string& name) const {
  const auto file = files_.find(name);
  return file == files_.end() ? std::string() : file->second;
}

void MemoryFileSystem::append_bytes(const std::string& name, std::string_view bytes) {
  std::string& file = files_[name];
  const auto fault = write_faults_.find(name);
  if (fault != write_faults_.end() && file.size() + bytes.size() > fault->second.first) {
    file.append(bytes.substr(0, fault->second.first - std::min(fault->second.first, file.size())));
    throw RuntimeError(fault->second.second);
  }
  file.append(bytes);
}

}  // namespace skyrelay::testing
