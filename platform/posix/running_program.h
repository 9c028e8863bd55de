#pragma once

// The files the running program executes from: its own binary and every
// file mapped executable into it (the shared libraries). Replacing one of
// them by a report would destroy the installed program, or a library every
// other program uses.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace skyrelay {

// Whether the file of that device and inode is one the program runs from,
// as /proc/self/exe and /proc/self/maps tell now.
bool is_file_of_running_program(dev_t device, ino_t inode);

// Whether one of the executable mappings listed in maps (the format of
// /proc/self/maps) is of that device and inode.
bool maps_list_executable(std::string_view maps, dev_t device, ino_t inode);

// Raises 70, under the name given, for a file that is the running program
// or a library it runs: a report is never written over one.
void refuse_running_program(const struct stat& status, const std::string& name);

}  // namespace skyrelay
