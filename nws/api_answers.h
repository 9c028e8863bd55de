// What the client reads from each answer of the API, in either shape.
// Every reader takes the body as text and gives nothing (or an empty list)
// when the body is not what it should be; nothing it is given can make it
// throw.

#ifndef NWS_API_ANSWERS_H
#define NWS_API_ANSWERS_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nws/times.h"

namespace skyrelay::nws {

// An item of /products/types/{type}/locations/{location}.
struct ProductListItem {
  std::string id;
  std::optional<Seconds> issued;
};
// The items in the order given (newest first); items without an id skipped.
std::optional<std::vector<ProductListItem>> read_product_list(std::string_view body);

// /products/{id}.
struct Product {
  std::string id;
  std::string text;  // productText
  std::optional<Seconds> issued;
};
// Nothing when the body is not JSON; a Product with empty text when it
// has no productText (the caller says so).
std::optional<Product> read_product(std::string_view body);

// A period of a zone or point forecast.
struct ForecastPeriod {
  std::string name;
  std::string text;  // detailedForecast
};

// /zones/forecast/{zone}/forecast and /gridpoints/{wfo}/{x},{y}/forecast.
struct Forecast {
  std::optional<Seconds> updated;  // updateTime, or updated
  std::vector<ForecastPeriod> periods;
};
std::optional<Forecast> read_forecast(std::string_view body);

// /points/{lat},{lon}.
struct PointInfo {
  std::string forecast_url;
  std::string forecast_zone;  // OHZ055, the last part of forecastZone
  std::string office;         // cwa
  std::string city, state;    // of relativeLocation
};
std::optional<PointInfo> read_point(std::string_view body);

// /stations/{id}.
struct StationInfo {
  std::string name;
  std::string forecast_zone;                  // the last part of its forecast URL
  std::optional<double> latitude, longitude;  // of its geometry, in either shape
};
std::optional<StationInfo> read_station(std::string_view body);

// /zones?type=forecast&area={state}.
struct ZoneInfo {
  std::string id;
  std::string name;
  std::vector<std::string> offices;  // cwa
};
std::optional<std::vector<ZoneInfo>> read_zone_list(std::string_view body);

// /zones/forecast/{zone} (one zone); the name is what the client needs.
std::optional<ZoneInfo> read_zone(std::string_view body);

// An application/problem+json body.
struct Problem {
  std::string type;  // the last path segment of "type"
  std::string title;
  std::string detail;
  std::string correlation_id;
};
std::optional<Problem> read_problem(std::string_view body);

// The last path segment of a URL ("https://.../zones/forecast/OHZ055" -> "OHZ055").
std::string last_path_segment(std::string_view url);

}  // namespace skyrelay::nws

#endif
