#pragma once

#include <string>
#include <string_view>

namespace skyrelay {

// Creates the file with the bytes, never over an existing one: not over a
// file of the name in any letter case either, as the program finds its
// files case-blind. Returns why it could not, or an empty text on success.
std::string create_new_file(const std::string& name, std::string_view bytes);

}  // namespace skyrelay
