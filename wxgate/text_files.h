// Reading a whole text file, the one contact with files that the gateway's
// sources and configuration have; the machine's in posix_text_files.h,
// one in memory for tests.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace wxgate {

struct FileText {
  std::optional<std::string> text;
  std::string error;  // why there is no text: "No such file or directory", "larger than 1048576 bytes"
};

class TextFiles {
 public:
  virtual ~TextFiles() = default;
  // The file's bytes, at most `limit` of them: a larger file is an error.
  virtual FileText read(const std::string& path, std::size_t limit) const = 0;
};

}  // namespace wxgate
