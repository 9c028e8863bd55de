// The sockets that systemd hands over (LISTEN_PID, LISTEN_FDS, from
// descriptor 3): listening ones from a .socket unit, or the one connected
// call of a unit started for it (Accept=yes).
#pragma once

#include <sys/types.h>

#include <vector>

namespace wxgate {

constexpr int first_activated_fd = 3;

// How many descriptors were passed to this process; 0 when none were, or
// they were meant for another (LISTEN_PID names another process).
int activated_count(const char* listen_pid, const char* listen_fds, pid_t self);

struct ActivatedSockets {
  std::vector<int> listening;
  std::vector<int> connected;
};

// Takes the descriptors over (close-on-exec) and sorts them; the
// variables are removed, so that nothing started later takes them for its own.
ActivatedSockets take_activated_sockets();

}  // namespace wxgate
