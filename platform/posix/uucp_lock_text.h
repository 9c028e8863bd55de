#pragma once

// The text of a UUCP lock file: LCK..<device base name>, holding the
// owner's process ID in HDB form (ten ASCII characters, right-aligned with
// blanks, then a line feed), or, from old programs, as a binary integer of
// four bytes. A lock that holds no number a process can have names nobody.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace skyrelay {

// The lock file name of a device: "LCK.." and its base name, so /dev/ttyS0
// gives LCK..ttyS0 and /dev/pts/3 gives LCK..3.
std::string uucp_lock_name(std::string_view device);
// The HDB contents of a lock held by pid.
std::string hdb_lock_text(pid_t pid);
// The highest process ID the kernel hands out (its pid_max; its own upper
// limit when that cannot be read).
long kernel_pid_max();
// The process ID a lock file's contents name, or nothing when they hold no
// number a process can have: none at all, 0, or one above pid_max.
std::optional<pid_t> lock_text_pid(std::string_view text, long pid_max = kernel_pid_max());

// Long enough for any HDB lock and for the binary form of old programs.
inline constexpr std::size_t longest_lock_text = 64;
// The kernel's own ceiling for pid_max on 64-bit systems.
inline constexpr long pid_max_ceiling = 4194304;

// What parse_lock_text() finds besides a process ID.
inline constexpr long names_no_process = -1;

// The process ID in a lock file's contents, or names_no_process for none a
// process can have. Allocates nothing, for the signal path.
long parse_lock_text(std::string_view text, long pid_max) noexcept;

}  // namespace skyrelay
