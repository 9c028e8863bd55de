// wxgate: the weather service's end of the line, over TCP.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "wxgate/gate_options.h"
#include "wxgate/gateway_config.h"
#include "wxgate/posix_text_files.h"
#include "wxgate/source_kinds.h"

namespace {

constexpr int exit_bad_options = 2;
constexpr int exit_bad_config = 5;

}  // namespace

int main(int argc, char** argv) {
  wxgate::GateOptions options;
  std::string problem = wxgate::parse_gate_arguments(std::vector<std::string>(argv + 1, argv + argc), options);
  if (!problem.empty()) {
    std::cerr << "wxgate: " << problem << "\nTry 'wxgate --help'.\n";
    return exit_bad_options;
  }
  if (options.action == wxgate::GateAction::help) {
    std::cout << wxgate::gate_usage_text();
    return 0;
  }
  if (options.action == wxgate::GateAction::version) {
    std::cout << "wxgate " << WXGATE_VERSION << '\n';
    return 0;
  }
  wxgate::PosixTextFiles files;
  wxgate::SourceRegistry registry;
  wxgate::register_source_kinds(registry, files);
  wxgate::FileText text = files.read(options.config_path, 1 << 20);
  if (!text.text) {
    std::cerr << "wxgate: cannot read the configuration " << options.config_path << ": " << text.error
              << "\n(write a starting one with 'wxgate --config FILE --new-config')\n";
    return exit_bad_config;
  }
  std::string directory = std::filesystem::absolute(options.config_path).parent_path().string();
  wxgate::ConfigReading reading = wxgate::read_config(*text.text, registry, directory);
  for (const wxgate::Finding& finding : reading.findings) {
    std::cerr << options.config_path << ": " << wxgate::finding_text(finding) << '\n';
  }
  if (options.action == wxgate::GateAction::check) {
    std::cout << options.config_path << ": "
              << (reading.findings.empty() ? "good" : std::to_string(reading.findings.size()) + " problem(s)") << '\n';
    return reading.findings.empty() ? 0 : exit_bad_config;
  }
  return reading.findings.empty() ? 0 : exit_bad_config;
}
