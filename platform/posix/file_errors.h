#pragma once

// How a failed operation on one of the program's files is raised: the
// run-time error number that the failure's errno stands for, and the name
// and reason the operator is told.

#include <string>

namespace skyrelay {

// The run-time error number for an errno of a file operation;
// missing_is_directory tells whether ENOENT means a directory of the path
// (76) rather than the file itself (53).
int file_error_number(int error, bool missing_is_directory = false);

// A failure of a file operation, with the reason the operator is told.
[[noreturn]] void raise_file_failure(int number, const std::string& name, const std::string& reason);
// The same, for an errno.
[[noreturn]] void raise_file_error(int error, const std::string& name, bool missing_is_directory = false);
// A failure the operator can only act on when told what was found.
[[noreturn]] void refuse_file(int number, const std::string& name, const std::string& why);

}  // namespace skyrelay
