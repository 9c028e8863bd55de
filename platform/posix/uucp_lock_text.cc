/*
 * Turns process IDs into lock text and back, and device paths into lock names. Reading rests on
 * parse_lock_text(), which lock_text_pid() wraps to give an optional. The upper limit comes from
 * the caller, by default from kernel_pid_max(), which reads it once and keeps it.
 */
#include "platform/posix/uucp_lock_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace skyrelay {

long parse_lock_text(std::string_view text, long pid_max) noexcept {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  const std::size_t first_digit = at;
  long pid = 0;
  bool too_big = false;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    const int digit = text[at] - '0';
    // Checked before multiplying, so pid cannot overflow: with pid_max 4194304 and pid 419430,
    // digit 4 passes, as (4194304 - 4) / 10 is 419430, but digit 5 gives 419429 and is too big.
    if (too_big || pid > (pid_max - digit) / 10) {
      too_big = true;
      continue;
    }
    pid = pid * 10 + digit;
  }
  // Any digit settles the form: "123\n" is also four bytes long, but reads as 123.
  if (at > first_digit) return too_big || pid <= 0 ? names_no_process : pid;
  // Old programs wrote the process ID as a binary integer of four bytes.
  if (text.size() == sizeof(std::int32_t)) {
    std::int32_t binary = 0;
    std::memcpy(&binary, text.data(), sizeof binary);
    if (binary > 0 && binary <= pid_max) return binary;
  }
  return names_no_process;
}

std::string uucp_lock_name(std::string_view device) {
  const std::size_t slash = device.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? device : device.substr(slash + 1);
  return "LCK.." + std::string(base);
}

std::string hdb_lock_text(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(pid));
  return text;
}

long kernel_pid_max() {
  static const long pid_max = [] {
    long value = 0;
    if (std::FILE* in = std::fopen("/proc/sys/kernel/pid_max", "re")) {
      if (std::fscanf(in, "%ld", &value) != 1) value = 0;
      std::fclose(in);
    }
    return value > 0 ? value : pid_max_ceiling;
  }();
  return pid_max;
}

std::optional<pid_t> lock_text_pid(std::string_view text, long pid_max) {
  const long pid = parse_lock_text(text, pid_max);
  if (pid == names_no_process) return std::nullopt;
  return static_cast<pid_t>(pid);
}

}  // namespace skyrelay
