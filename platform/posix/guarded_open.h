#pragma once

// Opening the program's files so that no open waits for ever and nothing
// another user put in a shared directory is written: links judged by the
// link rule (platform/posix/link_rule.h), and a FIFO or a file judged by the
// kernel's fs.protected_fifos and fs.protected_regular rules.

#include <fcntl.h>
#include <sys/types.h>

#include <string>

namespace skyrelay {

// Opens without ever blocking in open (a pipe without a peer, a device
// waiting for carrier) and without taking a terminal as the controlling
// one; the descriptor then blocks as usual.
int open_without_blocking(const std::string& path, int flags, mode_t mode = 0, int directory_fd = AT_FDCWD);

// Opens the file that writing through the path reaches, each link on the
// way judged by the link rule and the file by the write rule; -1 with
// errno when the open fails.
int open_judging_links(const std::string& path, int flags, const std::string& name);

}  // namespace skyrelay
