#pragma once

#include "wxgate/text_files.h"

namespace wxgate {

// Files of the machine, opened read-only, never waiting on a FIFO.
class PosixTextFiles final : public TextFiles {
 public:
  FileText read(const std::string& path, std::size_t limit) const override;
};

}  // namespace wxgate
