#pragma once

// The text of file paths: their parts, joined and taken apart, and made
// absolute for telling the operator which file it was.

#include <string>
#include <vector>

namespace skyrelay {

// The parts of a name between its slashes, empty ones left out.
std::vector<std::string> split_path(const std::string& name);
// The part in the directory; part alone when the directory is empty.
std::string join_path(const std::string& directory, const std::string& part);
// The directory part of a path and the name in it.
std::string directory_of(const std::string& path);
std::string base_of(const std::string& path);
// The path from the root directory, "./" steps left out.
std::string absolute_path(const std::string& path);

}  // namespace skyrelay
