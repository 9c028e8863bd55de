// source = file PATH: a text file, read afresh at each request, so that a
// sysop may serve text of their own. A relative PATH is taken from the
// directory of the configuration file.
#pragma once

#include <cstddef>
#include <string>

#include "wxgate/source.h"
#include "wxgate/source_registry.h"
#include "wxgate/text_files.h"

namespace wxgate {

// A report larger than this is refused: a call's memory stays bounded.
constexpr std::size_t largest_report_file = 1 << 20;

class FileSource final : public Source {
 public:
  FileSource(std::string path, const TextFiles& files) : path_(std::move(path)), files_(files) {}
  SourceAnswer answer(const farend::Request& request, Deadline deadline) override;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  const TextFiles& files_;
};

// Registers the kind "file" (wxgate/source_kinds.cc calls it).
void register_file_source(SourceRegistry& registry, const TextFiles& files);

}  // namespace wxgate
