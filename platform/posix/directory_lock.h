#pragma once

// One run per working directory. Two runs in one directory share TEMP.DAT,
// the captures and the reports: the second would empty the scratch file
// under the first one's edit. A run therefore holds an exclusive flock()
// on the directory itself for as long as the process lives. Locking the
// directory creates no file, works whether or not SR.CFG exists, and stays
// one lock when SR.CFG is replaced by an editor (a new inode each save).

#include <cstdint>
#include <string>
#include <string_view>

namespace skyrelay {

struct DirectoryLock {
  enum class Outcome {
    taken,
    // Another process holds the lock; holder_pid is 0 when it cannot be told.
    held_by_another,
    // The directory cannot be locked at all (not readable, a file system
    // without flock); failure says why.
    unavailable,
  };
  Outcome outcome = Outcome::unavailable;
  long holder_pid = 0;
  std::string failure;
};

// Locks the working directory until the process ends; the descriptor is
// not passed on to programs it would start.
DirectoryLock lock_working_directory();

// The process holding an flock() on the file of that device and inode, as
// /proc/locks lists it; 0 when the text names none.
long flock_holder(std::string_view proc_locks, std::uint64_t device, std::uint64_t inode);

}  // namespace skyrelay
