#pragma once

// Files kept in memory, with faults that tests can inject. Names are taken
// as paths in the working directory /BBS: "./A", "X/../A" and "/BBS/A" all
// name the file kept as "A". Letter case counts.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace skyrelay::testing {

class MemoryFileSystem : public FileSystem {
 public:
  std::unique_ptr<InputFile> open_input(const std::string& name) override;
  std::unique_ptr<OutputFile> open_output(const std::string& name) override;
  std::unique_ptr<OutputFile> open_append(const std::string& name) override;
  using FileSystem::open_replacement;
  // Written under replacement_name until closed; a file that does not
  // exist yet is kept under new_file_name.
  std::unique_ptr<OutputFile> open_replacement(const std::string& name, const std::string& new_file_name) override;
  FileIdentity identify(const std::string& name) override;
  void remove(const std::string& name) override;
  // The reason given to refuse_writing for the name, or nothing.
  std::string cannot_write(const std::string& name) override;

  bool exists(const std::string& name) const { return files_.count(key(name)) != 0; }
  // Every file there is, by the name it is kept under.
  std::vector<std::string> names() const;
  // The file's bytes; empty when it does not exist.
  std::string contents(const std::string& name) const;
  void write(const std::string& name, std::string bytes) { files_[key(name)] = std::move(bytes); }
  // Every file by the name it is kept under, with its bytes.
  const std::map<std::string, std::string>& all() const { return files_; }
  // Every open of the name raises the error number.
  void fail_open(const std::string& name, int error) { open_faults_[key(name)] = error; }
  // Writing more than limit bytes in total to the name (to its
  // replacement, too) raises the error.
  void fail_write_after(const std::string& name, std::size_t limit, int error) {
    write_faults_[key(name)] = {limit, error};
  }
  // The name leads to the same file as same_as (a link): identify() tells
  // them as one.
  void alias(const std::string& name, const std::string& same_as) { aliases_[key(name)] = key(same_as); }
  // cannot_write tells the reason for the name.
  void refuse_writing(const std::string& name, std::string why) { write_refusals_[key(name)] = std::move(why); }
  // A name that reads as a directory: every open raises error 75.
  void make_directory(const std::string& name) { directories_.insert(key(name)); }

  // The name a file is kept under.
  static std::string key(const std::string& name);
  // Where the replacement of the named file is written until it is closed.
  static std::string replacement_name(const std::string& name);

 private:
  friend class MemoryOutputFile;
  friend class MemoryReplacementFile;
  void check_open(const std::string& name) const;
  // Appends to the file kept as stored_as, with the write fault of name.
  // Adds to `taken` what the file took, also of a write that fails.
  void append_bytes(const std::string& stored_as, const std::string& name, std::string_view bytes,
                    std::uint64_t& taken);

  std::map<std::string, std::string> files_;
  std::map<std::string, int> open_faults_;
  std::map<std::string, std::pair<std::size_t, int>> write_faults_;
  std::set<std::string> directories_;
  std::map<std::string, std::string> aliases_;
  std::map<std::string, std::string> write_refusals_;
};

}  // namespace skyrelay::testing
