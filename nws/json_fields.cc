/*
 * Parses text into JSON without throwing and reads fields from the result. The typed look-ups go
 * through field, and field through fields_of, so the choice between the two answer shapes is made
 * in one place. The pointers and references handed out lead into the caller's document, which has
 * to outlive them.
 */
#include "nws/json_fields.h"

namespace skyrelay::nws {

namespace {

// Deeper than any answer of the API; a hostile body nested further is
// refused before the recursive parts of the library see it.
constexpr int max_depth = 64;

// Counts brackets outside strings and steps over escapes, so that an escaped quote does not end a
// string early and expose a bracket in it. 64 levels pass; the 65th opening refuses the text.
bool nested_too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '{' || c == '[') {
      if (++depth > max_depth) return true;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return false;
}

}  // namespace

std::optional<nlohmann::json> parse_json(std::string_view text) {
  if (nested_too_deep(text)) return std::nullopt;
  // No callback, no exceptions: a body that is not JSON comes back discarded.
  nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

const nlohmann::json& fields_of(const nlohmann::json& resource) {
  if (resource.is_object()) {
    const auto properties = resource.find("properties");
    if (properties != resource.end() && properties->is_object()) return *properties;
  }
  return resource;
}

const nlohmann::json* field(const nlohmann::json& resource, std::string_view name) {
  const nlohmann::json& fields = fields_of(resource);
  if (!fields.is_object()) return nullptr;
  const auto found = fields.find(name);
  if (found == fields.end() || found->is_null()) return nullptr;
  return &*found;
}

std::optional<std::string> string_field(const nlohmann::json& resource, std::string_view name) {
  const nlohmann::json* value = field(resource, name);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// A 5.0 is parsed as a float, so it gives nothing.
std::optional<long long> integer_field(const nlohmann::json& resource, std::string_view name) {
  const nlohmann::json* value = field(resource, name);
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  return value->get<long long>();
}

std::vector<const nlohmann::json*> members_of(const nlohmann::json& collection) {
  std::vector<const nlohmann::json*> members;
  if (!collection.is_object()) return members;
  for (const char* name : {"features", "@graph"}) {
    const auto list = collection.find(name);
    // A features that is absent or no array lets @graph be tried; an empty array ends the search.
    if (list == collection.end() || !list->is_array()) continue;
    for (const auto& member : *list) {
      // Members that are not objects are dropped, so the result can be shorter than the list.
      if (member.is_object()) members.push_back(&member);
    }
    break;
  }
  return members;
}

}  // namespace skyrelay::nws
