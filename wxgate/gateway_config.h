// The gateway's configuration, one INI file: [service] and one section per
// request ("[metro CMH]", "[fp OH]", "[metro \"NEW YOR\"]"), each with its
// "source = KIND ARGS" lines. The reader judges every line; what it could
// not take is a Finding with the line's number, and the rest is still read.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "farend/request.h"
#include "wxgate/source.h"
#include "wxgate/source_registry.h"

namespace wxgate {

struct ServiceSettings {
  std::string listen = "127.0.0.1:6402";
  std::string cache;  // a directory for sources that keep what they fetched
  int max_sessions = 64;
  int max_per_address = 4;   // calls from one address at once
  int max_request = 80;      // characters of a request line
  int max_unrecognized = 3;  // requests not understood before the call ends
  int idle_seconds = 120;    // with nothing from the caller
  int call_seconds = 600;    // a whole call
  int answer_seconds = 20;   // for the sources of one request
  bool upper_case = true;    // case = upper (the default) or asis
  std::optional<std::string> access_code;
  std::string user = "nobody";                            // taken on when started as root
  std::map<std::string, std::string, std::less<>> extra;  // keys registered by source kinds
};

struct SourceLine {
  int line = 0;
  std::string kind;
  std::string args;
  std::shared_ptr<Source> source;  // made once the whole file is read
};

struct RequestSection {
  int line = 0;
  farend::Request request;
  std::vector<SourceLine> sources;
  std::map<std::string, std::string, std::less<>> extra;  // keys registered by source kinds
};

struct Finding {
  int line = 0;  // 0: the file as a whole
  std::string value;
  std::string problem;
};

struct GatewayConfig {
  ServiceSettings service;
  std::vector<RequestSection> sections;
  // The section that answers a request; nothing when there is none.
  const RequestSection* section_for(const farend::Request& request) const;
};

struct ConfigReading {
  GatewayConfig config;
  std::vector<Finding> findings;
};

// Reads the text of a configuration file. `config_directory` is where the
// file lies, for the relative paths of its sources.
ConfigReading read_config(std::string_view text, const SourceRegistry& registry, const std::string& config_directory);

// "line 12: max_sessions = 0: not a whole number from 1 to 4096".
std::string finding_text(const Finding& finding);

}  // namespace wxgate
