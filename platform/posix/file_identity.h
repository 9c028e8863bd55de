#pragma once

// Which file a name stands for: one file under several names (a link, a
// name of another case) has one identity, and a file still to be made is
// known by its directory and its name there. An open file is checked
// against its name the same way, to see it renamed away or removed.

#include <sys/stat.h>

#include <string>

#include "platform/platform.h"

namespace skyrelay {

bool same_file(const struct stat& a, const struct stat& b);

// Whether path no longer names the open file: renamed away (as logrotate
// does) or removed.
bool moved_away(int fd, const std::string& path);

// The identity of the file at path, where a name was looked up to; each
// link on the way is judged as writing will judge it (the link rule).
FileIdentity identity_at(const std::string& path, const std::string& name);

}  // namespace skyrelay
