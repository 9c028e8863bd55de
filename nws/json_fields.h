// Reading the API's untrusted JSON: a parse that never throws, and field
// look-ups that find a field in either answer shape (geo+json keeps the
// resource's fields under "properties", ld+json has them at the top) and
// give nothing for a field that is absent, null or of another type.

#ifndef NWS_JSON_FIELDS_H
#define NWS_JSON_FIELDS_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace skyrelay::nws {

// The JSON document in text, or nothing when it is not one (cut, malformed,
// nested deeper than a reader should follow).
std::optional<nlohmann::json> parse_json(std::string_view text);

// The object holding a resource's fields: its "properties" when that is an
// object (geo+json), the value itself otherwise (ld+json).
const nlohmann::json& fields_of(const nlohmann::json& resource);

// A field of a resource, in either shape; nullptr when absent.
const nlohmann::json* field(const nlohmann::json& resource, std::string_view name);
std::optional<std::string> string_field(const nlohmann::json& resource, std::string_view name);
std::optional<long long> integer_field(const nlohmann::json& resource, std::string_view name);

// The members of a collection: "features" (geo+json) or "@graph" (ld+json).
std::vector<const nlohmann::json*> members_of(const nlohmann::json& collection);

}  // namespace skyrelay::nws

#endif
