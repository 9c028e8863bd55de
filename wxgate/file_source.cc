/*
 * Answers any request with the whole text of one file, read through a TextFiles that the
 * registered maker and each source keep by reference, so it must outlive them both.
 */
#include "wxgate/file_source.h"

#include <utility>

namespace wxgate {

SourceAnswer FileSource::answer(const farend::Request&, Deadline) {
  FileText read = files_.read(path_, largest_report_file);
  if (!read.text) return {std::nullopt, "file " + path_ + ": " + read.error};
  // The size is taken before the text is moved out below.
  std::string note = "file " + path_ + ", " + std::to_string(read.text->size()) + " bytes";
  return {std::move(read.text), std::move(note)};
}

void register_file_source(SourceRegistry& registry, const TextFiles& files) {
  registry.add_kind("file", [&files](std::string_view args, const SourceSettings& settings) -> MadeSource {
    if (args.empty()) return {nullptr, "no PATH after file"};
    std::string path(args);
    if (path.front() != '/') path = settings.config_directory + "/" + path;
    return {std::make_shared<FileSource>(std::move(path), files), ""};
  });
}

}  // namespace wxgate
