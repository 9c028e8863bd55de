/*
 * Keeps what each source kind and key was registered with, and looks it up by name. Registering a
 * name again replaces its entry; a lookup of an unknown name gives null, not an error.
 */
#include "wxgate/source_registry.h"

#include <utility>

namespace wxgate {
namespace {

template <typename Map>
auto* find_in(const Map& map, std::string_view key) {
  // The maps compare with std::less<>, so a string_view is looked up without building a string.
  auto found = map.find(key);
  return found == map.end() ? nullptr : &found->second;
}

}  // namespace

void SourceRegistry::add_kind(std::string kind, SourceFactory make) { kinds_[std::move(kind)] = std::move(make); }

void SourceRegistry::add_service_key(std::string key, ValueCheck check) {
  service_keys_[std::move(key)] = std::move(check);
}

void SourceRegistry::add_section_key(std::string key, ValueCheck check, bool repeats) {
  // Must come first: the next statement moves the key away.
  if (repeats) repeating_section_keys_[key] = true;
  section_keys_[std::move(key)] = std::move(check);
}

bool SourceRegistry::section_key_repeats(std::string_view key) const {
  return find_in(repeating_section_keys_, key) != nullptr;
}

const SourceFactory* SourceRegistry::kind(std::string_view name) const { return find_in(kinds_, name); }

const ValueCheck* SourceRegistry::service_key(std::string_view key) const { return find_in(service_keys_, key); }

const ValueCheck* SourceRegistry::section_key(std::string_view key) const { return find_in(section_keys_, key); }

std::string SourceRegistry::kind_names() const {
  std::string names;
  // The map's order makes the list alphabetical.
  for (const auto& [name, make] : kinds_) names += (names.empty() ? "" : ", ") + name;
  return names;
}

}  // namespace wxgate
