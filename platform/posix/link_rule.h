#pragma once

// The kernel's fs.protected_symlinks rule, kept for the symbolic links the
// program follows by itself, whatever the kernel is set to: in a sticky
// directory that everybody may write (/tmp, a shared upload directory) a
// link is followed only when it belongs to the user running the program or
// to the directory's owner, so that nobody can point a name there at a file
// of another user.

#include <string>
#include <string_view>

namespace skyrelay {

// Where the kernel shows processes; nobody but the kernel makes its links.
inline constexpr std::string_view proc_directory = "/proc/";

// Hops a chain of symbolic links may take before it counts as a loop.
inline constexpr int link_hop_limit = 40;

// Raises 70, with a notice that names the link, its owner and the
// directory, under the name given, when path is a link the rule does not
// let the program follow; does nothing for a path that is no link.
void require_link_may_be_followed(const std::string& path, const std::string& name);

// Where the chain of symbolic links at path ends (path itself when it is
// no link), every link of it judged by the rule: the path that writing
// through the path reaches, which may not exist yet (a dangling link).
std::string follow_links_by_the_link_rule(std::string path, const std::string& name);

}  // namespace skyrelay
