#pragma once

// The program's files on a Linux file system. The program names its files
// in upper case (every configuration line is upper-cased), while Linux
// names are case-sensitive, so names are resolved the way DOS emulators
// do: each component of the name that does not exist as written is looked
// up without regard to ASCII case in its directory. An exact match always
// wins; two case-blind matches and no exact one is an error rather than a
// guess. A new file is created under its name as written. A symbolic link
// that the program follows by itself (one the case-blind lookup found, or
// the link of a report whose target is replaced) is followed only as the
// kernel's fs.protected_symlinks rule allows, and no file the running
// program executes from is ever written. Each operation on a file or a
// name, and each read, write and close of an open file, first tells the
// file system's AboutToBlock (reads and writes as transfers), the looking
// up of a full path aside.

#include <memory>
#include <string>

#include "platform/posix/about_to_block.h"
#include "platform/platform.h"

namespace skyrelay {

// The run-time error number for an errno of a file operation;
// missing_is_directory tells whether ENOENT means a directory of the path
// (76) rather than the file itself (53).
int file_error_number(int error, bool missing_is_directory = false);

// Removes the new files of replacements not yet put in place, for a program
// that ends in a signal handler; safe there.
void remove_unfinished_replacements();

// Where the chain of symbolic links at path ends (path itself when it is
// no link), every link of it judged by the rule the files' links keep
// (fs.protected_symlinks): one in a sticky directory that everybody may
// write, belonging neither to the user nor to the directory's owner,
// raises 70 with a notice that names the link, its owner and the
// directory, under the name given.
std::string follow_links_by_the_link_rule(const std::string& path, const std::string& name);

class DiskFileSystem : public FileSystem {
 public:
  // Relative names are taken from root; absolute names as they are.
  explicit DiskFileSystem(std::string root, AboutToBlock about_to_block = {});

  std::unique_ptr<InputFile> open_input(const std::string& name) override;
  std::unique_ptr<OutputFile> open_output(const std::string& name) override;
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

  struct Resolved {
    std::string path;
    bool exists = false;
  };
  // Where a name leads. Raises 76 when a directory of it is missing and 75
  // when a component matches several entries only by case.
  Resolved resolve(const std::string& name) const;

 private:
  std::unique_ptr<OutputFile> open_for_writing(const std::string& name, int flags);

  std::string root_;
  AboutToBlock about_to_block_;
};

}  // namespace skyrelay
