/*
 * Builds a lookup that keeps its own copy of the directory and reads the file anew on each call,
 * so edits on disk show up in later calls.
 */
#include "tools/modem-sim/report_directory.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace modem_sim {

ReportLookup reports_from_directory(std::string directory) {
  return [directory = std::move(directory)](const std::string& file_name) -> std::optional<std::string> {
    std::filesystem::path path = std::filesystem::path(directory) / file_name;
    std::error_code error;
    // With an error_code a failed check yields false instead of throwing.
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  };
}

}  // namespace modem_sim
