/*
 * Turns a root process into an ordinary user for good, or throws; it looks the user up, gives up
 * root's rights and then checks that they are gone.
 */
#include "wxgate/privilege_drop.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace wxgate {

std::string drop_root(const std::string& user) {
  // Either id being 0 counts as root, so a set-user-ID start is covered too.
  if (getuid() != 0 && geteuid() != 0) return "";
  // Always throws; the string return type only lets callers write `return refuse(...)`.
  auto refuse = [&](const std::string& why) -> std::string {
    throw std::runtime_error("started as root and cannot run as user " + user + ": " + why +
                             "; it never serves calls as root: create the user or name another one with user in "
                             "[service]");
  };
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  int error = getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (error != 0) return refuse(std::strerror(error));
  if (!found) return refuse("there is no such user");
  if (found->pw_uid == 0) return refuse("that user is root");
  uid_t uid = found->pw_uid;
  gid_t gid = found->pw_gid;
  // The user id goes last: without root, setgroups and setgid would no longer be permitted.
  if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) return refuse(std::strerror(errno));
  // Once dropped, there must be no way back.
  if (setuid(0) == 0 || geteuid() == 0 || getegid() == 0) return refuse("root could be taken back");
  return "running as user " + user + " (uid " + std::to_string(uid) + ", gid " + std::to_string(gid) + ")";
}

}  // namespace wxgate
