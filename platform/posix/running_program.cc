/*
 * Decides whether a file is one the process is executing from, and raises an error if it is. Files
 * are compared by device and inode, so another name or a link for the same file makes no
 * difference. The binary is checked first, then each executable mapping; both are read afresh from
 * /proc on each call, with nothing cached.
 */
#include "platform/posix/running_program.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/posix/file_errors.h"
#include "platform/runtime_error.h"

namespace skyrelay {

namespace {

std::string read_whole(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool same_file(const struct stat& status, dev_t device, ino_t inode) {
  return status.st_dev == device && status.st_ino == inode;
}

// "7f0c2a000000-7f0c2a028000 r-xp 00028000 fd:01 1234567   /usr/lib/libc.so.6"
struct Mapping {
  bool executable = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;
};

// A line with missing fields comes back as a default Mapping, which is not executable and so is
// passed over.
Mapping parse_mapping(const std::string& line) {
  Mapping mapping;
  std::istringstream fields(line);
  std::string range, permissions, offset, device;
  unsigned long inode = 0;
  if (!(fields >> range >> permissions >> offset >> device >> inode)) return mapping;
  // Takes the rest of the line, so a path with spaces stays whole; an anonymous mapping leaves it
  // empty.
  std::getline(fields >> std::ws, mapping.path);
  const std::size_t colon = device.find(':');
  if (permissions.size() < 3 || colon == std::string::npos) return mapping;
  // In "r-xp" index 2 is the x. Inode 0 marks memory with no file behind it.
  mapping.executable = permissions[2] == 'x' && inode != 0;
  // Both halves of the device are hexadecimal: "fd:01" is major 253, minor 1.
  const auto major_number = static_cast<unsigned>(std::strtoul(device.substr(0, colon).c_str(), nullptr, 16));
  const auto minor_number = static_cast<unsigned>(std::strtoul(device.substr(colon + 1).c_str(), nullptr, 16));
  mapping.device = makedev(major_number, minor_number);
  mapping.inode = inode;
  return mapping;
}

}  // namespace

bool maps_list_executable(std::string_view maps, dev_t device, ino_t inode) {
  std::istringstream lines{std::string(maps)};
  for (std::string line; std::getline(lines, line);) {
    const Mapping mapping = parse_mapping(line);
    if (!mapping.executable) continue;
    if (mapping.device == device && mapping.inode == inode) return true;
    // On a stacked file system (overlayfs) the map names the lower file's
    // device; the path, looked at now, gives the one a name reaches.
    struct stat status {};
    // Only absolute paths are looked up; one that no longer resolves fails stat() and counts as no
    // match.
    if (!mapping.path.empty() && mapping.path.front() == '/' && stat(mapping.path.c_str(), &status) == 0 &&
        same_file(status, device, inode))
      return true;
  }
  return false;
}

bool is_file_of_running_program(dev_t device, ino_t inode) {
  struct stat status {};
  if (stat("/proc/self/exe", &status) == 0 && same_file(status, device, inode)) return true;
  return maps_list_executable(read_whole("/proc/self/maps"), device, inode);
}

void refuse_running_program(const struct stat& status, const std::string& name) {
  if (!is_file_of_running_program(status.st_dev, status.st_ino)) return;
  refuse_file(error_number::permission_denied, name,
              "this is the running program or a file it runs from; it is never written. Name another file");
}

}  // namespace skyrelay
