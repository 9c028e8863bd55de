#pragma once

// A report put in place only when it is complete: the new file is written
// beside the one it replaces, hidden (".NAME.new-PID-N"), and renamed onto
// it when closed; until then the old file is untouched. The directory is
// held open, so the new file is put in place, or removed, in the directory
// it was made in. What ended runs left there (a SIGKILL, a power cut) is
// removed before a new file is made beside the same target.

#include <sys/stat.h>

#include <memory>
#include <string>

#include "platform/posix/about_to_block.h"
#include "platform/platform.h"

namespace skyrelay {

// A new file beside target (the end of the name's links), to be renamed
// onto it when closed; name is the one the operator is told. A replaced
// file's owner, where the user may give it away, and its mode go to the new
// file.
std::unique_ptr<OutputFile> open_replacement_beside(const std::string& target, const struct stat* replaced,
                                                    const std::string& name, AboutToBlock about_to_block);

// Removes the new files of replacements not yet put in place, for a program
// that ends in a signal handler; safe there.
void remove_unfinished_replacements();

}  // namespace skyrelay
