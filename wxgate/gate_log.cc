#include "wxgate/gate_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace wxgate {

void StderrLog::line(std::string_view text) {
  std::string whole = std::string(text) + "\n";
  std::lock_guard<std::mutex> hold(mutex_);
  std::string_view rest = whole;
  while (!rest.empty()) {
    ssize_t written = write(STDERR_FILENO, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // nowhere to log to: the calls go on
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string printable(std::string_view bytes, std::size_t most) {
  std::string result;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (result.size() >= most) return result + "...";
    auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      result += static_cast<char>(byte);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      result += escaped;
    }
  }
  return result;
}

}  // namespace wxgate
