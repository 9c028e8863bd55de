/*
 * Turns JSON answer bodies into plain structs. Each reader parses the text, gives nothing unless
 * the top value is an object, then copies fields out, so a result does not depend on the parsed
 * document. A missing string becomes an empty one, and the reader decides which empty fields make
 * the answer useless: a point needs its forecast URL, a station its zone, a zone its id. Lists
 * drop unusable entries and keep the rest.
 */
#include "nws/api_answers.h"

#include <cstdio>

#include "nws/json_fields.h"

namespace skyrelay::nws {

namespace {

// An absent field and an empty string look the same to callers, so they test with empty() and not
// for presence.
std::string string_or_empty(const nlohmann::json& resource, std::string_view name) {
  return string_field(resource, name).value_or(std::string());
}

// A missing field and a text that parse_iso_time refuses both come out as nothing; the entry that
// holds the time is kept all the same.
std::optional<Seconds> time_field(const nlohmann::json& resource, std::string_view name) {
  const auto text = string_field(resource, name);
  if (!text) return std::nullopt;
  return parse_iso_time(*text);
}

}  // namespace

// Trailing slashes go first, so ".../OHZ055/" still gives "OHZ055". Text without a slash comes
// back whole; empty text or slashes alone give an empty string. The result is a copy, so callers
// may pass a temporary.
std::string last_path_segment(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  const std::size_t slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

std::optional<std::vector<ProductListItem>> read_product_list(std::string_view body) {
  const auto document = parse_json(body);
  if (!document || !document->is_object()) return std::nullopt;
  const auto graph = document->find("@graph");
  // Tells an empty list from a wrong body: {"@graph":[]} is an answer without items,
  // {"@graph":{"id":1}} is no answer.
  if (graph == document->end() || !graph->is_array()) return std::nullopt;
  std::vector<ProductListItem> items;
  for (const nlohmann::json* member : members_of(*document)) {
    ProductListItem item{string_or_empty(*member, "id"), time_field(*member, "issuanceTime")};
    if (!item.id.empty()) items.push_back(std::move(item));
  }
  return items;
}

std::optional<Product> read_product(std::string_view body) {
  const auto document = parse_json(body);
  if (!document || !document->is_object()) return std::nullopt;
  // Filled by position: id and text are both strings, so swapping them would still compile.
  return Product{string_or_empty(*document, "id"), string_or_empty(*document, "productText"),
                 time_field(*document, "issuanceTime")};
}

std::optional<Forecast> read_forecast(std::string_view body) {
  const auto document = parse_json(body);
  if (!document || !document->is_object()) return std::nullopt;
  const nlohmann::json* periods = field(*document, "periods");
  if (periods == nullptr || !periods->is_array()) return std::nullopt;
  Forecast forecast;
  forecast.updated = time_field(*document, "updateTime");
  // Taken when updateTime is absent or is not a readable time.
  if (!forecast.updated) forecast.updated = time_field(*document, "updated");
  for (const auto& period : *periods) {
    if (!period.is_object()) continue;
    ForecastPeriod read{string_or_empty(period, "name"), string_or_empty(period, "detailedForecast")};
    // A period needs both its name and its text; if none has them, the forecast is still returned,
    // with no periods.
    if (!read.name.empty() && !read.text.empty()) forecast.periods.push_back(std::move(read));
  }
  return forecast;
}

std::optional<PointInfo> read_point(std::string_view body) {
  const auto document = parse_json(body);
  if (!document || !document->is_object()) return std::nullopt;
  PointInfo point;
  point.forecast_url = string_or_empty(*document, "forecast");
  point.forecast_zone = last_path_segment(string_or_empty(*document, "forecastZone"));
  point.office = string_or_empty(*document, "cwa");
  if (const nlohmann::json* place = field(*document, "relativeLocation"); place != nullptr) {
    point.city = string_or_empty(*place, "city");
    point.state = string_or_empty(*place, "state");
  }
  if (point.forecast_url.empty()) return std::nullopt;
  return point;
}

namespace {

// A point's geometry: GeoJSON {"type": "Point", "coordinates": [lon, lat]}
// or the WKT text "POINT(lon lat)".
void read_point_geometry(const nlohmann::json& resource, std::optional<double>& latitude,
                         std::optional<double>& longitude) {
  const auto geometry = resource.find("geometry");
  if (geometry == resource.end()) return;
  if (geometry->is_object()) {
    const auto coordinates = geometry->find("coordinates");
    // The size and type checks come before the reads: a const operator[] past the end is
    // undefined, and get<double>() throws on a non-number.
    if (coordinates == geometry->end() || !coordinates->is_array() || coordinates->size() < 2) return;
    if (!(*coordinates)[0].is_number() || !(*coordinates)[1].is_number()) return;
    longitude = (*coordinates)[0].get<double>();
    latitude = (*coordinates)[1].get<double>();
  } else if (geometry->is_string()) {
    double lon = 0, lat = 0;
    char close = 0;
    const std::string text = geometry->get<std::string>();
    // "POINT(-82.87691 39.9907)" gives three conversions with ')' in close. %c skips no blanks, so
    // in "POINT(1 2 3)" close gets the blank and the text is refused.
    if (std::sscanf(text.c_str(), "POINT(%lf %lf%c", &lon, &lat, &close) == 3 && close == ')') {
      longitude = lon;
      latitude = lat;
    }
  }
  if (latitude && (*latitude < -90 || *latitude > 90)) latitude.reset();
  if (longitude && (*longitude < -180 || *longitude > 180)) longitude.reset();
  // Half a position is of no use: latitude 95 with longitude 10 loses its latitude above and its
  // longitude here.
  if (!latitude || !longitude) latitude.reset(), longitude.reset();
}

}  // namespace

std::optional<StationInfo> read_station(std::string_view body) {
  const auto document = parse_json(body);
  if (!document || !document->is_object()) return std::nullopt;
  StationInfo station{string_or_empty(*document, "name"), last_path_segment(string_or_empty(*document, "forecast")),
                      std::nullopt, std::nullopt};
  if (station.forecast_zone.empty()) return std::nullopt;
  read_point_geometry(*document, station.latitude, station.longitude);
  return station;
}

namespace {

ZoneInfo zone_of(const nlohmann::json& member) {
  ZoneInfo zone{string_or_empty(member, "id"), string_or_empty(member, "name"), {}};
  // Accepts both "ILN" and ["ILN"], each giving one office; array entries that are not strings are
  // skipped.
  if (const nlohmann::json* cwa = field(member, "cwa"); cwa != nullptr) {
    if (cwa->is_string()) zone.offices.push_back(cwa->get<std::string>());
    if (cwa->is_array()) {
      for (const auto& office : *cwa) {
        if (office.is_string()) zone.offices.push_back(office.get<std::string>());
      }
    }
  }
  return zone;
}

}  // namespace

std::optional<std::vector<ZoneInfo>> read_zone_list(std::string_view body) {
  const auto document = parse_json(body);
  if (!document || !document->is_object()) return std::nullopt;
  std::vector<ZoneInfo> zones;
  // No "@graph" is demanded here, unlike in the product list.
  for (const nlohmann::json* member : members_of(*document)) {
    ZoneInfo zone = zone_of(*member);
    if (!zone.id.empty()) zones.push_back(std::move(zone));
  }
  return zones;
}

std::optional<ZoneInfo> read_zone(std::string_view body) {
  const auto document = parse_json(body);
  if (!document || !document->is_object()) return std::nullopt;
  ZoneInfo zone = zone_of(*document);
  if (zone.id.empty()) return std::nullopt;
  return zone;
}

std::optional<Problem> read_problem(std::string_view body) {
  const auto document = parse_json(body);
  if (!document || !document->is_object()) return std::nullopt;
  // No field is required, so any JSON object gives a Problem, perhaps with empty strings.
  Problem problem{last_path_segment(string_or_empty(*document, "type")), string_or_empty(*document, "title"),
                  string_or_empty(*document, "detail"), string_or_empty(*document, "correlationId")};
  return problem;
}

}  // namespace skyrelay::nws
