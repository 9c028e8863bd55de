// An answer of the NWS API as a hostile server may send it: every reader
// takes it without throwing, and what a reader gives is what the client
// relies on (named periods with text, ids a path may hold).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "nws/api_answers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skyrelay::nws;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (const auto forecast = read_forecast(body)) {
    for (const ForecastPeriod& period : forecast->periods) {
      if (period.name.empty() || period.text.empty()) std::abort();
    }
  }
  if (const auto list = read_product_list(body)) {
    for (const ProductListItem& item : *list) {
      if (item.id.empty()) std::abort();
    }
  }
  if (const auto point = read_point(body)) {
    if (point->forecast_url.empty()) std::abort();
  }
  if (const auto zones = read_zone_list(body)) {
    for (const ZoneInfo& zone : *zones) {
      if (zone.id.empty()) std::abort();
    }
  }
  static_cast<void>(read_product(body));
  static_cast<void>(read_station(body));
  static_cast<void>(read_problem(body));
  return 0;
}
