// The gateway never serves calls as root: started as root, it takes on the
// configured user (its user and group, no other groups) first.
#pragma once

#include <string>

namespace wxgate {

// Nothing to do unless running as root; then becomes `user` or throws
// std::runtime_error saying why it cannot. Returns a line for the log, or
// an empty text when it was not root.
std::string drop_root(const std::string& user);

}  // namespace wxgate
