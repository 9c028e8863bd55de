// The kinds of source the configuration knows, and the keys that they add
// to [service] and to the request sections. The reader's own keys are
// registered the same way, in gateway_config.cc; a source kind registers
// its own in register_source_kinds() (wxgate/source_kinds.cc).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "wxgate/source.h"

namespace wxgate {

struct ServiceSettings;
struct RequestSection;

// What is wrong with a value ("not a whole number from 1 to 4096"); an
// empty text when it is good.
using ValueCheck = std::function<std::string(std::string_view value)>;

// What a factory may look at: [service] (with the registered keys in
// `extra`), the section the source line is in, and the directory of the
// configuration file, against which relative paths are taken. They are
// valid only while the factory runs: a source copies what it keeps.
struct SourceSettings {
  const ServiceSettings& service;
  const RequestSection& section;
  const std::string& config_directory;
};

// A source, or what is wrong with its ARGS.
struct MadeSource {
  std::shared_ptr<Source> source;
  std::string error;
};

// Makes the source of one line "source = KIND ARGS" from its ARGS (trimmed,
// possibly empty). Called once when the configuration is read, never with
// a caller's text.
using SourceFactory = std::function<MadeSource(std::string_view args, const SourceSettings& settings)>;

class SourceRegistry {
 public:
  void add_kind(std::string kind, SourceFactory make);
  // A key of [service] or of every request section. Its value lands, once
  // it passes `check`, in ServiceSettings::extra or RequestSection::extra
  // under the key's name; a key that is not set is not there.
  void add_service_key(std::string key, ValueCheck check);
  // A key that `repeats` may stand on several lines of a section; its
  // values land in RequestSection::extra one a line, in their order.
  void add_section_key(std::string key, ValueCheck check, bool repeats = false);

  const SourceFactory* kind(std::string_view name) const;
  const ValueCheck* service_key(std::string_view key) const;
  const ValueCheck* section_key(std::string_view key) const;
  bool section_key_repeats(std::string_view key) const;
  // "file, zfp": for the message about an unknown kind.
  std::string kind_names() const;

 private:
  std::map<std::string, SourceFactory, std::less<>> kinds_;
  std::map<std::string, ValueCheck, std::less<>> service_keys_;
  std::map<std::string, ValueCheck, std::less<>> section_keys_;
  std::map<std::string, bool, std::less<>> repeating_section_keys_;
};

}  // namespace wxgate
