#pragma once

// The program's files on a Linux file system. Names are looked up without
// regard to case where they do not exist as written
// (platform/posix/case_blind_lookup.h); a new file is created under its
// name as written. A symbolic link that the program follows by itself (one
// the case-blind lookup found, or the link of a report whose target is
// replaced) is followed only as the kernel's fs.protected_symlinks rule
// allows (platform/posix/link_rule.h), what others put in a shared
// directory is not written (platform/posix/guarded_open.h), a report is put
// in place only when complete (platform/posix/replacement_file.h), and no
// file the running program executes from is ever written
// (platform/posix/running_program.h). Each operation on a file or a name,
// and each read, write and close of an open file, first tells the file
// system's AboutToBlock (reads and writes as transfers), the looking up of
// a full path aside.

#include <memory>
#include <string>

#include "platform/posix/about_to_block.h"
#include "platform/posix/case_blind_lookup.h"
#include "platform/platform.h"

namespace skyrelay {

class DiskFileSystem : public FileSystem {
 public:
  // Relative names are taken from root; absolute names as they are.
  explicit DiskFileSystem(std::string root, AboutToBlock about_to_block = {});

  std::unique_ptr<InputFile> open_input(const std::string& name) override;
  std::unique_ptr<OutputFile> open_output(const std::string& name) override;
  std::unique_ptr<OutputFile> open_scratch(const std::string& name) override;
  // Appends; should the file be renamed away or removed while it is open
  // (a log rotated), the next write goes to a file of the name again.
  std::unique_ptr<OutputFile> open_append(const std::string& name) override;
  using FileSystem::open_replacement;
  // Before the new file is made, the new files that ended runs left beside
  // the target are removed.
  std::unique_ptr<OutputFile> open_replacement(const std::string& name, const std::string& new_file_name) override;
  FileIdentity identify(const std::string& name) override;
  void remove(const std::string& name) override;
  // Where the name leads from the working directory; the name as written
  // after its directory when it cannot be looked up.
  std::string full_path(const std::string& name) override;
  std::string cannot_write(const std::string& name) override;

  using Resolved = ResolvedName;
  // Where a name leads (resolve_case_blind from the root).
  Resolved resolve(const std::string& name) const;

 private:
  std::unique_ptr<OutputFile> open_for_writing(const std::string& name, int flags);

  std::string root_;
  AboutToBlock about_to_block_;
};

}  // namespace skyrelay
