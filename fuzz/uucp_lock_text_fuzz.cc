// A UUCP lock file as any user may write it into the lock directory: the
// process ID read from it is one a process can have, or none, and the HDB
// text of that ID reads back the same.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/posix/uucp_lock_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skyrelay;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const long pid_max : {32768L, 4194304L}) {
    const std::optional<pid_t> pid = lock_text_pid(text, pid_max);
    if (!pid) continue;
    if (*pid < 1 || *pid > pid_max) std::abort();
    if (lock_text_pid(hdb_lock_text(*pid), pid_max) != pid) std::abort();
  }
  return 0;
}
