#pragma once

// Files kept in memory, by exact name, with faults that tests can inject.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/platform.h"

namespace skyrelay::testing {

class MemoryFileSystem : public FileSystem {
 public:
  std::unique_ptr<InputFile> open_input(const std::string& name) override;
  std::unique_ptr<OutputFile> open_output(const std::string& name) override;
  std::unique_ptr<OutputFile> open_append(const std::string& name) override;
  void remove(const std::string& name) override;

  bool exists(const std::string& name) const { return files_.count(name) != 0; }
  // The file's bytes; empty when it does not exist.
  std::string contents(const std::string& name) const;
  void write(const std::string& name, std::string bytes) { files_[name] = std::move(bytes); }
  // Every file by name, with its bytes.
  const std::map<std::string, std::string>& all() const { return files_; }
  // Every open of the name raises the error number.
  void fail_open(const std::string& name, int error) { open_faults_[name] = error; }
  // Writing more than limit bytes in total to the name raises the error.
  void fail_write_after(const std::string& name, std::size_t limit, int error) { write_faults_[name] = {limit, error}; }
  // A name that reads as a directory: every open raises error 75.
  void make_directory(const std::string& name) { directories_.insert(name); }

 private:
  friend class MemoryOutputFile;
  void check_open(const std::string& name) const;
  void append_bytes(const std::string& name, std::string_view bytes);

  std::map<std::string, std::string> files_;
  std::map<std::string, int> open_faults_;
  std::map<std::string, std::pair<std::size_t, int>> write_faults_;
  std::set<std::string> directories_;
};

}  // namespace skyrelay::testing
