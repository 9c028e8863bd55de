#pragma once

#include <string>

namespace skyrelay {

// Makes directory the process's working directory, so that every relative
// name the program uses is found there. Returns why it could not, or an
// empty text on success.
std::string change_working_directory(const std::string& directory);
// The process's working directory as an absolute path; empty when it
// cannot be told.
std::string current_working_directory();

}  // namespace skyrelay
